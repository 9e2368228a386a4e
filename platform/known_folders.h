#pragma once

#include <optional>
#include <string>

#include "platform/scoped_handler.h"

namespace snipwell {

// The user's folders that the settings store needs, as UTF-8 paths without a trailing
// separator. Each returns nothing when the platform cannot give the folder.
//
// On Linux these follow the XDG base-directory and user-dirs rules: the roaming application
// data folder is $XDG_CONFIG_HOME (default ~/.config); the music and desktop folders are the
// ones user-dirs.dirs names (nothing when it names none, or names the home folder itself).
// On Windows they are the shell's known folders: FOLDERID_RoamingAppData, FOLDERID_Music,
// FOLDERID_Desktop and FOLDERID_Profile.
std::optional<std::string> RoamingAppDataFolder();
std::optional<std::string> MusicFolder();
std::optional<std::string> DesktopFolder();
std::optional<std::string> HomeFolder();

// Where the tests put the user's folders on Windows, whose known folders cannot be moved for
// one process: while an object of this type lives, the four lookups ask its function. (On
// Linux the tests set XDG_CONFIG_HOME and HOME instead.)
enum class UserFolder { RoamingAppData, Music, Desktop, Home };
using ScopedUserFolders = ScopedHandler<std::optional<std::string>(UserFolder), struct UserFoldersSeam>;

// The separator of the paths this platform builds: '/' on Linux, '\\' on Windows.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for the characters this platform accepts as a folder separator.
inline constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// True for a path that names the same place from every current folder: on Linux one that
// starts with '/'; on Windows a drive and its root (C:\ or C:/) or a network or device path
// (\\server\share, \\?\C:\...): there \folder and C:folder are relative.
inline bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && IsPathSeparator(path[2])) return true;
    return path.size() >= 3 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && !IsPathSeparator(path[2]);
#else
    return !path.empty() && path[0] == '/';
#endif
}

}  // namespace snipwell
