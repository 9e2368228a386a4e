#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/section_plan.h"

namespace snipwell {

// Where to cut a source, as a list names it: a CUE sheet, the source's own ID3v2 chapters, a
// label list exported by an audio editor, or a plain list of times. Each reader (one file
// each: cut_list_cue.cpp, cut_list_chapters.cpp, cut_list_labels.cpp, cut_list_times.cpp)
// turns its form into one CutList; CheckCutList then holds the list against the source's
// length, and CutSpans turns it into the stretches of source frames to cut.

// One section of a list.
struct CutSection {
    double start = 0.0;         // seconds into the source
    std::optional<double> end;  // seconds; none: up to the next section's start, or the file's end
    std::string title;          // UTF-8; "" when the list gives none
    std::string performer;      // UTF-8; "" when the list gives none for this section
    std::string where;          // where the list says so, for errors: "line 12", "time 3", ...
};

struct CutList {
    std::string name;       // the list, for errors: "album.cue", "--at", "the source's chapters"
    std::string title;      // the whole list's title (a CUE sheet's TITLE: the album); "" if none
    std::string performer;  // the whole list's performer; "" if none
    std::vector<CutSection> sections;  // in the list's order
};

// A list that was read, or why it could not be: "album.cue, line 12: INDEX 01 ..." (the
// list's name, where in it, what is wrong). The list is empty when error is set.
struct CutListResult {
    CutList list;
    std::string error;
    bool absent = false;  // with error: the source holds no such list at all (no chapters)
};

// A CUE sheet. TRACK, INDEX 01 (mm:ss:ff, 75 frames a second), TITLE and PERFORMER at the
// sheet's and each track's level; a FILE must name the source (its file name, compared
// without case); other commands are passed over. The first track starts at 0: the audio
// before its INDEX 01 (its pre-gap) belongs to it. sourcePath: the file to be cut.
CutListResult ReadCueSheet(const std::string& cuePath, const std::string& sourcePath);
CutListResult ParseCueSheet(const std::string& text, const std::string& name, const std::string& sourcePath);

// A label list: one label a line, "start<TAB>end<TAB>text" in seconds with a dot. A label of
// a stretch (end after start) is a section of its own; a point label (start == end) marks a
// split: its section runs to the next label's start or the file's end. When the first label
// is a point label after 0, the audio before it is an untitled section. A line beginning with
// a backslash (an editor's line of frequencies for the label before) is passed over.
CutListResult ReadLabelList(const std::string& path);
CutListResult ParseLabelList(const std::string& text, const std::string& name);

// The source's own ID3v2 chapters (CHAP frames, titled by their TIT2 and TPE1 sub-frames), in
// the order of the top-level table of contents (CTOC) when there is one, else by start time.
CutListResult ReadChapters(const std::string& sourcePath);

// A list of split points, "T1,T2,...", each time whole seconds or [H:]MM:SS as --start takes
// it; the audio before the first point is a section of its own. Named "--at".
CutListResult ParseTimeList(const std::string& text);

// "90", "1:30", "01:02:03": whole seconds, or [[H:]M:]S with minutes and seconds below 60
// when a larger unit stands before them. Nothing for anything else.
std::optional<std::uint32_t> ParseClockTime(const std::string& text);

// Holds the list against the source's length in seconds: every section starts before the end
// of the file and after the section before it, ends after it starts and no later than the end
// of the file (ends up to kCutListEndSlack past it are taken as the end), and does not reach
// into the next section. Returns "" when the list is sound, else its error
// ("<name>, <where>: ..."). Ends past the file's end within the slack are set to it.
inline constexpr double kCutListEndSlack = 0.1;
std::string CheckCutList(CutList& list, double durationSeconds);

// One section of a checked list as source frames (per channel): [startFrame, endFrame).
struct CutSpan {
    std::uint64_t startFrame = 0;
    std::uint64_t endFrame = 0;
    std::string title;
    std::string performer;  // the section's, else the list's
};
// The spans of a checked list, for a source of totalFrames frames at rate Hz. A section
// without an end runs to the next one's start (the file's end for the last one), so a list of
// split points tiles the source; between a section with an end and the next one, nothing is cut.
std::vector<CutSpan> CutSpans(const CutList& list, std::int32_t rate, std::uint64_t totalFrames);

// The plan of a whole-file task that cuts by a checked list: the spans in source samples
// (channels of the source), a section that reaches the file's end running to the end of the
// stream; titled and performed as the list says, the list's title its album.
CutPlan ListCutPlan(const CutList& list, std::int32_t rate, std::int32_t channels, std::uint64_t totalFrames);

// "1:02.500", "1:01:02.500": a time in a list's error.
std::string FormatListTime(double seconds);

// The text of a list file as UTF-8 lines: a UTF-8 or UTF-16 byte-order mark honoured and
// dropped, text that is not UTF-8 read as Windows-1252, lines ending in LF, CR LF or CR.
// Returns "" and the lines, or why the file cannot be read ("<name>: ...").
std::string ReadListLines(const std::string& path, const std::string& name, std::vector<std::string>& lines);
std::string SplitListLines(const std::string& bytes, const std::string& name, std::vector<std::string>& lines);

}  // namespace snipwell
