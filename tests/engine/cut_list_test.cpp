// Lists of where to cut: CUE sheets, label lists and --at times, good ones read into sections
// and bad ones refused with the line and the fault; the section names that titles give.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "engine/cut_list.h"
#include "engine/task.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::TempDir;

// The file being cut. A CUE FILE line must name it; the comparison is on the file name regardless
// of case and folder, as both the "C:\Music\ALBUM.MP3" case and the lower-case "album.mp3" in the
// bad cases show.
const char* const kSource = "/music/Album.mp3";

enum class Kind { Cue, Labels, Times };

// The names given here ("album.cue", "labels.txt") open the error messages. Time-list errors open
// with "--at" instead.
CutListResult Parse(Kind kind, const std::string& text) {
    switch (kind) {
        case Kind::Cue:
            return ParseCueSheet(text, "album.cue", kSource);
        case Kind::Labels:
            return ParseLabelList(text, "labels.txt");
        case Kind::Times:
            return ParseTimeList(text);
    }
    // Reached only for a value outside the enum. It gives an empty result rather than falling off
    // the end of the function.
    return {};
}

// Text as UTF-16 LE with its byte-order mark.
std::string Utf16Le(const std::string& ascii) {
    // FF FE is the little-endian UTF-16 byte-order mark. Each byte is followed by a zero high
    // byte, which is right only for ASCII input.
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// An end of -1 means the section has none, so it runs to the next section's start or to the end of
// the file.
struct Expected {
    double start;
    double end;  // -1: none
    const char* title;
    const char* performer;
};

// listTitle and listPerformer come from the sheet-level TITLE and PERFORMER. They stay empty for
// label and time lists.
struct GoodCase {
    const char* what;
    Kind kind;
    std::string text;
    std::vector<Expected> sections;
    const char* listTitle = "";
    const char* listPerformer = "";
};

TEST(CutListTest, GoodListsGiveTheirSections) {
    // In the first sheet, track 1's INDEX 01 at 00:00:32 still yields a start of 0, because the
    // first section begins at the file's start. INDEX 00 is passed over. 01:02:37 is 62 s plus
    // 37/75 s, and minutes may exceed 99: 100:00:74 gives 6000 + 74/75 s. The quoted "Blue " keeps
    // its trailing space.
    const std::vector<GoodCase> cases = {
        {"a CUE sheet with a byte-order mark, CR LF, REM lines, an INDEX 00, sheet and track texts",
         Kind::Cue,
         "\xEF\xBB\xBFREM GENRE Jazz\r\nPERFORMER \"The Band\"\r\nTITLE \"Live, 1999\"\r\n"
         "FILE \"Album.mp3\" MP3\r\n  TRACK 01 AUDIO\r\n    TITLE \"Intro\"\r\n    INDEX 01 00:00:32\r\n"
         "  TRACK 02 AUDIO\r\n    TITLE \"Blue \"\r\n    PERFORMER \"Guest\"\r\n    INDEX 00 01:01:00\r\n"
         "    INDEX 01 01:02:37\r\n  TRACK 03 AUDIO\r\n    TITLE \"Outro\"\r\n    INDEX 01 100:00:74\r\n",
         {{0.0, -1, "Intro", ""}, {62.0 + 37 / 75.0, -1, "Blue ", "Guest"}, {6000.0 + 74 / 75.0, -1, "Outro", ""}},
         "Live, 1999",
         "The Band"},
        {"lower-case commands, unquoted titles of several words, a FILE with a Windows path in another case",
         Kind::Cue,
         "file C:\\Music\\ALBUM.MP3 WAVE\ntrack 1 audio\ntitle First Song\nindex 01 00:00:00\n"
         "track 2 audio\ntitle Second\nindex 01 00:10:00\n",
         {{0.0, -1, "First Song", ""}, {10.0, -1, "Second", ""}}},
        {"a sheet without FILE, in Windows-1252", Kind::Cue,
         "TRACK 01 AUDIO\nTITLE \"Caf\xE9 \x93noir\x94\"\nINDEX 01 00:05:00\n",
         {{0.0, -1, "Caf\xC3\xA9 \xE2\x80\x9Cnoir\xE2\x80\x9D", ""}}},
        {"a sheet in UTF-16 with its byte-order mark", Kind::Cue,
         Utf16Le("TRACK 01 AUDIO\nINDEX 01 00:00:00\n"),
         {{0.0, -1, "", ""}}},
        {"regions of an audio editor, with their frequency lines and a label without text", Kind::Labels,
         "0.000000\t12.500000\tFirst\n\\\t100.000\t2000.000\n30\t45.25\t\n45.25\t60.000000\tThird part\n",
         {{0.0, 12.5, "First", ""}, {30.0, 45.25, "", ""}, {45.25, 60.0, "Third part", ""}}},
        {"point labels: split points, the audio before the first one a section of its own", Kind::Labels,
         "10.5\t10.5\tOne\r\n\r\n20\t20\tTwo\r\n",
         {{0.0, -1, "", ""}, {10.5, -1, "One", ""}, {20.0, -1, "Two", ""}}},
        {"a point label at 0 and then a region", Kind::Labels, "0\t0\tStart\n20\t30\tRegion\n",
         {{0.0, -1, "Start", ""}, {20.0, 30.0, "Region", ""}}},
        {"--at times as --start takes them", Kind::Times, "30,1:00,1:30:00",
         {{0.0, -1, "", ""}, {30.0, -1, "", ""}, {60.0, -1, "", ""}, {5400.0, -1, "", ""}}},
        {"--at from 0", Kind::Times, "0,10", {{0.0, -1, "", ""}, {10.0, -1, "", ""}}},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.what);
        CutListResult r = Parse(c.kind, c.text);
        ASSERT_EQ(r.error, "");
        // 7200 s covers the latest start here, 6000.99 s.
        EXPECT_EQ(CheckCutList(r.list, 7200.0), "");
        EXPECT_EQ(r.list.title, c.listTitle);
        EXPECT_EQ(r.list.performer, c.listPerformer);
        ASSERT_EQ(r.list.sections.size(), c.sections.size());
        for (std::size_t i = 0; i < c.sections.size(); ++i) {
            const CutSection& s = r.list.sections[i];
            const Expected& e = c.sections[i];
            EXPECT_NEAR(s.start, e.start, 1e-9) << i;
            // Only whether an end exists is compared first. The end's value is compared only when
            // both sides have one.
            EXPECT_EQ(s.end.has_value(), e.end >= 0) << i;
            if (s.end && e.end >= 0) {
                EXPECT_NEAR(*s.end, e.end, 1e-9) << i;
            }
            EXPECT_EQ(s.title, e.title) << i;
            EXPECT_EQ(s.performer, e.performer) << i;
        }
    }
}

