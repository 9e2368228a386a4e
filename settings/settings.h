#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/message_sink.h"

namespace snipwell {

// The user's settings. Each field bears the name of its key in Config.ini.
struct Settings {
    std::string DesDir;             // [OUTPUT] output folder; ends with the separator when the
                                    // program sets it; at most 1023 characters
    std::int32_t Length = 60;       // [OUTPUT] cutting length in whole seconds
    std::int16_t TickFreq = 10;     // [OUTPUT] seconds between two trackbar ticks
    std::int16_t LameBits = 11;     // [MP3] index into BitRateTable (11: 128 kbit/s)
    std::int16_t LameChannel = 0;   // [MP3] a ChannelMode value
    std::int16_t Freq = 0;          // [MP3] index into FrequencyTable; 0 is automatic
    std::int16_t Tags = 1;          // [MP3] 1: each section gets the source's tags, numbered;
                                    // 0: sections carry no ID3 tag. A value in the file
                                    // that is no number reads as the default
    std::int32_t Jobs = 0;          // [OUTPUT] sections encoded at once; 0: one per core. Only
                                    // read: the window never changes it, and saving keeps the
                                    // key as the user wrote it
    std::int16_t SplitMode = 0;     // [OUTPUT] where a whole-file split cuts: a SplitMode value
    std::int16_t AdjustWindow = 5;  // [OUTPUT] seconds either side of a split point searched
                                    // for a pause (kMinAdjustWindow to kMaxAdjustWindow)
    std::int16_t PauseLevel = -40;  // [OUTPUT] dBFS a pause stays below (kMinPauseLevel to
                                    // kMaxPauseLevel)
    std::int32_t MinPause = 300;    // [OUTPUT] milliseconds a pause lasts at least
                                    // (kMinPauseMs to kMaxPauseMs)
    std::int32_t MinLength = 10;    // [OUTPUT] seconds a section split at pauses lasts at
                                    // least (0 to kMaxMinLength); shorter ones join the next
    std::int16_t TrimSilence = 0;   // [OUTPUT] 1: sections split at pauses lose their leading
                                    // and trailing silence
    std::int16_t CopyAudio = 0;     // [MP3] 1: sections copy the source's frames instead of
                                    // encoding them again
};

// Where a whole-file split cuts.
enum SplitMode : std::int16_t {
    EveryLength = 0,          // every Length seconds
    EveryLengthInPauses = 1,  // every Length seconds, each point moved into a pause nearby
    AtPauses = 2,             // at every pause
};

// The ranges of the pause keys; a value outside its range reads as the default.
inline constexpr int kMinAdjustWindow = 1, kMaxAdjustWindow = 60;
inline constexpr int kMinPauseLevel = -90, kMaxPauseLevel = -10;
inline constexpr int kMinPauseMs = 10, kMaxPauseMs = 10000;
inline constexpr int kMaxMinLength = 86400;

// The most section jobs a run uses at once, whatever Jobs says.
inline constexpr int kMaxJobs = 64;

// The process-wide record: written by the window thread only, read by the engine while it cuts.
extern Settings g_Settings;

// Encoder bit rates in kbit/s, by LameBits.
inline constexpr std::array<int, 17> BitRateTable = {8,   16,  24,  32,  40,  48,  56,  64, 80,
                                                     96,  112, 128, 160, 192, 224, 256, 320};
// Output sampling rates in Hz, by Freq; entry 0 (held as 0) means "follow the source".
inline constexpr std::array<int, 9> FrequencyTable = {0,     8000,  11025, 12000, 16000,
                                                      22050, 24000, 32000, 44100};

enum ChannelMode : std::int16_t {
    Automatic = 0,
    Mono = 1,
    Stereo = 2,
    JointStereo = 3,
    DualChannel = 4,
};

inline constexpr std::size_t kMaxDesDirChars = 1023;

// The music folder, else the desktop folder, else the home folder's Music folder; with the
// separator appended.
std::string DefaultOutputFolder();
// The output folder as the program uses it, from a text that names one (the DesDir of
// Config.ini, the options dialog's field, the command line's output folder): a leading "~/"
// (or a lone "~") stands for the home folder, "." and ".." names are resolved in the text
// (ResolveDotNames, without looking at the disk), and a missing separator is appended. Nothing
// when the text names no usable folder: empty, relative, or holding a NUL byte. Every reader
// of an output folder goes through this one function.
std::optional<std::string> NormalizeOutputFolder(const std::string& text);

// The folder that holds Config.ini (roaming application data + "Snipwell"), and the file.
std::string SettingsFolder();
std::string SettingsFilePath();

// Where the store's message-box texts go. Without a sink they are dropped.
void SetSettingsMessageSink(MessageSink* sink);

// Start-up: default folder, settings folder created if missing, file loaded or created empty.
void OpenSettingsStore(Settings& settings = g_Settings);
// Reads the keys; missing keys take their defaults. DesDir goes through
// NormalizeOutputFolder (an unusable value gives the default folder); a Length that is not a
// number above 0 gives the default 60. False only when it ran out of memory.
bool LoadSettings(Settings& settings = g_Settings);
// Writes the keys, keeping every other line of the file. A write that fails is ignored,
// as the profile functions do; false only when it ran out of memory.
bool SaveSettings(const Settings& settings = g_Settings);

}  // namespace snipwell
