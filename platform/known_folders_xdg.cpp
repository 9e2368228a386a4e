/*
 * Resolves the user's home, config, music and desktop folders on XDG systems. HomeFolder prefers
 * HOME, then the password database. RoamingAppDataFolder prefers XDG_CONFIG_HOME, then home plus
 * "/.config". Music and desktop are looked up in user-dirs.dirs inside that config folder, so they
 * need both the config and the home folder. Relative paths are ignored, trailing slashes are
 * stripped, and anything missing gives nullopt.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace snipwell {

namespace {

std::optional<std::string> AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;  // XDG ignores relative paths
    return std::string(value);
}

std::string StripTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Looks up XDG_<KEY>_DIR in user-dirs.dirs: lines of the form XDG_MUSIC_DIR="$HOME/Music".
std::optional<std::string> UserDir(const char* key) {
    const auto config = RoamingAppDataFolder();
    const auto home = HomeFolder();
    if (!config || !home) return std::nullopt;
    std::ifstream in(*config + "/user-dirs.dirs");
    const std::string prefix = std::string("XDG_") + key + "_DIR=";
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(prefix.size());
        // Unquoted values are skipped, and the search goes on to later lines with the same key.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // Only a leading "$HOME" is expanded, and the rest is appended verbatim: with home
        // "/home/a", "$HOME/Music" becomes "/home/a/Music".
        if (value.compare(0, 5, "$HOME") == 0) {
            value = *home + value.substr(5);
        } else if (value.empty() || value.front() != '/') {
            continue;
        }
        value = StripTrailingSeparators(value);
        // A folder set to the home folder itself means "not configured".
        if (value == StripTrailingSeparators(*home)) return std::nullopt;
        return value;
    }
    // A missing file reads no lines, so it ends here like a missing key.
    return std::nullopt;
}

}  // namespace

std::optional<std::string> HomeFolder() {
    // HOME wins over the password entry, even when the two differ.
    if (auto home = AbsoluteEnv("HOME")) return StripTrailingSeparators(*home);
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir && pw->pw_dir[0] == '/')
        return StripTrailingSeparators(pw->pw_dir);
    return std::nullopt;
}

std::optional<std::string> RoamingAppDataFolder() {
    if (auto config = AbsoluteEnv("XDG_CONFIG_HOME")) return StripTrailingSeparators(*config);
    if (auto home = HomeFolder()) return *home + "/.config";
    return std::nullopt;
}

std::optional<std::string> MusicFolder() { return UserDir("MUSIC"); }

std::optional<std::string> DesktopFolder() { return UserDir("DESKTOP"); }

}  // namespace snipwell
