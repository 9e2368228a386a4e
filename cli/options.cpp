/*
 * Turns the command line's words into Options and builds the help text from one shared option
 * table. The parser and the help therefore agree on names and on which options take a value.
 * ParseOptions reads the arguments once. It splits off any inline value, looks each name up with
 * FindOption, checks the value against its range or table, and after the loop checks how the
 * options combine. The first problem found ends the parse, with its text in ParseResult.error and
 * the options filled in up to that point. CutsByList and CopyConflict answer questions about a
 * finished Options.
 */
#include "cli/options.h"

#include <algorithm>

#include "engine/cut_list.h"
#include "settings/settings.h"

namespace snipwell::cli {

namespace {

// Takes only ASCII digits, with no sign or spaces, and leading zeros are kept ("0042" gives 42);
// empty text gives nothing. The 12-digit cap keeps the value below 10^12, so the multiply never
// overflows and ParseInteger's cast to a signed value stays positive.
std::optional<std::uint64_t> ParseNumber(const std::string& text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// A whole number in [low, high], with a leading '-' for a negative one.
std::optional<std::int64_t> ParseInteger(const std::string& text, std::int64_t low, std::int64_t high) {
    // A lone "-" hands ParseNumber empty text and is rejected; "-0" gives 0; a '+' sign is
    // rejected.
    const bool negative = !text.empty() && text[0] == '-';
    const auto n = ParseNumber(negative ? text.substr(1) : text);
    if (!n) return std::nullopt;
    const std::int64_t value = negative ? -static_cast<std::int64_t>(*n) : static_cast<std::int64_t>(*n);
    if (value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint32_t> ParseTime(const std::string& text) { return ParseClockTime(text); }

// Built once, on the first call, and returned by reference, so the pointers FindOption hands out
// stay valid for the rest of the program. The order here is the help's order.
const std::vector<OptionSpec>& OptionTable() {
    static const std::vector<OptionSpec> table = {
        {{"-o", "--output"}, "DIR", "output folder"},
        {{"-l", "--length"}, "TIME", "cutting length, 1 s to 24:00:00"},
        {{"-b", "--bitrate"}, "KBPS", "8 16 24 32 40 48 56 64 80 96 112 128 160 192 224 256 320"},
        {{"--channels"}, "MODE", "auto, mono or stereo"},
        {{"--rate"}, "HZ", "auto, 8000, 11025, 12000, 16000, 22050, 24000, 32000\nor 44100"},
        {{"--start"}, "TIME", "cut one section of each file, from TIME ..."},
        {{"--end"}, "TIME", "... to TIME (both needed; start < end <= duration)"},
        {{"--cue"}, "FILE",
         "cut each file into the tracks of the CUE sheet FILE (its FILE\nline must name the file), named and tagged "
         "with their titles"},
        {{"--chapters"}, "", "cut each file into its own chapters (ID3v2 CHAP frames)"},
        {{"--labels"}, "FILE",
         "cut each file at the labels of FILE, a label list of an audio\neditor: start, end and text separated by "
         "tabs, in seconds;\na point label (start = end) marks a split"},
        {{"--at"}, "T1,T2,...", "split each file at these times (TIME as for --start)"},
        {{"-j", "--jobs"}, "N", "sections encoded at once; 0 (the default) one per core"},
        {{"--section"}, "K", "cut only section K (from 1) of each file's split, the\nsame bytes as section K of a whole run"},
        {{"--plan"}, "",
         "print one line per section of each file: FILE, K,\nstart and end in seconds, separated by tabs (a \\, tab "
         "or\nline break in FILE written \\\\, \\t, \\n); with --section K\nonly section K's line; cut nothing"},
        {{"--tags", "--no-tags"}, "", "copy (or not) the source's tags into each section,\ntitled and numbered"},
        {{"--copy", "--no-copy"}, "",
         "copy the source's audio frames as they are, exact\nto the sample and with no re-encoding (so with no\nbit "
         "rate, channels or rate of their own), or encode\nthem again"},
        {{"--adjust"}, "SECONDS",
         "move each split point into the nearest pause within\nSECONDS (1 to 60) either side; 0 cuts every length"},
        {{"--split-at-pauses"}, "", "end a section at every pause instead"},
        {{"--threshold"}, "DB", "a pause stays below DB dBFS (-90 to -10; default -40)"},
        {{"--min-pause"}, "MS", "and lasts at least MS milliseconds (10 to 10000;\ndefault 300)"},
        {{"--min-length"}, "SECONDS",
         "a section split at pauses lasts at least SECONDS\n(0 to 86400; default 10); a shorter one joins the next"},
        {{"-q", "--quiet"}, "", "print only errors"},
        {{"--demo"}, "", "make a demonstration MP3 and cut it"},
        {{"-h", "--help"}, "", "show this help and exit"},
        {{"-V", "--version"}, "", "show the version and exit"},
    };
    return table;
}

// Searches every name of every entry, so "--no-tags" finds the same entry as "--tags"; the caller
// still has to compare the exact name to tell the pair apart.
const OptionSpec* FindOption(const std::string& name) {
    for (const OptionSpec& spec : OptionTable())
        if (std::find(spec.names.begin(), spec.names.end(), name) != spec.names.end()) return &spec;
    return nullptr;
}

namespace {

// The help's lines of one option: its names and value word, then its text from column 25.
std::string HelpLines(const OptionSpec& spec) {
    // Example for "-o", "--output", "DIR": head is "  -o, --output DIR", 18 characters, so 7
    // spaces bring the text to column 25. "  --min-length SECONDS" is 26, which is past the
    // column, so it gets 2 spaces and its text starts at column 28.
    constexpr std::size_t kTextColumn = 25;
    std::string head = "  ";
    std::size_t name = 0;
    // A two-character first name is taken as the short form. Otherwise four spaces stand in for
    // "-o, " so that long names line up under those that follow a short one.
    if (spec.names[0].size() == 2) {
        head += spec.names[0] + ", ";
        name = 1;
    } else {
        head += "    ";
    }
    for (std::size_t i = name; i < spec.names.size(); ++i) head += (i > name ? ", " : "") + spec.names[i];
    if (!spec.value.empty()) head += " " + spec.value;
    head += std::string(head.size() + 2 <= kTextColumn ? kTextColumn - head.size() : 2, ' ');
    std::string text;
    std::size_t from = 0;
    // Each '\n' in the help ends a line, and the next piece is indented to kTextColumn. The piece
    // after the last '\n', or the whole text when there is none, is appended on return.
    for (std::size_t end; (end = spec.help.find('\n', from)) != std::string::npos; from = end + 1)
        text += spec.help.substr(from, end - from) + "\n" + std::string(kTextColumn, ' ');
    return head + text + spec.help.substr(from) + "\n";
}

}  // namespace

std::string UsageText() {
    std::string options;
    // One block per table entry, in table order.
    for (const OptionSpec& spec : OptionTable()) options += HelpLines(spec);
    return "Usage: snipwell-cli [OPTION]... FILE...\n"
           "Cut MP3 files into sections of a fixed length or where a list says, or cut one\n"
           "section of each file, and encode them again as constant-bit-rate MP3 files (or copy\n"
           "the source's frames, with --copy) in the output folder.\n"
           "Options override the settings of Config.ini for this run only.\n"
           "\n" +
           options +
           "\n"
           "TIME is whole seconds (90) or [H:]MM:SS (1:30, 01:02:03).\n"
           "Exit status: 0 all cut, 1 a file could not be used or a task failed,\n"
           "2 usage error, 130 cancelled.\n";
}

// The four list options are the ones ParseOptions allows at most one of.
bool CutsByList(const Options& o) { return o.cue || o.chapters || o.labels || o.at; }

std::string CopyConflict(const Options& o, bool copy) {
    // When copy is false there is never a conflict, whatever encoding options were given.
    if (!copy) return {};
    std::string named;
    // Collects the given encoding options in this fixed order. With --bitrate and --rate the
    // message names "--bitrate, --rate".
    for (const auto& [given, name] : {std::pair{o.lameBits.has_value(), "--bitrate"},
                                      std::pair{o.lameChannel.has_value(), "--channels"},
                                      std::pair{o.freq.has_value(), "--rate"}}) {
        if (!given) continue;
        if (!named.empty()) named += ", ";
        named += name;
    }
    if (named.empty()) return {};
    return "copying the source's frames keeps their bit rate, channels and rate: " + named +
           " needs re-encoding (--no-copy)";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    Options& o = result.options;
    // Set by "--": every later argument is a file, even one beginning with '-'.
    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A word not starting with '-', an empty word and "-" itself are all kept as file names.
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        // "--name=value" and "-xVALUE" carry their value inline.
        std::optional<std::string> inlineValue;
        // Splits at the first '='. "--output=" leaves an empty inline value, which counts as a
        // value given, so a flag written this way is refused.
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        } else if (arg.size() > 2) {
            inlineValue = arg.substr(2);
            arg = arg.substr(0, 2);
        }
        // Takes the inline value or else the next argument, whatever it starts with. So
        // "--threshold -40" works, and advancing i keeps that argument from being read as a file.
        const auto value = [&](std::string& out) -> bool {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                result.error = "option " + arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        const auto flag = [&]() -> bool {
            if (!inlineValue) return true;
            result.error = "option " + arg + " takes no value";
            return false;
        };
        // Only the table's options are taken; whether one takes a value is the table's word.
        const OptionSpec* spec = FindOption(arg);
        if (spec == nullptr) {
            // Quotes args[i], the word as typed, inline value included.
            result.error = "unknown option " + args[i];
            return result;
        }
        std::string v;
        // An empty value word in the table marks a flag, so a value-taking option never goes
        // through flag().
        if (!(spec->value.empty() ? flag() : value(v))) return result;
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "-V" || arg == "--version") {
            o.version = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--tags" || arg == "--no-tags") {
            // Both names of the pair set one field, so the last one given wins. The same holds for
            // --copy and --no-copy below.
            o.tags = arg == "--tags" ? 1 : 0;
        } else if (arg == "--copy" || arg == "--no-copy") {
            o.copy = arg == "--copy" ? 1 : 0;
        } else if (arg == "--demo") {
            o.demo = true;
        } else if (arg == "-o" || arg == "--output") {
            if (v.empty()) {
                result.error = "the output folder is empty";
                return result;
            }
            o.output = v;
        } else if (arg == "-l" || arg == "--length") {
            const auto t = ParseTime(v);
            // Accepts 1 to 86400 seconds, which is 24:00:00 written as a time.
            if (!t || *t < 1 || *t > 86400) {
                result.error = "invalid cutting length '" + v + "' (1 second to 24:00:00)";
                return result;
            }
            o.length = static_cast<std::int32_t>(*t);
        } else if (arg == "-b" || arg == "--bitrate") {
            const auto n = ParseNumber(v);
            // The bit rate is stored as its position in BitRateTable, not in kbps.
            const auto it = n ? std::find(BitRateTable.begin(), BitRateTable.end(), *n)
                              : BitRateTable.end();
            if (it == BitRateTable.end()) {
                result.error = "invalid bit rate '" + v + "' (8, 16, 24, 32, 40, 48, 56, 64, 80, "
                               "96, 112, 128, 160, 192, 224, 256 or 320)";
                return result;
            }
            o.lameBits = static_cast<std::int16_t>(it - BitRateTable.begin());
        } else if (arg == "--channels") {
            if (v == "auto") {
                o.lameChannel = Automatic;
            } else if (v == "mono") {
                o.lameChannel = Mono;
            } else if (v == "stereo") {
                o.lameChannel = Stereo;
            } else {
                result.error = "invalid channel mode '" + v + "' (auto, mono or stereo)";
                return result;
            }
        } else if (arg == "--rate") {
            const auto n = ParseNumber(v);
            // The search skips element 0, so position 0 comes only from "auto". Text like "auto"
            // makes n empty, so it is tested by name first.
            const auto it = n ? std::find(FrequencyTable.begin() + 1, FrequencyTable.end(), *n)
                              : FrequencyTable.end();
            if (v == "auto") {
                o.freq = 0;
            } else if (it != FrequencyTable.end()) {
                o.freq = static_cast<std::int16_t>(it - FrequencyTable.begin());
            } else {
                result.error = "invalid sampling rate '" + v + "' (auto, 8000, 11025, 12000, "
                               "16000, 22050, 24000, 32000 or 44100)";
                return result;
            }
        } else if (arg == "-j" || arg == "--jobs") {
            const auto n = ParseNumber(v);
            // 0 is accepted and means one job per core.
            if (!n || *n > static_cast<std::uint64_t>(kMaxJobs)) {
                result.error = "invalid job count '" + v + "' (0 for one per core, or 1 to " +
                               std::to_string(kMaxJobs) + ")";
                return result;
            }
            o.jobs = static_cast<std::int32_t>(*n);
        } else if (arg == "--section") {
            const auto n = ParseNumber(v);
            // 0 is refused because sections count from 1. The upper bound keeps the value within
            // the uint32 field, since up to 12 digits parse.
            if (!n || *n < 1 || *n > 0xFFFFFFFFu) {
                result.error = "invalid section number '" + v + "' (1 for the first)";
                return result;
            }
            o.section = static_cast<std::uint32_t>(*n);
        } else if (arg == "--adjust") {
            // The low bound of 0 refuses negative windows; 0 turns the adjustment off.
            const auto n = ParseInteger(v, 0, kMaxAdjustWindow);
            if (!n) {
                result.error = "invalid pause search window '" + v + "' for --adjust (0 for none, or 1 to " +
                               std::to_string(kMaxAdjustWindow) + " seconds)";
                return result;
            }
            o.adjust = static_cast<std::int16_t>(*n);
        } else if (arg == "--split-at-pauses") {
            o.splitAtPauses = true;
        } else if (arg == "--threshold") {
            // The bounds are signed, so the negative dBFS levels parse, given as "--threshold=-40"
            // or as the next argument.
            const auto n = ParseInteger(v, kMinPauseLevel, kMaxPauseLevel);
            if (!n) {
                result.error = "invalid pause threshold '" + v + "' (" + std::to_string(kMinPauseLevel) + " to " +
                               std::to_string(kMaxPauseLevel) + " dBFS)";
                return result;
            }
            o.threshold = static_cast<std::int16_t>(*n);
        } else if (arg == "--min-pause") {
            const auto n = ParseInteger(v, kMinPauseMs, kMaxPauseMs);
            if (!n) {
                result.error = "invalid minimum pause '" + v + "' (" + std::to_string(kMinPauseMs) + " to " +
                               std::to_string(kMaxPauseMs) + " milliseconds)";
                return result;
            }
            o.minPause = static_cast<std::int32_t>(*n);
        } else if (arg == "--min-length") {
            const auto n = ParseInteger(v, 0, kMaxMinLength);
            if (!n) {
                result.error = "invalid minimum section length '" + v + "' (0 to " + std::to_string(kMaxMinLength) +
                               " seconds)";
                return result;
            }
            o.minLength = static_cast<std::int32_t>(*n);
        } else if (arg == "--plan") {
            o.plan = true;
        } else if (arg == "--cue" || arg == "--labels") {
            if (v.empty()) {
                result.error = "option " + arg + " needs a file";
                return result;
            }
            (arg == "--cue" ? o.cue : o.labels) = v;
        } else if (arg == "--chapters") {
            o.chapters = true;
        } else if (arg == "--at") {
            // The list is parsed now only to report its error early; the text is stored as given,
            // and its error text is passed on unchanged.
            if (const CutListResult times = ParseTimeList(v); !times.error.empty()) {
                result.error = times.error;
                return result;
            }
            o.at = v;
        } else if (arg == "--start" || arg == "--end") {
            // No upper bound here: start before end is checked after the loop, and the source's
            // duration is not known at this point.
            const auto t = ParseTime(v);
            if (!t) {
                result.error = "invalid time '" + v + "' for " + arg;
                return result;
            }
            (arg == "--start" ? o.start : o.end) = *t;
        }
    }
    // Help and version skip every later check, the missing-file check included, so "--help" alone
    // succeeds.
    if (o.help || o.version) return result;
    if (o.start.has_value() != o.end.has_value()) {
        result.error = "--start and --end go together";
        return result;
    }
    // The check above guarantees that end is set whenever start is. Example: "--start 90 --end
    // 1:30" gives two equal times and is refused.
    if (o.start && *o.start >= *o.end) {
        result.error = "the section's start must lie before its end";
        return result;
    }
    // An adjust of 0 counts as off, so "--adjust 0 --split-at-pauses" is allowed.
    if (o.splitAtPauses && o.adjust && *o.adjust > 0) {
        result.error = "--adjust moves the points of a split every cutting length; --split-at-pauses splits at "
                       "every pause: choose one";
        return result;
    }
    if (o.start && (o.splitAtPauses || (o.adjust && *o.adjust > 0))) {
        result.error = "--adjust and --split-at-pauses choose where a split cuts; --start and --end cut their own "
                       "section";
        return result;
    }
    // chapters is a plain flag while the others are optionals, so each adds 1 only when given.
    const int lists = int(o.cue.has_value()) + int(o.chapters) + int(o.labels.has_value()) + int(o.at.has_value());
    if (lists > 1) {
        result.error = "--cue, --chapters, --labels and --at each say where to cut; give one of them";
        return result;
    }
    if (lists > 0 && o.start) {
        result.error = "--start and --end cut one section of their own; a list (--cue, --chapters, --labels, "
                       "--at) cuts the sections it names";
        return result;
    }
    if (lists > 0 && (o.splitAtPauses || (o.adjust && *o.adjust > 0))) {
        result.error = "--adjust and --split-at-pauses choose where a split cuts; a list (--cue, --chapters, "
                       "--labels, --at) names its own sections";
        return result;
    }
    // What a pause is matters only to a split that looks for pauses.
    if ((o.threshold || o.minPause || o.minLength) && (lists > 0 || o.start)) {
        // The message names whichever way of choosing sections made the pause settings useless,
        // preferring the list when one is given.
        result.error = lists > 0 ? "--threshold, --min-pause and --min-length say what a pause is; a list (--cue, "
                                   "--chapters, --labels, --at) names its own sections"
                                 : "--threshold, --min-pause and --min-length say what a pause is; --start and --end "
                                   "cut their own section";
        return result;
    }
    if (lists > 0 && o.demo) {
        result.error = "--demo cuts its own file into sections of the cutting length; it takes no list";
        return result;
    }
    if (o.section && o.start) {
        result.error = "--section cuts a section of the split; --start and --end cut their own";
        return result;
    }
    if (o.plan && (o.start || o.demo)) {
        // With --demo the message is about the missing FILE, even when --start is also given.
        result.error = o.demo ? "--plan needs FILE" : "--plan prints the split; it takes no --start or --end";
        return result;
    }
    if (o.demo && !o.files.empty()) {
        result.error = "--demo cuts its own file and takes no FILE";
        return result;
    }
    // Only an explicit --copy on this command line is checked here; with --no-copy or no copy
    // option, CopyConflict is not called.
    if (o.copy && *o.copy != 0) {
        result.error = CopyConflict(o, true);
        if (!result.error.empty()) return result;
    }
    // The last check: --demo makes its own input, so only without it is a file required.
    if (!o.demo && o.files.empty()) result.error = "no input file";
    return result;
}

}  // namespace snipwell::cli
