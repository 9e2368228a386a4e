/*
 * Keeps the test program's user profile out of the real configuration. A gtest global environment,
 * registered during static initialisation, points XDG_CONFIG_HOME and both QSettings user-scope
 * paths at a fresh TempDir for the whole run, and on Windows deletes the program's registry key
 * before and after the run. ProfileSandboxFolder hands out the folder. RecordingProfile keeps
 * values in maps keyed "section/entry" and logs each write attempt before obeying failWrites.
 */
#ifdef _WIN32
#include <windows.h>  // before the profile headers, which undo its profile macros
#endif

#include "framework/profile_sandbox.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <memory>

#include "test_support/temp_dir.h"

namespace snipwell::test {
namespace {

// ("Position", "") becomes "Position/", so an empty entry still yields a key of its own.
std::string Key(std::string_view section, std::string_view entry) {
    return std::string(section) + '/' + std::string(entry);
}

#ifdef _WIN32
// On Windows the program's profile is the registry: the test program's own key
// (HKEY_CURRENT_USER\Software\Snipworks\Snipwell\<test program>) starts and ends empty.
void ClearRegistryProfile() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Zero means the call failed, and a length of MAX_PATH or more means the path was cut; either
    // way nothing is deleted.
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring base(path, length);
    // If no separator exists, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the
    // whole name.
    base = base.substr(base.find_last_of(L"\\/") + 1);
    // Drops the extension: "framework_tests.exe" becomes "framework_tests"; with no dot, rfind
    // gives npos and the name stays whole.
    base = base.substr(0, base.rfind(L'.'));
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Snipworks\\Snipwell\\" + base).c_str());
}
#endif

class ProfileSandbox final : public ::testing::Environment {
public:
    void SetUp() override {
#ifdef _WIN32
        ClearRegistryProfile();
#endif
        // The folder must exist before the environment variable and QSettings are pointed at it.
        m_dir = std::make_unique<TempDir>();
        m_env = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", m_dir->path().string());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_dir->path().string()));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(m_dir->path().string()));
        s_folder = m_dir->path().string();
    }
    void TearDown() override {
#ifdef _WIN32
        ClearRegistryProfile();
#endif
        // Runs in the reverse order of SetUp: the environment override goes first, then the
        // folder.
        m_env.reset();
        m_dir.reset();
    }
    // Static, so ProfileSandboxFolder can read it without the environment object; it stays empty
    // until SetUp runs.
    static inline std::string s_folder;

private:
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ScopedEnv> m_env;
};

// Registered before main() runs the tests.
[[maybe_unused]] ::testing::Environment* const g_sandbox =
    ::testing::AddGlobalTestEnvironment(new ProfileSandbox);

}  // namespace

std::string ProfileSandboxFolder() { return ProfileSandbox::s_folder; }

int RecordingProfile::GetProfileInt(std::string_view section, std::string_view entry,
                                    int defaultValue) const {
    const auto it = ints.find(Key(section, entry));
    return it == ints.end() ? defaultValue : it->second;
}

bool RecordingProfile::WriteProfileInt(std::string_view section, std::string_view entry,
                                       int value) {
    // The attempt is logged before failWrites is checked, so refused writes still show up in
    // writes.
    writes.push_back({std::string(section), std::string(entry), {}, value});
    if (failWrites) return false;
    ints[Key(section, entry)] = value;
    return true;
}

std::string RecordingProfile::GetProfileString(std::string_view section, std::string_view entry,
                                               std::string_view defaultValue) const {
    const auto it = strings.find(Key(section, entry));
    return it == strings.end() ? std::string(defaultValue) : it->second;
}

bool RecordingProfile::WriteProfileString(std::string_view section, std::string_view entry,
                                          std::string_view value) {
    // Only the section and entry are logged for strings; bytes stay empty and number stays empty.
    writes.push_back({std::string(section), std::string(entry), {}, std::nullopt});
    if (failWrites) return false;
    strings[Key(section, entry)] = std::string(value);
    return true;
}

std::optional<std::vector<std::uint8_t>> RecordingProfile::GetProfileBinary(
    std::string_view section, std::string_view entry) const {
    const auto it = binaries.find(Key(section, entry));
    if (it == binaries.end()) return std::nullopt;
    return it->second;
}

bool RecordingProfile::WriteProfileBinary(std::string_view section, std::string_view entry,
                                          std::span<const std::uint8_t> bytes) {
    writes.push_back({std::string(section), std::string(entry),
                      std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::nullopt});
    if (failWrites) return false;
    // assign replaces any earlier bytes under the same key instead of appending to them.
    binaries[Key(section, entry)].assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace snipwell::test
