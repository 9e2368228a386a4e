#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile_store.h"

namespace snipwell::test {

// Where QSettings puts the user profile during these tests: a temporary folder made for the
// whole test program (also $XDG_CONFIG_HOME), never the user's real configuration.
std::string ProfileSandboxFolder();

// A profile in memory that records every write, and can be told to refuse them.
class RecordingProfile final : public ProfileStore {
public:
    struct Write {
        std::string section, entry;
        std::vector<std::uint8_t> bytes;  // binary writes
        std::optional<int> number;        // integer writes
    };

    int GetProfileInt(std::string_view section, std::string_view entry,
                      int defaultValue) const override;
    bool WriteProfileInt(std::string_view section, std::string_view entry, int value) override;
    std::string GetProfileString(std::string_view section, std::string_view entry,
                                 std::string_view defaultValue) const override;
    bool WriteProfileString(std::string_view section, std::string_view entry,
                            std::string_view value) override;
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(
        std::string_view section, std::string_view entry) const override;
    bool WriteProfileBinary(std::string_view section, std::string_view entry,
                            std::span<const std::uint8_t> bytes) override;

    std::vector<Write> writes;
    bool failWrites = false;
    std::map<std::string, int> ints;
    std::map<std::string, std::string> strings;
    std::map<std::string, std::vector<std::uint8_t>> binaries;
};

}  // namespace snipwell::test
