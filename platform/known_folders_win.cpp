// The user's folders on Windows, from the shell's known folders.
#include "platform/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/file_system.h"

namespace snipwell {

namespace {

std::optional<std::string> KnownFolder(REFKNOWNFOLDERID id, UserFolder which) {
    // An override installed through ScopedUserFolders answers instead of the shell, and its result
    // is returned unchanged.
    if (const auto& seam = ScopedUserFolders::Current()) return seam(which);
    PWSTR path = nullptr;
    std::optional<std::string> folder;
    // A failed call, a null path or an empty path leaves folder empty, so the caller gets nullopt.
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr &&
        path[0] != L'\0') {
        std::wstring text(path);
        while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
        folder = Utf8Path(text);
    }
    ::CoTaskMemFree(path);  // also when the call failed
    return folder;
}

}  // namespace

std::optional<std::string> RoamingAppDataFolder() {
    return KnownFolder(FOLDERID_RoamingAppData, UserFolder::RoamingAppData);
}
std::optional<std::string> MusicFolder() { return KnownFolder(FOLDERID_Music, UserFolder::Music); }
std::optional<std::string> DesktopFolder() { return KnownFolder(FOLDERID_Desktop, UserFolder::Desktop); }
std::optional<std::string> HomeFolder() { return KnownFolder(FOLDERID_Profile, UserFolder::Home); }

}  // namespace snipwell
