#pragma once

#include <string>

#include "platform/profile_store.h"

namespace snipwell {

// The profile in the registry, as Windows programs keep it: the key
// HKEY_CURRENT_USER\Software\<registry key>\<application>, one subkey per section, integers as
// REG_DWORD, texts as REG_SZ, binary values as REG_BINARY holding exactly the bytes written.
// The entry "" is the section key's default value. Every name and text goes to the registry
// as UTF-16. Keys are opened per call, so each write reports its own result.
class RegistryProfileStore final : public ProfileStore {
public:
    // registryKey as the program sets it ("Snipworks\Snipwell"); application: the executable's
    // base name. Both UTF-8.
    RegistryProfileStore(std::string registryKey, std::string application);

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

    // The application's key below HKEY_CURRENT_USER ("Software\Snipworks\Snipwell\snipwell").
    const std::wstring& KeyPath() const { return m_keyPath; }

private:
    std::wstring m_keyPath;
};

// The running program's file name without folder and extension ("snipwell"), from the
// system's record of the process; "snipwell" when that cannot be read.
std::string ExecutableBaseNameOfProcess();

}  // namespace snipwell
