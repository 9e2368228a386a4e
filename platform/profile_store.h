#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// <windows.h> names its old INI calls GetProfileInt, GetProfileString and WriteProfileString
// as macros. Files that include it do so before this header, which takes the names back.
#ifdef _WIN32
#undef GetProfileInt
#undef GetProfileString
#undef WriteProfileString
#endif

namespace snipwell {

// The user's profile: integer, string and binary values by section and entry, under the
// application's key (the registry on Windows, an INI file in the user's config folder on
// Linux). Texts are UTF-8. The empty entry "" names the section's own default value.
//
// Reads give the default (or nothing) when the value is absent or not of the asked type;
// writes report whether the value reached the store.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;

    virtual int GetProfileInt(std::string_view section, std::string_view entry,
                              int defaultValue) const = 0;
    virtual bool WriteProfileInt(std::string_view section, std::string_view entry, int value) = 0;

    virtual std::string GetProfileString(std::string_view section, std::string_view entry,
                                         std::string_view defaultValue) const = 0;
    virtual bool WriteProfileString(std::string_view section, std::string_view entry,
                                    std::string_view value) = 0;

    // The stored bytes exactly as written; nothing when the value is absent or not binary.
    virtual std::optional<std::vector<std::uint8_t>> GetProfileBinary(
        std::string_view section, std::string_view entry) const = 0;
    virtual bool WriteProfileBinary(std::string_view section, std::string_view entry,
                                    std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace snipwell
