#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace snipwell::cli {

// The command line, parsed. Settings that are absent keep the values of Config.ini.
struct Options {
    std::vector<std::string> files;
    std::optional<std::string> output;        // -o/--output: the output folder
    std::optional<std::int32_t> length;       // -l/--length: seconds, 1 to 86400
    std::optional<std::int16_t> lameBits;     // -b/--bitrate: index into BitRateTable
    std::optional<std::int16_t> lameChannel;  // --channels: 0 auto, 1 mono, 2 stereo
    std::optional<std::int16_t> freq;         // --rate: index into FrequencyTable, 0 auto
    std::optional<std::uint32_t> start;       // --start: whole seconds
    std::optional<std::uint32_t> end;         // --end: whole seconds
    std::optional<std::int32_t> jobs;         // -j/--jobs: sections at once, 0 one per core
    std::optional<std::uint32_t> section;     // --section: cut only this section (from 1)
    bool plan = false;                        // --plan: print the sections, cut nothing
    // Where to cut from a list (at most one of them): a CUE sheet, the file's own chapters, a
    // label list, or split points.
    std::optional<std::string> cue;           // --cue FILE
    bool chapters = false;                    // --chapters
    std::optional<std::string> labels;        // --labels FILE
    std::optional<std::string> at;            // --at T1,T2,...: the text as given (checked here)
    std::optional<std::int16_t> tags;         // --tags 1 / --no-tags 0: copy the source's tags
    std::optional<std::int16_t> adjust;       // --adjust: seconds to move a split into a pause, 0 off
    bool splitAtPauses = false;               // --split-at-pauses: a section ends at every pause
    std::optional<std::int16_t> threshold;    // --threshold: dBFS a pause stays below
    std::optional<std::int32_t> minPause;     // --min-pause: milliseconds a pause lasts at least
    std::optional<std::int32_t> minLength;    // --min-length: seconds a section split at pauses lasts
    std::optional<std::int16_t> copy;         // --copy 1 / --no-copy 0: copy the source's frames
    bool quiet = false;
    bool demo = false;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty on success
};

ParseResult ParseOptions(const std::vector<std::string>& args);

// Whether the options cut each file by a list (--cue, --chapters, --labels, --at).
bool CutsByList(const Options& o);

// "90", "1:30", "01:02:03": whole seconds, or [[H:]M:]S with minutes and seconds below 60
// when a larger unit stands before them. Nothing for anything else.
std::optional<std::uint32_t> ParseTime(const std::string& text);

// One option of the command line. The parser takes these and no other, the help text is made
// from them, and tests hold the manual page and the bash completion to them.
struct OptionSpec {
    std::vector<std::string> names;  // "-o", "--output"; a pair of opposites: "--tags", "--no-tags"
    std::string value;               // the word for its value in the help ("DIR"); empty: it takes none
    std::string help;                // what it does; '\n' begins another line of the help
};

// Every option, in the order the help lists them.
const std::vector<OptionSpec>& OptionTable();

// The option with this name ("-o" or "--output"), or nullptr.
const OptionSpec* FindOption(const std::string& name);

std::string UsageText();

// The error to give when the sections are to copy the source's frames (copy: the effective
// setting) while the command line asks for a bit rate, channels or a rate: only re-encoding
// can honour those. Empty when there is none.
std::string CopyConflict(const Options& o, bool copy);

}  // namespace snipwell::cli
