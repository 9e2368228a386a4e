// The source's own chapters as a list of where to cut (CHAP frames written here with TagLib
// onto MP3s the test encodes), and the tags of sections that a list titles.
#include <gtest/gtest.h>

#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

#include <functional>

#include "engine/cut_list.h"
#include "engine/section_tags.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

namespace ID3v2 = TagLib::ID3v2;
using test::TempDir;

// The all-ones value is the ID3v2 chapter frame's "no byte offset" marker. It is passed as every
// chapter's start and end offset, and it also serves as the end time of a chapter that should read
// back as having no end.
constexpr unsigned kNone = 0xFFFFFFFFu;

// Builds a UTF-8 text frame on the heap. The frame is handed to addFrame, which takes ownership,
// or into a chapter's embedded frame list.
ID3v2::TextIdentificationFrame* Text(const char* id, const std::string& text) {
    auto* frame = new ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    return frame;
}

// One CHAP frame to write. An end of kNone reads back as a section with no end. A performer left
// empty writes no TPE1.
struct Chapter {
    const char* id;
    unsigned start, end;  // ms
    const char* title;    // "": no TIT2
    const char* performer = "";
};

// A 10-second MP3 with the chapters in the given tag order, and a top-level table of
// contents listing toc (none when empty).
std::string MakeChaptered(const TempDir& dir, const std::string& name, const std::vector<Chapter>& chapters,
                          const std::vector<const char*>& toc) {
    const std::string path = dir / name;
    // The file is 10 s, mono, at 22050 Hz. So the tests check against a length of 10.0 s and
    // 220500 sample frames.
    test::MakeMp3(path, {.waveform = test::Waveform::Sine, .rate = 22050, .channels = 1, .seconds = 10.0});
    // The false skips reading audio properties, since only the tag is written.
    TagLib::MPEG::File file(path.c_str(), false);
    ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->addFrame(Text("TIT2", "The whole book"));
    for (const Chapter& c : chapters) {
        ID3v2::FrameList embedded;
        // With an empty title, no TIT2 is embedded, and the section's title reads back as empty.
        if (*c.title != '\0') embedded.append(Text("TIT2", c.title));
        if (*c.performer != '\0') embedded.append(Text("TPE1", c.performer));
        // Chapters are added in the caller's order, so the tag order can differ from time order.
        tag->addFrame(new ID3v2::ChapterFrame(c.id, c.start, c.end, kNone, kNone, embedded));
    }
    // With an empty toc, no CTOC frame is written, and the reader has only the chapters' times to
    // order them by.
    if (!toc.empty()) {
        TagLib::ByteVectorList children;
        for (const char* id : toc) children.append(id);
        auto* frame = new ID3v2::TableOfContentsFrame("toc", children);
        // Marked top-level and ordered, so its child list is the order the reader should follow.
        frame->setIsTopLevel(true);
        frame->setIsOrdered(true);
        tag->addFrame(frame);
    }
    // StripOthers drops any other tag kinds, leaving only an ID3v2.4 tag. EXPECT is used rather
    // than ASSERT because this helper returns a value.
    EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, ID3v2::v4));
    return path;
}

// The chapters are stored as c2, c1, c3. With the table of contents (c1, c2, c3) and without it
// (time order), both runs must give One, Two, then the untitled chapter.
TEST(CutListChaptersTest, ChaptersComeInTheTableOfContentsOrderElseByTime) {
    TempDir dir;
    const std::vector<Chapter> chapters = {
        {"c2", 4000, 7500, "Two", "Reader B"}, {"c1", 0, 4000, "One"}, {"c3", 7500, kNone, ""}};
    for (const bool withToc : {true, false}) {
        SCOPED_TRACE(withToc);
        const std::string path = MakeChaptered(dir, withToc ? "toc.mp3" : "plain.mp3", chapters,
                                               withToc ? std::vector<const char*>{"c1", "c2", "c3"}
                                                       : std::vector<const char*>{});
        CutListResult r = ReadChapters(path);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(CheckCutList(r.list, 10.0), "");
        ASSERT_EQ(r.list.sections.size(), 3u);
        EXPECT_EQ(r.list.sections[0].title, "One");
        EXPECT_EQ(r.list.sections[1].title, "Two");
        EXPECT_EQ(r.list.sections[1].performer, "Reader B");
        EXPECT_EQ(r.list.sections[2].title, "");
        EXPECT_DOUBLE_EQ(r.list.sections[1].start, 4.0);
        EXPECT_DOUBLE_EQ(*r.list.sections[1].end, 7.5);
        EXPECT_FALSE(r.list.sections[2].end.has_value());
        // 22050 Hz over 10 s gives 220500 frames. Chapter two starts at 4.0 s × 22050 = 88200.
        const std::vector<CutSpan> spans = CutSpans(r.list, 22050, 220500);
        ASSERT_EQ(spans.size(), 3u);
        EXPECT_EQ(spans[1].startFrame, 88200u);
        EXPECT_EQ(spans[2].endFrame, 220500u);
    }
}

