// CUE sheets: the tracks of one recording, each starting at its INDEX 01.
#include <array>
#include <cctype>

#include "engine/cut_list.h"
#include "platform/file_system.h"

namespace snipwell {

namespace {

// Commands a sheet may hold that say nothing about where to cut.
constexpr std::array<const char*, 17> kIgnored = {
    "REM",     "CATALOG",  "CDTEXTFILE", "FLAGS",     "ISRC",      "PREGAP",  "POSTGAP", "SONGWRITER", "COMPOSER",
    "ARRANGER", "MESSAGE", "DISC_ID",    "GENRE",     "TOC_INFO1", "TOC_INFO2", "UPC_EAN", "SIZE_INFO"};

// Commands and file names are compared through this, so their case never matters. The cast to
// unsigned char keeps bytes above 127 from reaching toupper as negative values.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only space and tab separate words. Any other byte, a carriage return included, stays part of a
// word.
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Strips spaces and tabs from both ends; a line of blanks alone gives an empty string.
std::string Trim(const std::string& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && IsSpace(text[a])) ++a;
    while (b > a && IsSpace(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// The words of a line: a quoted value is one word (without its quotes). False on a quote
// that is not closed.
bool Words(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted) {
    // The same two vectors are reused for every line, so they are emptied first and end up holding
    // only this line's words.
    words.clear();
    quoted.clear();
    for (std::size_t i = 0; i < line.size();) {
        if (IsSpace(line[i])) {
            ++i;
            continue;
        }
        // A quote opens a word only at its start. In an unquoted word such as ab"c the quote is an
        // ordinary byte, because the scan below stops only at a blank. For example, TITLE "A B"
        // gives the words TITLE and A B, with quoted set to false and true.
        if (line[i] == '"') {
            const auto close = line.find('"', i + 1);
            // The quoted text runs to the next quote, so "" gives an empty word.
            if (close == std::string::npos) return false;
            words.push_back(line.substr(i + 1, close - i - 1));
            quoted.push_back(true);
            i = close + 1;
        } else {
            std::size_t j = i;
            while (j < line.size() && !IsSpace(line[j])) ++j;
            words.push_back(line.substr(i, j - i));
            quoted.push_back(false);
            i = j;
        }
    }
    return true;
}

// The length bound keeps std::stoi from overflowing: six digits is at most 999999. Signs, blanks
// and empty text are refused.
bool Digits(const std::string& text, std::size_t maxLength) {
    if (text.empty() || text.size() > maxLength) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// mm:ss:ff, 75 frames a second.
bool CueTime(const std::string& text, double& seconds) {
    // Without a first colon, b stays npos as well, so one check covers both missing colons.
    const auto a = text.find(':');
    const auto b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    // f takes everything after the second colon. "01:02:03:04" therefore leaves f as "03:04",
    // which fails Digits.
    const std::string m = text.substr(0, a), s = text.substr(a + 1, b - a - 1), f = text.substr(b + 1);
    if (!Digits(m, 6) || !Digits(s, 2) || !Digits(f, 2)) return false;
    // Each part has already been checked to be one or two plain digits, so std::stoi cannot throw
    // here.
    const int ss = std::stoi(s), ff = std::stoi(f);
    if (ss >= 60 || ff >= 75) return false;
    // For example, "03:25:30" gives 3*60 + 25 + 30/75 = 205.4 seconds.
    seconds = std::stoi(m) * 60.0 + ss + ff / 75.0;
    return true;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {

// Parses the sheet's lines into one section per TRACK, each starting at its INDEX 01. The first
// error ends the parse, and the error names the sheet and the 1-based line.
CutListResult ParseCueLines(const std::vector<std::string>& lines, const std::string& name,
                            const std::string& sourcePath) {
    CutListResult result;
    // The FILE command must name this file, so that a sheet is used only with the recording it
    // describes.
    const std::string sourceName = Utf8Path(FsPath(sourcePath).filename());
    CutList& list = result.list;
    list.name = name;
    // Every failure empties the list, so a caller never gets a partly built list along with an
    // error.
    const auto fail = [&](std::size_t line, const std::string& what) {
        result.list = CutList();
        result.error = name + ", line " + std::to_string(line) + ": " + what;
        return result;
    };
    struct Track {
        std::size_t line = 0;       // of its TRACK command
        std::string number;
        std::size_t indexLine = 0;  // of its INDEX 01; 0: none yet
        CutSection section;
    };
    std::vector<Track> tracks;
    std::vector<std::string> words;
    std::vector<bool> quoted;
    // n counts from 1 so that messages can quote it directly.
    for (std::size_t n = 1; n <= lines.size(); ++n) {
        const std::string& line = lines[n - 1];
        if (!Words(line, words, quoted)) return fail(n, "a quoted value is not closed");
        if (words.empty()) continue;
        const std::string command = Upper(words[0]);
        // The rest of the line as one value: quoted, or as it stands (some sheets leave the
        // quotes out of a title of several words).
        const auto value = [&]() {
            // A quoted second word is taken as it stands. Otherwise the value is everything after
            // the command, so TITLE Live at Home gives "Live at Home".
            if (words.size() >= 2 && quoted[1]) return words[1];
            const auto at = line.find(words[0]) + words[0].size();
            return Trim(line.substr(at));
        };
        if (command == "FILE") {
            if (words.size() < 2) return fail(n, "FILE names no file");
            // FILE "name" TYPE, or FILE name TYPE where an unquoted name may hold spaces.
            std::string file = words[1];
            // The unquoted form drops its last word, the type. For example, FILE my song.mp3 MP3
            // gives "my song.mp3".
            if (!quoted[1] && words.size() > 2) {
                const std::string all = value();
                const auto lastSpace = all.find_last_of(" \t");
                file = Trim(all.substr(0, lastSpace));
            }
            // Any folders in the FILE path are ignored; only the base name, compared without
            // regard to case, has to match.
            const std::string base = BaseName(file);
            if (Upper(base) != Upper(sourceName))
                return fail(n, "FILE names \"" + base + "\", not the file to be cut (\"" + sourceName +
                                   "\"); this sheet is for another recording");
        } else if (command == "TRACK") {
            // A track number is one to three digits and is kept as written, such as "01", for use
            // in messages.
            if (words.size() < 2 || !Digits(words[1], 3))
                return fail(n, "TRACK needs its number (TRACK 01 AUDIO)");
            // A new TRACK closes the previous one, which must have had its INDEX 01. The error
            // points at that earlier TRACK line.
            if (!tracks.empty() && tracks.back().indexLine == 0)
                return fail(tracks.back().line, "TRACK " + tracks.back().number + " has no INDEX 01");
            Track track;
            track.line = n;
            track.number = words[1];
            tracks.push_back(track);
        } else if (command == "INDEX") {
            if (tracks.empty()) return fail(n, "INDEX before the first TRACK");
            if (words.size() < 3 || !Digits(words[1], 2))
                return fail(n, "INDEX needs a number and a time (INDEX 01 mm:ss:ff)");
            double seconds = 0.0;
            // The time is checked for every INDEX, including those that the next line passes over.
            if (!CueTime(words[2], seconds))
                return fail(n, "\"" + words[2] + "\" is not a time mm:ss:ff (seconds below 60, frames below 75)");
            // Only INDEX 01 marks where a track starts. INDEX 00 and any higher numbers are
            // accepted and otherwise ignored.
            if (std::stoi(words[1]) != 1) continue;
            Track& track = tracks.back();
            if (track.indexLine != 0)
                return fail(n, "TRACK " + track.number + " has a second INDEX 01 (the first on line " +
                                   std::to_string(track.indexLine) + ")");
            track.indexLine = n;
            track.section.start = seconds;
            track.section.where = "line " + std::to_string(n) + ", TRACK " + track.number;
        } else if (command == "TITLE" || command == "PERFORMER") {
            // Before the first TRACK, TITLE and PERFORMER describe the whole list. After it, they
            // describe the latest track.
            std::string& field = tracks.empty() ? (command == "TITLE" ? list.title : list.performer)
                                                : (command == "TITLE" ? tracks.back().section.title
                                                                      : tracks.back().section.performer);
            field = value();
        } else {
            bool known = false;
            // Any command that is neither handled above nor listed in kIgnored ends the parse. A
            // file that is not a CUE sheet is therefore refused at its first foreign command.
            for (const char* ignored : kIgnored) known |= command == ignored;
            if (!known) return fail(n, "\"" + words[0] + "\" is not a command of a CUE sheet");
        }
    }
    if (tracks.empty()) {
        result.error = name + ": holds no TRACK";
        result.list = CutList();
        return result;
    }
    if (tracks.back().indexLine == 0) return fail(tracks.back().line, "TRACK " + tracks.back().number + " has no INDEX 01");
    for (Track& track : tracks) list.sections.push_back(std::move(track.section));
    // The first track's pre-gap belongs to it; a sheet whose first INDEX 01 lies past the end
    // of the file still says so, through the tracks after it.
    if (list.sections.size() > 1 && list.sections[0].start >= list.sections[1].start) return result;
    // Otherwise the first section starts at 0, so audio before track 1's INDEX 01 is not lost. For
    // example, with track 1 at 00:02:00 and track 2 at 03:00:00, section 1 covers 0 to 180
    // seconds. A single track always starts at 0.
    list.sections[0].start = 0.0;
    return result;
}

}  // namespace

// This is for a sheet held in memory. SplitListLines returns an error text, which is empty when
// the text splits into lines.
CutListResult ParseCueSheet(const std::string& text, const std::string& name, const std::string& sourcePath) {
    std::vector<std::string> lines;
    CutListResult result;
    result.error = SplitListLines(text, name, lines);
    return result.error.empty() ? ParseCueLines(lines, name, sourcePath) : result;
}

// Reads the sheet from disk. Its file name labels every message.
CutListResult ReadCueSheet(const std::string& cuePath, const std::string& sourcePath) {
    const std::string name = Utf8Path(FsPath(cuePath).filename());
    std::vector<std::string> lines;
    CutListResult result;
    result.error = ReadListLines(cuePath, name, lines);
    return result.error.empty() ? ParseCueLines(lines, name, sourcePath) : result;
}

}  // namespace snipwell
