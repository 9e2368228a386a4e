#include "settings/settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "settings/ini_file.h"

namespace snipwell {

Settings g_Settings;

namespace {

MessageSink* g_settingsSink = nullptr;

void Report(const std::string& text, MessageIcon icon) {
    if (g_settingsSink != nullptr) g_settingsSink->ShowMessage(text, icon);
}

std::string WithSeparator(std::string folder) {
    if (folder.empty() || !IsPathSeparator(folder.back())) folder += kPathSeparator;
    return folder;
}

// The first n code points of a UTF-8 text (a character count, not a byte count).
std::string FirstChars(const std::string& text, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            if (chars == n) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

}  // namespace

void SetSettingsMessageSink(MessageSink* sink) { g_settingsSink = sink; }

std::optional<std::string> NormalizeOutputFolder(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    std::string folder = text;
    if (folder == "~" || (folder.size() > 1 && folder[0] == '~' && IsPathSeparator(folder[1]))) {
        const auto home = HomeFolder();
        if (!home) return std::nullopt;
        folder = *home + folder.substr(1);
    }
    if (!IsAbsolutePath(folder)) return std::nullopt;
    // "." and ".." are resolved in the text, so that making the folder makes no other.
    return WithSeparator(ResolveDotNames(folder));
}

std::string DefaultOutputFolder() {
    if (auto music = MusicFolder()) return WithSeparator(*music);
    if (auto desktop = DesktopFolder()) return WithSeparator(*desktop);
    if (auto home = HomeFolder()) return WithSeparator(*home + kPathSeparator + "Music");
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return WithSeparator((ec ? std::string(".") : Utf8Path(cwd)) + kPathSeparator + "Music");
}

std::string SettingsFolder() {
    const auto base = RoamingAppDataFolder();
    return (base ? *base : std::string(".")) + kPathSeparator + "Snipwell";
}

std::string SettingsFilePath() { return SettingsFolder() + kPathSeparator + "Config.ini"; }

void OpenSettingsStore(Settings& settings) {
    settings.DesDir = DefaultOutputFolder();
    const std::string folder = SettingsFolder();
    std::error_code ec;
    if (!std::filesystem::is_directory(FsPath(folder), ec)) {
        std::filesystem::create_directories(FsPath(folder), ec);
        if (!std::filesystem::is_directory(FsPath(folder), ec)) {
            char text[64 + 4096];
            std::snprintf(text, sizeof text, "Fail to create folder %s !!", folder.c_str());
            Report(text, MessageIcon::None);
        }
    }
    const std::string file = SettingsFilePath();
    if (std::filesystem::exists(FsPath(file), ec)) {
        LoadSettings(settings);
    } else {
        // Created empty; if that fails too, the defaults stay and the write at exit fails
        // quietly, as a failed write always does.
        std::ofstream create(FsPath(file), std::ios::binary);
    }
}

bool LoadSettings(Settings& settings) {
    try {
        IniFile ini;
        ini.Load(SettingsFilePath());
        settings.TickFreq = static_cast<std::int16_t>(ini.GetInt("OUTPUT", "TickFreq", 10));
        // A length of no second (0, below 0, or not a number) would cut one-second sections.
        settings.Length = ini.GetInt("OUTPUT", "Length", 60);
        settings.Jobs = ini.GetInt("OUTPUT", "Jobs", 0);
        if (settings.Length <= 0) settings.Length = Settings{}.Length;
        settings.LameBits = static_cast<std::int16_t>(ini.GetInt("MP3", "LameBits", 11));
        settings.LameChannel = static_cast<std::int16_t>(ini.GetInt("MP3", "LameChannel", 0));
        settings.Freq = static_cast<std::int16_t>(ini.GetInt("MP3", "Freq", 0));
        // Tags is on unless the file says 0: a value that is no number keeps the default.
        const auto tags = ini.Get("MP3", "Tags");
        settings.Tags = tags && IniFile::BeginsWithNumber(*tags) && IniFile::ParseLeadingInt(*tags) == 0
                            ? 0
                            : 1;
        const Settings defaults;
        // A key outside its range, or no number, keeps its default.
        const auto ranged = [&ini](const char* section, const char* key, int low, int high, int fallback) {
            const auto text = ini.Get(section, key);
            if (!text || !IniFile::BeginsWithNumber(*text)) return fallback;
            const int value = IniFile::ParseLeadingInt(*text);
            return value >= low && value <= high ? value : fallback;
        };
        settings.SplitMode = static_cast<std::int16_t>(
            ranged("OUTPUT", "SplitMode", EveryLength, AtPauses, defaults.SplitMode));
        settings.AdjustWindow = static_cast<std::int16_t>(
            ranged("OUTPUT", "AdjustWindow", kMinAdjustWindow, kMaxAdjustWindow, defaults.AdjustWindow));
        settings.PauseLevel = static_cast<std::int16_t>(
            ranged("OUTPUT", "PauseLevel", kMinPauseLevel, kMaxPauseLevel, defaults.PauseLevel));
        settings.MinPause = ranged("OUTPUT", "MinPause", kMinPauseMs, kMaxPauseMs, defaults.MinPause);
        settings.MinLength = ranged("OUTPUT", "MinLength", 0, kMaxMinLength, defaults.MinLength);
        settings.TrimSilence = static_cast<std::int16_t>(ranged("OUTPUT", "TrimSilence", 0, 1, defaults.TrimSilence));
        settings.CopyAudio = static_cast<std::int16_t>(ranged("MP3", "CopyAudio", 0, 1, defaults.CopyAudio));
        const auto desDir = ini.Get("OUTPUT", "DesDir");
        const auto folder =
            desDir ? NormalizeOutputFolder(FirstChars(*desDir, kMaxDesDirChars)) : std::nullopt;
        settings.DesDir = folder ? *folder : DefaultOutputFolder();
        return true;
    } catch (const std::bad_alloc&) {
        Report("An Error Occurred while loading settings!", MessageIcon::Error);
        return false;
    }
}

bool SaveSettings(const Settings& settings) {
    try {
        const std::string path = SettingsFilePath();
        IniFile ini;
        // A file that exists but cannot be read is left alone rather than replaced by our keys.
        if (!ini.Load(path)) return true;
        ini.Set("OUTPUT", "Length", std::to_string(settings.Length));
        ini.Set("OUTPUT", "TickFreq", std::to_string(settings.TickFreq));
        ini.Set("OUTPUT", "DesDir", settings.DesDir);
        ini.Set("MP3", "LameBits", std::to_string(settings.LameBits));
        ini.Set("MP3", "LameChannel", std::to_string(settings.LameChannel));
        ini.Set("MP3", "Freq", std::to_string(settings.Freq));
        ini.Set("MP3", "Tags", std::to_string(settings.Tags != 0 ? 1 : 0));
        // The keys of where to split and of copying are written once they leave their
        // defaults, so that a file of a user who never touched them keeps its old shape.
        const Settings defaults;
        const auto setOptional = [&ini](const char* section, const char* key, int value, int fallback) {
            if (value != fallback || ini.Get(section, key)) ini.Set(section, key, std::to_string(value));
        };
        setOptional("OUTPUT", "SplitMode", settings.SplitMode, defaults.SplitMode);
        setOptional("OUTPUT", "AdjustWindow", settings.AdjustWindow, defaults.AdjustWindow);
        setOptional("OUTPUT", "PauseLevel", settings.PauseLevel, defaults.PauseLevel);
        setOptional("OUTPUT", "MinPause", settings.MinPause, defaults.MinPause);
        setOptional("OUTPUT", "MinLength", settings.MinLength, defaults.MinLength);
        setOptional("OUTPUT", "TrimSilence", settings.TrimSilence != 0 ? 1 : 0, defaults.TrimSilence);
        setOptional("MP3", "CopyAudio", settings.CopyAudio != 0 ? 1 : 0, defaults.CopyAudio);
        ini.Save(path);  // a failed write loses the change without a message
        return true;
    } catch (const std::bad_alloc&) {
        Report("An error occurred while saving settings!", MessageIcon::Error);
        return false;
    }
}

}  // namespace snipwell