TEST(CutListChaptersTest, BadChaptersAreRefusedNamingTheChapter) {
    TempDir dir;
    struct Case {
        std::vector<Chapter> chapters;
        std::vector<const char*> toc;
        std::string error;
    };
    // The third case has valid times, but the table of contents lists b before a. The reader
    // follows that order instead of sorting, so the check reports it as out of order.
    const std::vector<Case> cases = {
        {{}, {}, "the source's chapters: the source has none (no ID3v2 CHAP frames)"},
        {{{"a", 0, 5000, "A"}}, {"a", "gone"},
         "the source's chapters: the table of contents names \"gone\", which the tag does not hold"},
        {{{"a", 0, 5000, "A"}, {"b", 5000, 10000, "B"}}, {"b", "a"},
         "the source's chapters, chapter 2, \"a\": starts at 0:00.000, not after the section before it, which "
         "starts at 0:05.000 (chapter 1, \"b\"): the list is out of order"},
        {{{"a", 0, 6000, "A"}, {"b", 5000, 10000, "B"}}, {},
         "the source's chapters, chapter 2, \"b\": starts at 0:05.000, inside the section before it, which ends at "
         "0:06.000 (chapter 1, \"a\")"},
        {{{"a", 0, 5000, "A"}, {"b", 5000, 20000, "B"}}, {},
         "the source's chapters, chapter 2, \"b\": ends at 0:20.000, after the end of the file (0:10.000)"},
    };
    // The counter gives each case its own file name in the shared directory.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string path = MakeChaptered(dir, "bad" + std::to_string(++n) + ".mp3", c.chapters, c.toc);
        CutListResult r = ReadChapters(path);
        std::string error = r.error;
        // Reading can succeed and still yield a list that CheckCutList refuses against the 10 s
        // length. Whichever error comes first is the one compared.
        if (error.empty()) error = CheckCutList(r.list, 10.0);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(ReadChapters(dir / "missing.mp3").error, "the source's chapters: the source could not be read");
}

// Returns the first frame's text as UTF-8, or an empty string when the tag has no such frame.
std::string FrameText(ID3v2::Tag* tag, const char* id) {
    const auto& frames = tag->frameListMap()[id];
    return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit(true);
}

// A titled label replaces the source's TIT2, TPE1 and TALB. An untitled one keeps the source's
// artist and album and gets "Whole (Section 2)". Both get TRCK from number/count, and TCON is
// copied.
TEST(CutListChaptersTest, ATitledSectionCarriesItsTitlePerformerAlbumAndTrackInPlaceOfTheSources) {
    TempDir dir;
    const std::string source = dir / "source.mp3";
    test::MakeMp3(source, {.waveform = test::Waveform::Sine, .rate = 22050, .channels = 1, .seconds = 2.0});
    {
        TagLib::MPEG::File file(source.c_str(), false);
        ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->addFrame(Text("TIT2", "Whole"));
        tag->addFrame(Text("TPE1", "Source Artist"));
        tag->addFrame(Text("TALB", "Source Album"));
        tag->addFrame(Text("TCON", "Jazz"));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, ID3v2::v4));
    }
    struct Case {
        SectionLabel label;
        const char *title, *performer, *album;
    };
    SectionLabel untitled;
    untitled.number = 2;
    untitled.count = 3;
    SectionLabel titled = untitled;
    titled.title = "Caf\xC3\xA9 / Night";
    titled.performer = "Guest";
    titled.album = "Live";
    const std::vector<Case> cases = {{titled, "Caf\xC3\xA9 / Night", "Guest", "Live"},
                                     {untitled, "Whole (Section 2)", "Source Artist", "Source Album"}};
    // One SourceTag, read once, writes both sections.
    SourceTag sourceTag(source);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string section = dir / ("section" + std::to_string(++n) + ".mp3");
        // Each section is a fresh untagged MP3, so every frame checked comes from Write.
        test::MakeMp3(section, {.waveform = test::Waveform::Sine, .rate = 22050, .channels = 1, .seconds = 1.0});
        ASSERT_EQ(sourceTag.Write(section, c.label), "");
        TagLib::MPEG::File file(section.c_str(), false);
        ID3v2::Tag* tag = file.ID3v2Tag();
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(FrameText(tag, "TIT2"), c.title);
        EXPECT_EQ(FrameText(tag, "TPE1"), c.performer);
        EXPECT_EQ(FrameText(tag, "TALB"), c.album);
        EXPECT_EQ(FrameText(tag, "TRCK"), "2/3");
        EXPECT_EQ(FrameText(tag, "TCON"), "Jazz");
        // Exactly one TPE1 and one TALB: a label's performer and album replace the source's rather
        // than being added beside them.
        EXPECT_EQ(tag->frameListMap()["TPE1"].size(), 1u);
        EXPECT_EQ(tag->frameListMap()["TALB"].size(), 1u);
    }
}

}  // namespace
}  // namespace snipwell
