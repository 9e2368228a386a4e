#pragma once

#include <QString>

#include "platform/profile_store.h"

namespace snipwell {

// The profile over QSettings in the native format. The key is "Software\<registry key>\<app>"
// under HKEY_CURRENT_USER on Windows and "<config folder>/<registry key>/<app>.conf" on Linux
// ($XDG_CONFIG_HOME, default ~/.config; QSettings::setPath moves it, which is how tests keep
// away from the user's real profile). Every write is flushed at once, so that a failure to
// store is seen by the write that caused it.
class QtProfileStore final : public ProfileStore {
public:
    // registryKey as the program sets it ("Snipworks\Snipwell"); appName defaults to the
    // executable's base name.
    explicit QtProfileStore(const QString& registryKey = DefaultRegistryKey(),
                            const QString& appName = ExecutableBaseName());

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

    // Where the values live (the INI file on Linux).
    QString Location() const;

    static QString DefaultRegistryKey();  // "Snipworks\Snipwell"
    // The running program's file name without folder and extension ("snipwell").
    static QString ExecutableBaseName();

private:
    bool Write(std::string_view section, std::string_view entry, const class QVariant& value);
    class QVariant Read(std::string_view section, std::string_view entry) const;

    // QSettings objects are made per call: they are cheap, share one cache per file, and a
    // fresh one reports the status of its own write only.
    QString m_organization;
    QString m_application;
};

// The program's profile. Until SetAppProfile names another, DefaultAppProfile(). The pointer given must outlive its use; nullptr returns to
// the default. Window thread only.
ProfileStore& AppProfile();
void SetAppProfile(ProfileStore* profile);

// The profile under the default key and the executable's base name, made on first use: a
// QtProfileStore on Linux, the registry (RegistryProfileStore) on Windows.
ProfileStore& DefaultAppProfile();

}  // namespace snipwell