struct BadCase {
    Kind kind;
    std::string text;
    std::string error;
};

TEST(CutListTest, BadListsAreRefusedWithTheLineAndTheFault) {
    const std::string cueHead = "FILE \"album.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    // Times in messages are m:ss.mmm against a 240 s file, hence "4:00.000". Bad cases include a
    // mm:ss:ff with only two fields ("1:30"), a repeated INDEX 01 that names the line of the first
    // one, a number too large to hold, a point label inside a region, and a start equal to the
    // file's end.
    const std::vector<BadCase> cases = {
        {Kind::Cue, "REM made for the CD\nFILE \"Album.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "album.cue, line 2: FILE names \"Album.wav\", not the file to be cut (\"Album.mp3\"); this sheet is for "
         "another recording"},
        {Kind::Cue, cueHead + "TRACK 02 AUDIO\nINDEX 01 01:61:00\n",
         "album.cue, line 5: \"01:61:00\" is not a time mm:ss:ff (seconds below 60, frames below 75)"},
        {Kind::Cue, cueHead + "TRACK 02 AUDIO\nINDEX 01 01:01:75\n",
         "album.cue, line 5: \"01:01:75\" is not a time mm:ss:ff (seconds below 60, frames below 75)"},
        {Kind::Cue, cueHead + "TRACK 02 AUDIO\nINDEX 01 1:30\n",
         "album.cue, line 5: \"1:30\" is not a time mm:ss:ff (seconds below 60, frames below 75)"},
        {Kind::Cue, "TRACK 01 AUDIO\nINDEX 00 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
         "album.cue, line 1: TRACK 01 has no INDEX 01"},
        {Kind::Cue, cueHead + "TRACK 02 AUDIO\nTITLE \"Last\"\n", "album.cue, line 4: TRACK 02 has no INDEX 01"},
        {Kind::Cue, cueHead + "INDEX 01 00:01:00\n",
         "album.cue, line 4: TRACK 01 has a second INDEX 01 (the first on line 3)"},
        {Kind::Cue, "INDEX 01 00:00:00\n", "album.cue, line 1: INDEX before the first TRACK"},
        {Kind::Cue, "TITLE \"Album\nTRACK 01 AUDIO\n", "album.cue, line 1: a quoted value is not closed"},
        {Kind::Cue, "TRACK one AUDIO\n", "album.cue, line 1: TRACK needs its number (TRACK 01 AUDIO)"},
        {Kind::Cue, "TITLE \"Nothing here\"\n", "album.cue: holds no TRACK"},
        {Kind::Cue, "Dear diary,\ntoday I cut a file.\n", "album.cue, line 1: \"Dear\" is not a command of a CUE sheet"},
        {Kind::Cue, std::string("ID3\x04\0\0\0\0\0\0", 10), "album.cue: is not a text file"},
        {Kind::Cue, cueHead + "TRACK 02 AUDIO\nINDEX 01 03:00:00\nTRACK 03 AUDIO\nINDEX 01 02:00:00\n",
         "album.cue, line 7, TRACK 03: starts at 2:00.000, not after the section before it, which starts at "
         "3:00.000 (line 5, TRACK 02): the list is out of order"},
        {Kind::Cue, cueHead + "TRACK 02 AUDIO\nINDEX 01 05:00:00\n",
         "album.cue, line 5, TRACK 02: starts at 5:00.000, at or after the end of the file (4:00.000)"},
        {Kind::Labels, "0\t10\tOne\n1,5\t20\tTwo\n",
         "labels.txt, line 2: \"1,5\" is not a time in seconds (such as 12.5)"},
        {Kind::Labels, "99999999999999999999\t99999999999999999999\tFar\n",
         "labels.txt, line 1: \"99999999999999999999\" is not a time in seconds (such as 12.5)"},
        {Kind::Labels, "0 10 One\n",
         "labels.txt, line 1: a label is start, end and text separated by tabs (12.5<TAB>30<TAB>Intro)"},
        {Kind::Labels, "0\t10\tOne\n30\t20\tTwo\n", "labels.txt, line 2: ends at 0:20.000, before it starts (0:30.000)"},
        {Kind::Labels, "0\t20\tOne\n15\t30\tTwo\n",
         "labels.txt, line 2: starts at 0:15.000, inside the section before it, which ends at 0:20.000 (line 1)"},
        {Kind::Labels, "0\t20\tOne\n10\t10\tSplit\n",
         "labels.txt, line 2: starts at 0:10.000, inside the section before it, which ends at 0:20.000 (line 1)"},
        {Kind::Labels, "20\t20\tB\n10\t10\tA\n",
         "labels.txt, line 2: starts at 0:10.000, not after the section before it, which starts at 0:20.000 (line "
         "1): the list is out of order"},
        {Kind::Labels, "200\t240.5\tLast\n",
         "labels.txt, line 1: ends at 4:00.500, after the end of the file (4:00.000)"},
        {Kind::Labels, "\n\\\t1\t2\n", "labels.txt: holds no label"},
        {Kind::Times, "10,abc", "--at, time 2: \"abc\" is not a time (whole seconds, or [H:]MM:SS)"},
        {Kind::Times, "10,,20", "--at, time 2: \"\" is not a time (whole seconds, or [H:]MM:SS)"},
        {Kind::Times, "1:75", "--at, time 1: \"1:75\" is not a time (whole seconds, or [H:]MM:SS)"},
        {Kind::Times, "10,5",
         "--at, time 2: starts at 0:05.000, not after the section before it, which starts at 0:10.000 (time 1): "
         "the list is out of order"},
        {Kind::Times, "60,4:00", "--at, time 2: starts at 4:00.000, at or after the end of the file (4:00.000)"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        CutListResult r = Parse(c.kind, c.text);
        std::string error = r.error;
        // CheckCutList runs only on a list that parsed. A parse error must come with no sections
        // at all.
        if (error.empty()) {
            error = CheckCutList(r.list, 240.0);
        } else {
            EXPECT_TRUE(r.list.sections.empty());
        }
        EXPECT_EQ(error, c.error);
    }
}

TEST(CutListTest, ListFilesAreReadOrSaidWhyNot) {
    TempDir dir;
    const std::string cue = dir / "Album.cue", labels = dir / "labels.txt";
    // Written in binary so the CR LF line ends reach the reader unchanged.
    std::ofstream(cue, std::ios::binary) << "FILE \"Album.mp3\" MP3\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
                                            "TRACK 02 AUDIO\r\nTITLE \"B\"\r\nINDEX 01 00:30:00\r\n";
    std::ofstream(labels, std::ios::binary) << "0\t0\tA\n30\t30\tB\n";
    const CutListResult fromCue = ReadCueSheet(cue, dir / "Album.mp3");
    ASSERT_EQ(fromCue.error, "");
    ASSERT_EQ(fromCue.list.sections.size(), 2u);
    EXPECT_EQ(fromCue.list.sections[1].title, "B");
    // The list's name is the sheet's file name, without its folder.
    EXPECT_EQ(fromCue.list.name, "Album.cue");
    // Only the prefix is compared, since it already shows that the FILE line's name differs from
    // Other.mp3.
    EXPECT_EQ(ReadCueSheet(cue, dir / "Other.mp3").error.substr(0, 38), "Album.cue, line 1: FILE names \"Album.m");
    const CutListResult fromLabels = ReadLabelList(labels);
    ASSERT_EQ(fromLabels.error, "");
    EXPECT_EQ(fromLabels.list.sections.size(), 2u);
    // rfind from position 0 is a prefix test. The reason in parentheses comes from the system and
    // can vary.
    EXPECT_EQ(ReadLabelList(dir / "missing.txt").error.rfind("missing.txt: cannot be read (", 0), 0u);
    // A directory given as the sheet's path must also be refused as unreadable.
    EXPECT_NE(ReadCueSheet(dir.path().string(), dir / "Album.mp3").error.find(": cannot be read"), std::string::npos);
}

TEST(CutListTest, SpansTileTheSourceBetweenSplitPointsAndLeaveGapsBetweenRegions) {
    const auto spans = [](Kind kind, const std::string& text) {
        CutListResult r = Parse(kind, text);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(CheckCutList(r.list, 100.0), "");
        std::vector<std::pair<std::uint64_t, std::uint64_t>> frames;
        // The file is 100 s long, but it is given 7 frames fewer, so the last span ends at 4409993
        // rather than at 4410000.
        for (const CutSpan& s : CutSpans(r.list, 44100, 100 * 44100 - 7)) frames.emplace_back(s.startFrame, s.endFrame);
        return frames;
    };
    using F = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // 10 s × 44100 = 441000 and 60 s × 44100 = 2646000. Consecutive spans share their boundary,
    // with no gap.
    EXPECT_EQ(spans(Kind::Times, "10,1:00"), (F{{0, 441000}, {441000, 2646000}, {2646000, 4409993}}));
    // CUE frames of 1/75 s fall on whole samples at 44100 Hz.
    EXPECT_EQ(spans(Kind::Cue, "TRACK 01 AUDIO\nINDEX 01 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:10:01\n"),
              (F{{0, 441588}, {441588, 4409993}}));
    // An end a little past the file's (an editor that counted the encoder's padding) is its end.
    EXPECT_EQ(spans(Kind::Labels, "5\t10\tA\n20\t100.05\tB\n"), (F{{220500, 441000}, {882000, 4409993}}));
}

TEST(CutListTest, TitlesNameSectionsSafelyAndTheRestKeepTheirSectionNames) {
    CConversionTask task;
    task.m_strDest = "/out/Album.mp3";
    // The number is padded to the digit count of the section count, at least two digits: 12 gives
    // "01", 120 gives "007", and 9 gives "03".
    EXPECT_EQ(SectionFileName(task, 1, 12, "Intro"), "/out/Album  01 Intro.mp3");
    EXPECT_EQ(SectionFileName(task, 7, 120, "AC/DC: Live?"), "/out/Album  007 AC_DC_ Live_.mp3");
    // Slashes, colons, question marks and tabs become underscores. Surrounding spaces and dots are
    // trimmed, and runs of spaces become one.
    EXPECT_EQ(SectionFileName(task, 3, 9, "  a\tb   c...  "), "/out/Album  03 a_b c.mp3");
    // A title that is empty, or empty once trimmed, falls back to "Section N" with no padding.
    EXPECT_EQ(SectionFileName(task, 2, 9, ""), "/out/Album  Section 2.mp3");
    EXPECT_EQ(SectionFileName(task, 2, 9, " .. "), "/out/Album  Section 2.mp3");
    // Cut to a whole character within the limit.
    std::string longTitle;
    // 100 é characters make 200 bytes, more than the limit.
    for (int i = 0; i < 100; ++i) longTitle += "\xC3\xA9";  // é, two bytes each
    const std::string safe = FileNameTitle(longTitle);
    // Both checks together say the limit falls between two é's, so the cut uses it fully.
    EXPECT_EQ(safe.size(), kMaxTitleBytes);
    EXPECT_EQ(safe, longTitle.substr(0, kMaxTitleBytes));
    // One ASCII byte in front shifts the é's, so the limit would split one of them. That é is
    // dropped whole, leaving one byte under the limit.
    EXPECT_EQ(FileNameTitle("x" + longTitle).size(), kMaxTitleBytes - 1);
}

}  // namespace
}  // namespace snipwell
