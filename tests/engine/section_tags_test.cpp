// Sections carry the source's tags, numbered: sources tagged here in every form the readers
// meet (ID3v2.2/2.3/2.4, ID3v1, APE, none, damaged, huge), cut through the real encoder
// library, and each section's tag read back with TagLib and with ffprobe.

#include <gtest/gtest.h>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/encoder_stage.h"
#include "engine/runner.h"
#include "engine/section_tags.h"
#include "engine_test_support.h"
#include "platform/file_system.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::TempDir;
namespace ID3v2 = TagLib::ID3v2;

// Makes a TagLib string from UTF-8 bytes, so the non-Latin literals in this file keep their
// characters whichever encoding a frame is later written in.
TagLib::String Utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

// Adds one text frame in the given encoding. The tag takes the new frame, so no delete follows.
// The source-encoding checks further down rely on that encoding being written as asked.
void AddText(ID3v2::Tag* tag, const char* id, const std::string& text, TagLib::String::Type encoding) {
    auto* frame = new ID3v2::TextIdentificationFrame(id, encoding);
    frame->setText(Utf8(text));
    tag->addFrame(frame);
}

// The picture depends only on its size: two fixed leading bytes, then 'p' filler. A section's APIC
// can then be compared byte for byte with Picture(n) for the size the source was given.
TagLib::ByteVector Picture(std::size_t size) {
    TagLib::ByteVector bytes(static_cast<unsigned>(size), 'p');
    bytes[0] = static_cast<char>(0xFF);
    bytes[1] = static_cast<char>(0xD8);
    return bytes;
}

// Adds a single front-cover APIC frame with an image/jpeg type and the picture above. Sizes run
// from a few kB to 17 MiB in the "huge" case.
void AddPicture(ID3v2::Tag* tag, std::size_t size) {
    auto* frame = new ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/jpeg");
    frame->setType(ID3v2::AttachedPictureFrame::FrontCover);
    frame->setDescription(Utf8("Cover"));
    frame->setPicture(Picture(size));
    tag->addFrame(frame);
}

// The frames of a whole source that a piece must not carry.
void AddWholeSourceFrames(ID3v2::Tag* tag) {
    // Frames that describe the whole source, which no section may carry. TLEN gives 5000 ms, the
    // length of the 5 s source. Then come an encoder note, timed lyrics, a chapter from 0 to 5000
    // and an iTunSMPB TXXX. The section checks expect every one of them to be gone.
    AddText(tag, "TLEN", "5000", TagLib::String::Latin1);
    AddText(tag, "TSSE", "LAME 3.100 -V2", TagLib::String::Latin1);
    auto* sylt = new ID3v2::SynchronizedLyricsFrame(TagLib::String::Latin1);
    ID3v2::SynchronizedLyricsFrame::SynchedTextList lines;
    lines.append(ID3v2::SynchronizedLyricsFrame::SynchedText(0, "la"));
    lines.append(ID3v2::SynchronizedLyricsFrame::SynchedText(1000, "le"));
    sylt->setSynchedText(lines);
    tag->addFrame(sylt);
    tag->addFrame(new ID3v2::ChapterFrame("ch1", 0, 5000, 0xFFFFFFFF, 0xFFFFFFFF));
    auto* smpb = new ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
    smpb->setDescription("iTunSMPB");
    smpb->setText(" 00000000 00000210 000007E4");
    tag->addFrame(smpb);
}

// Opened without reading audio properties. The fill callback gets the file's ID3v2 tag, created if
// absent. Saving with StripOthers leaves only that ID3v2 tag, written as v2.3 when version is 3
// and as v2.4 otherwise.
void SaveId3v2(const std::string& path, int version,
               const std::function<void(ID3v2::Tag*)>& fill) {
    TagLib::MPEG::File file(path.c_str(), false);
    fill(file.ID3v2Tag(true));
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                          version == 3 ? ID3v2::v3 : ID3v2::v4));
}

// Shorthand used for both sources and sections; the hand-made tags prepend to these bytes.
std::string ReadBytes(const std::string& path) { return test::ReadFileBytes(path); }

// Replaces the file with exactly these bytes. The gtest ASSERTs return from this helper only, not
// from the calling test.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// ID3v2 sync-safe size: 7 bits per byte, most significant first, so no byte has its top bit set.
// For example, 200 gives 00 00 01 48, since 200 >> 7 = 1 and 200 & 0x7F = 72. Bits above 28 are
// dropped.
std::string SyncSafe(std::size_t n) {
    return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

// The text encodings (first data byte) of the T*** frames of an ID3v2.3/2.4 tag at the start
// of a file, by frame id.
std::map<std::string, int> TextEncodings(const std::string& path) {
    // Reads the raw bytes rather than going through TagLib, so the result shows what was actually
    // written, not what TagLib converts on reading. A file without a leading "ID3" gives an empty
    // map.
    const std::string b = ReadBytes(path);
    std::map<std::string, int> encodings;
    if (b.compare(0, 3, "ID3") != 0) return encodings;
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    // The tag's end is the 10-byte header plus the sync-safe size in bytes 6-9. For example, size
    // bytes 00 00 02 01 give (2 << 7) | 1 = 257, so end = 267.
    const std::size_t end = 10 + ((u(6) << 21) | (u(7) << 14) | (u(8) << 7) | u(9));
    std::size_t pos = 10;
    // The walk stops at the first zero byte, where padding begins, or when no full 10-byte frame
    // header fits before the end.
    while (pos + 10 <= end && b[pos] != 0) {
        // Byte 3 is the major version. A v2.4 frame size is sync-safe, while a v2.3 size is a
        // plain 32-bit big-endian number, so each version is decoded its own way.
        const std::size_t size = u(3) == 4 ? (u(pos + 4) << 21) | (u(pos + 5) << 14) | (u(pos + 6) << 7) | u(pos + 7)
                                           : (u(pos + 4) << 24) | (u(pos + 5) << 16) | (u(pos + 6) << 8) | u(pos + 7);
        const std::string id = b.substr(pos, 4);
        // The first data byte of a text frame is its encoding. An empty frame has no such byte and
        // is skipped. A repeated id keeps the later frame's value.
        if (id[0] == 'T' && size > 0) encodings[id] = u(pos + 10);
        pos += 10 + size;
    }
    return encodings;
}

// ffprobe's view of a file's tags: lower-case key -> value.
std::map<std::string, std::string> Ffprobe(const std::string& path) {
    // The path goes in single quotes, so the shell takes names with spaces as one word. Errors are
    // silenced, and a missing or failing ffprobe gives an empty or partial map.
    const std::string command = "ffprobe -v error -show_entries format_tags -of "
                                "default=noprint_wrappers=1 '" + path + "' 2>/dev/null";
    std::map<std::string, std::string> tags;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return tags;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // Only "TAG:key=value" lines are tag entries; the others are skipped.
        if (text.rfind("TAG:", 0) != 0) continue;
        const auto eq = text.find('=');
        // Keys are lower-cased so that "TITLE" and "title" from different tag forms meet under one
        // key. A later line with the same key overwrites an earlier one.
        std::string key = text.substr(4, eq - 4);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tags[key] = text.substr(eq + 1);
    }
    pclose(pipe);
    return tags;
}

std::string FrameText(ID3v2::Tag* tag, const char* id) {
    // frameListMap()[id] yields an empty list for a frame that is absent. An absent frame
    // therefore reads as "", which the expectations use for "no artist" and "no track".
    const auto& frames = tag->frameListMap()[id];
    // Only the first frame of that id counts, and its text comes back as UTF-8.
    return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit(true);
}

std::string SourceTrackComment(ID3v2::Tag* tag) {
    // The source's own track number is kept in a COMM frame described "Source track", apart from
    // the section's TRCK. The first such comment wins, and "" means none.
    for (auto* frame : tag->frameListMap()["COMM"]) {
        auto* comment = dynamic_cast<ID3v2::CommentsFrame*>(frame);
        if (comment != nullptr && comment->description() == "Source track")
            return comment->text().to8Bit(true);
    }
    return "";
}

// Each test runs against fresh default settings with sections of 2 s. The global settings are
// saved first and restored afterwards, so changes such as Tags = 0 do not leak into other tests.
class SectionTagsTest : public ::testing::Test {
protected:
    // Copied before the reset, so TearDown can put back exactly what the process had.
    void SetUp() override {
        m_saved = g_Settings;
        g_Settings = Settings{};
        g_Settings.DesDir = dir / "out/";
        g_Settings.Length = 2;
    }
    void TearDown() override { g_Settings = m_saved; }

    // A 5-second mono source: cut into sections of 2 s, it gives three.
    std::string MakeSource(const std::string& name) {
        const std::string path = dir / name;
        test::MakeMp3(path, {.waveform = test::Waveform::Music, .rate = 22050, .channels = 1,
                             .seconds = 5.0});
        return path;
    }

    // Cuts the file (whole, or the stretch from start to end in seconds) into outFolder and
    // returns the run's log lines.
    std::vector<std::string> Cut(const std::string& path, const std::string& outFolder,
                                 std::uint32_t start = 0, std::int32_t length = 0) {
        // The output folder is set on each call, so one test can cut the same source into several
        // folders.
        g_Settings.DesDir = dir / (outFolder + "/");
        HeadlessHost host;
        RunState run(host);
        const test::Audio source = test::DecodeMp3(path);
        // The task is planned from the decoded sample count. start and length are in seconds, and
        // a length of 0 means the whole file split into sections.
        test::AddPlannedTask(run, path, source.rate, source.channels, source.samples.size(), start,
                             length);
        StartRun(run);
        EXPECT_TRUE(run.m_pRunnerThread.WaitFor(120'000));
        run.Close();
        return test::LogTexts(host);
    }

    // Each test gets its own temporary folder; sources and outputs live inside it.
    TempDir dir;

private:
    Settings m_saved;
};

TEST(SectionLabelTest, TitlesTrackNumbersAndThePlannedCount) {
    CConversionTask task;
    task.m_nSrcRate = task.m_nOutRate = 44100;
    task.m_nSrcChannels = task.m_nOutChannels = 2;
    // Out samples count every channel: 150 s × 44100 × 2. That gives 150 / 60 = 2.5, so three
    // sections of 60 s.
    task.m_nOutSamples = 150ull * 44100 * 2;
    EXPECT_EQ(PlannedSectionCount(task, 60), 3);
    // 150 / 50 = 3 exactly, so the count does not round up to 4.
    EXPECT_EQ(PlannedSectionCount(task, 50), 3);  // exactly three lengths: no empty fourth
    const SectionLabel second = LabelSection(task, 2, 60);
    EXPECT_EQ(SectionTitle("Talk", second), "Talk (Section 2)");
    EXPECT_EQ(SectionTrack(second), "2/3");
    EXPECT_EQ(SectionTrack(LabelSection(task, 4, 60)), "4");  // beyond the plan: no count

    // 3725 s is 1 h 2 min 5 s. Adding the 95 s section gives 3820 s, which is 1:03:40, the end
    // shown in the title.
    task.m_nStartSample = 44100u * 2 * 3725;  // 1:02:05
    task.m_nSectionSamples = 44100 * 2 * 95;
    const SectionLabel cut = LabelSection(task, 1, 60);
    EXPECT_FALSE(cut.wholeFile);
    EXPECT_EQ(SectionTitle("Talk", cut), "Talk (01:02:05-01:03:40)");
}

// What each section of a source is expected to carry.
struct Expected {
    // Expected fields are the source's values; the section number and count are added to title and
    // track when checking.
    std::string title;        // the base, before " (Section N)"
    std::string artist;
    std::string album;
    std::string sourceTrack;  // the comment that keeps the source's track number
    // 0 means the sections must have no APIC. Otherwise it is the exact size of the picture
    // carried over.
    std::size_t pictureBytes = 0;
};

TEST_F(SectionTagsTest, EverySourceTagFormGivesNumberedSectionsReadersAgreeOn) {
    const std::string cyrillic = "Лекция 1: Введение";
    const std::string chinese = "李白";
    const struct {
        const char* name;
        std::function<void(const std::string&)> tagSource;
        Expected expected;
        // Checked on the source before cutting, so a case really starts from the encoding it
        // names. Hand-made and non-ID3v2 cases give -1 and skip the check.
        int sourceTitleEncoding;  // the source's TIT2 encoding byte, -1 when not ID3v2.3/2.4
    } cases[] = {
        {"v2.3 UTF-16 with a picture",
         [](const std::string& p) {
             SaveId3v2(p, 3, [](ID3v2::Tag* t) {
                 AddText(t, "TIT2", "Frühlingsstimmen – Walzer", TagLib::String::UTF16);
                 AddText(t, "TPE1", "Wiener Ørkester", TagLib::String::UTF16);
                 AddText(t, "TALB", "Walzer", TagLib::String::UTF16);
                 AddText(t, "TRCK", "4/9", TagLib::String::Latin1);
                 AddText(t, "TCOM", "Johann Strauß", TagLib::String::UTF16);
                 auto* lyrics = new ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF16);
                 lyrics->setText(Utf8("Frühling"));
                 t->addFrame(lyrics);
                 AddPicture(t, 3000);
                 AddWholeSourceFrames(t);
             });
         },
         {"Frühlingsstimmen – Walzer", "Wiener Ørkester", "Walzer", "4/9", 3000}, 1},
        {"v2.4 UTF-8, not Latin",
         [&](const std::string& p) {
             SaveId3v2(p, 4, [&](ID3v2::Tag* t) {
                 AddText(t, "TIT2", cyrillic, TagLib::String::UTF8);
                 AddText(t, "TPE1", chinese, TagLib::String::UTF8);
                 AddText(t, "TALB", "Курс", TagLib::String::UTF8);
                 AddText(t, "TDRC", "2021-05-04", TagLib::String::UTF8);
                 AddWholeSourceFrames(t);
             });
         },
         {cyrillic, chinese, "Курс", "", 0}, 3},
        {"v2.2",
         [](const std::string& p) {
             // TagLib writes no 2.2: made by hand, with a UTF-16 artist.
             const auto frame = [](const std::string& id, const std::string& data) {
                 // A v2.2 frame has a 3-character id, then a 3-byte big-endian size, then data
                 // with no flags. The first data byte is the text encoding.
                 const std::size_t n = data.size();
                 return id + std::string{char(n >> 16), char(n >> 8), char(n)} + data;
             };
             const std::string body = frame("TT2", std::string("\0Old Lecture", 12)) +
                                      frame("TP1", std::string("\x01\xFF\xFE" "D\0r\0.\0 \0\xD6\0", 13)) +
                                      frame("TRK", std::string("\0" "2/5", 4)) +
                                      frame("TLE", std::string("\0" "5000", 5)) + std::string(20, '\0');
             // The header is "ID3", version 2, a zero revision and zero flags, then the sync-safe
             // size. The body ends in 20 bytes of padding and is put in front of the existing MPEG
             // bytes.
             WriteBytes(p, "ID3\x02" + std::string(2, '\0') + SyncSafe(body.size()) + body + ReadBytes(p));
         },
         {"Old Lecture", "Dr. Ö", "", "2/5", 0}, -1},
        {"v2.3 with an extended header",
         [](const std::string& p) {
             // TagLib writes no extended header: made by hand, with a CRC (10 bytes after its
             // size field) and a title in UTF-16.
             const auto frame = [](const std::string& id, const std::string& data) {
                 // A v2.3 frame has a 4-character id, a plain 4-byte big-endian size and two flag
                 // bytes, then the data.
                 const std::size_t n = data.size();
                 return id + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} +
                        std::string(2, '\0') + data;
             };
             const std::string extended = std::string("\0\0\0\x0A\x80\0", 6) + std::string(4, '\0') + "\x12\x34\x56\x78";
             const std::string body = extended + frame("TIT2", std::string("\x01\xFF\xFE" "E\0x\0t\0", 9)) +
                                      frame("TPE1", std::string("\0Header Band", 12)) +
                                      frame("TRCK", std::string("\0" "3", 2)) + std::string(30, '\0');
             // The tag goes in front of the untagged file. The header flags byte is what marks an
             // extended header as present.
             WriteBytes(p, std::string("ID3\x03\x00\x40", 6) + SyncSafe(body.size()) + body + ReadBytes(p));
         },
         {"Ext", "Header Band", "", "3", 0}, -1},
        {"ID3v1 only",
         [](const std::string& p) {
             // Saving with StripOthers leaves an ID3v1 tag only, so the sections must take the
             // title, artist, album and track from it.
             TagLib::MPEG::File f(p.c_str(), false);
             auto* t = f.ID3v1Tag(true);
             t->setTitle("Old Tune");
             t->setArtist("Fiddler");
             t->setAlbum("Reels");
             t->setTrack(7);
             ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
         },
         {"Old Tune", "Fiddler", "Reels", "7", 0}, -1},
        {"APE only",
         [](const std::string& p) {
             TagLib::MPEG::File f(p.c_str(), false);
             auto* t = f.APETag(true);
             t->addValue("TITLE", Utf8("Radio Show"));
             t->addValue("ARTIST", Utf8("Station Ünf"));
             t->addValue("TRACK", "12");
             // A binary APE cover item holds the ten bytes of "cover.jpg" and its terminating NUL,
             // then the picture data. The sections must turn it into an APIC of exactly 1500
             // picture bytes.
             TagLib::ByteVector cover("cover.jpg", 10);
             cover.append(Picture(1500));
             t->setItem("COVER ART (FRONT)", TagLib::APE::Item("COVER ART (FRONT)", cover, true));
             ASSERT_TRUE(f.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
         },
         {"Radio Show", "Station Ünf", "", "12", 1500}, -1},
        {"no tag", [](const std::string&) {}, {"no tag", "", "", "", 0}, -1},
    };
    // Each case gets a fresh source named after it, so outputs land in a folder and under names of
    // their own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = MakeSource(std::string(c.name) + ".mp3");
        c.tagSource(source);
        if (c.sourceTitleEncoding >= 0) {
            ASSERT_EQ(TextEncodings(source)["TIT2"], c.sourceTitleEncoding);
        }

        // Every source here has a readable tag, so no line may report missing tags.
        const auto log = Cut(source, c.name);
        for (const auto& line : log) EXPECT_EQ(line.find("has no tags"), std::string::npos) << line;
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            const std::string section =
                dir / (std::string(c.name) + "/" + c.name + "  Section " + std::to_string(n) + ".mp3");
            const std::string title = c.expected.title + " (Section " + std::to_string(n) + ")";
            const std::string track = std::to_string(n) + "/3";

            // Each section's tag is read back with TagLib. It must have been written as ID3v2
            // alone, with no ID3v1 or APE left behind.
            TagLib::MPEG::File file(section.c_str(), false);
            ASSERT_TRUE(file.hasID3v2Tag());
            EXPECT_FALSE(file.hasID3v1Tag());
            EXPECT_FALSE(file.hasAPETag());
            ID3v2::Tag* tag = file.ID3v2Tag();
            // Whatever the source's version, from 2.2 to 2.4, ID3v1 or APE, the sections are
            // written as v2.3.
            EXPECT_EQ(tag->header()->majorVersion(), 3u);
            EXPECT_EQ(FrameText(tag, "TIT2"), title);
            EXPECT_EQ(FrameText(tag, "TRCK"), track);
            EXPECT_EQ(FrameText(tag, "TPE1"), c.expected.artist);
            EXPECT_EQ(FrameText(tag, "TALB"), c.expected.album);
            EXPECT_EQ(SourceTrackComment(tag), c.expected.sourceTrack);
            // The picture must arrive once, with its bytes, type and mime type unchanged,
            // including the one converted from APE.
            const auto& pictures = tag->frameListMap()["APIC"];
            if (c.expected.pictureBytes == 0) {
                EXPECT_TRUE(pictures.isEmpty());
            } else {
                ASSERT_EQ(pictures.size(), 1u);
                auto* picture = dynamic_cast<ID3v2::AttachedPictureFrame*>(pictures.front());
                ASSERT_NE(picture, nullptr);
                EXPECT_EQ(picture->picture(), Picture(c.expected.pictureBytes));
                EXPECT_EQ(picture->mimeType(), "image/jpeg");
                EXPECT_EQ(picture->type(), ID3v2::AttachedPictureFrame::FrontCover);
            }
            for (const char* id : {"TLEN", "TSSE", "SYLT", "CHAP", "CTOC"})
                EXPECT_TRUE(tag->frameListMap()[id].isEmpty()) << id;
            // TagLib's find returns -1 when the text is absent, so no TXXX may still mention
            // iTunSMPB.
            for (auto* frame : tag->frameListMap()["TXXX"])
                EXPECT_EQ(frame->toString().find("iTunSMPB"), -1);
            // ID3v2.3 knows Latin-1 and UTF-16 only.
            for (const auto& [id, encoding] : TextEncodings(section))
                EXPECT_TRUE(encoding == 0 || encoding == 1) << id << " " << encoding;

            // ffprobe reads the same four fields independently. That catches a tag TagLib accepts
            // but other readers would see differently.
            if (test::kReferenceTools) {  // a second reader: ffprobe, where it runs
                const auto probed = Ffprobe(section);
                EXPECT_EQ(probed.count("title") ? probed.at("title") : "", title);
                EXPECT_EQ(probed.count("track") ? probed.at("track") : "", track);
                EXPECT_EQ(probed.count("artist") ? probed.at("artist") : "", c.expected.artist);
                EXPECT_EQ(probed.count("album") ? probed.at("album") : "", c.expected.album);
            }
        }
        // Only this case has a composer and unsynchronised lyrics. They must survive into the
        // sections, where the other checks look only at common fields.
        if (std::string(c.name) == "v2.3 UTF-16 with a picture") {
            TagLib::MPEG::File file((dir / (std::string(c.name) + "/" + c.name + "  Section 1.mp3")).c_str(), false);
            EXPECT_EQ(FrameText(file.ID3v2Tag(), "TCOM"), "Johann Strauß");
            EXPECT_EQ(FrameText(file.ID3v2Tag(), "USLT"), "Frühling");
        }
        // v2.3 has no TDRC, so the date must be written as TYER. The raw frame walk looks for
        // TYER, and the TagLib read compares only the year.
        if (std::string(c.name) == "v2.4 UTF-8, not Latin") {
            TagLib::MPEG::File file((dir / (std::string(c.name) + "/" + c.name + "  Section 2.mp3")).c_str(), false);
            // TDRC in its 2.3 form: TYER (TagLib reads it back as TDRC).
            EXPECT_EQ(TextEncodings(dir / (std::string(c.name) + "/" + c.name + "  Section 2.mp3")).count("TYER"), 1u);
            EXPECT_EQ(FrameText(file.ID3v2Tag(), "TDRC").substr(0, 4), "2021");
        }
    }
}

// Two files joined state the first one's length in their header; the list plans from it. The
// run plans from the frames there are: every section is numbered N/M with M the sections
// made, and the progress ends at 100 %, not beyond.
TEST_F(SectionTagsTest, AJoinedSourceIsNumberedAndMeasuredByItsFrames) {
    // Two identical 5 s sources are joined byte for byte. The task is then planned with the first
    // one's sample count, as if the stated length were the whole file.
    const std::string first = MakeSource("first.mp3");
    const std::string second = MakeSource("second.mp3");
    const std::string joined = dir / "joined.mp3";
    WriteBytes(joined, ReadBytes(first) + ReadBytes(second));
    g_Settings.DesDir = dir / "joined/";
    HeadlessHost host;
    RunState run(host);
    const test::Audio stated = test::DecodeMp3(first);
    // The planned length is 5 s although the joined stream decodes to about 10 s. The run must
    // measure by the frames it actually decodes.
    test::AddPlannedTask(run, joined, stated.rate, stated.channels, stated.samples.size(), 0, 0);
    StartRun(run);
    ASSERT_TRUE(run.m_pRunnerThread.WaitFor(120'000));
    run.Close();
    const int sections = static_cast<int>(std::distance(std::filesystem::directory_iterator(dir / "joined"),
                                                        std::filesystem::directory_iterator()));
    // A little over 10 s (the second file's encoder delay and padding stay in the stream).
    const double seconds = test::DecodeMp3(joined).Seconds();
    // Sections of 2 s over the measured length: about 10 s gives ceil(10.x / 2) sections, more
    // than the 3 the stated 5 s would give.
    EXPECT_EQ(sections, static_cast<int>(std::ceil(seconds / 2.0)));
    ASSERT_GT(sections, 3);  // the header's 5 s make 3
    for (int n = 1; n <= sections; ++n) {
        TagLib::MPEG::File file((dir / ("joined/joined  Section " + std::to_string(n) + ".mp3")).c_str(), false);
        ASSERT_TRUE(file.hasID3v2Tag()) << n;
        EXPECT_EQ(FrameText(file.ID3v2Tag(), "TRCK"), std::to_string(n) + "/" + std::to_string(sections));
    }
    float last = 0.0f;
    // The last progress message wins. After the real stream ran past the plan, it must read
    // exactly 100, not more.
    for (const auto& e : host.Events())
        if (e.kind == HeadlessHost::Event::Message && e.message.id == WM_CUT_PROGRESS) last = e.message.overall;
    EXPECT_FLOAT_EQ(last, 100.0f);
    // And the sections hold the stream a pass from its start decodes, no sample more: a job
    // that seeks past the stated length ends where that pass does.
    std::size_t sum = 0;
    for (int n = 1; n <= sections; ++n)
        sum += test::DecodeMp3(dir / ("joined/joined  Section " + std::to_string(n) + ".mp3")).samples.size();
    // No sample is doubled or dropped where sections meet, even past the stated length.
    EXPECT_EQ(sum, test::DecodeMp3(joined).samples.size());
    EXPECT_EQ(test::LogTexts(host).back(), "Cutting status: OK.");
}

TEST_F(SectionTagsTest, ACutSectionIsTitledWithItsStretchAndHasNoTrackNumber) {
    const std::string source = MakeSource("talk.mp3");
    SaveId3v2(source, 3, [](ID3v2::Tag* t) {
        AddText(t, "TIT2", "Talk", TagLib::String::Latin1);
        AddText(t, "TRCK", "3", TagLib::String::Latin1);
    });
    // A stretch from 1 s lasting 3 s is cut as a single section. Its title therefore shows
    // 00:00:01-00:00:04 instead of a section number.
    Cut(source, "cut", 1, 3);
    TagLib::MPEG::File file((dir / "cut/talk  Section 1.mp3").c_str(), false);
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_EQ(FrameText(file.ID3v2Tag(), "TIT2"), "Talk (00:00:01-00:00:04)");
    EXPECT_EQ(FrameText(file.ID3v2Tag(), "TRCK"), "");
    EXPECT_EQ(SourceTrackComment(file.ID3v2Tag()), "3");
}

TEST_F(SectionTagsTest, ABrokenOrHugeSourceTagLeavesTheSectionsUntaggedAndSaysWhy) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> tagSource;
        const char* why;
    } cases[] = {
        {"damaged",
         [](const std::string& p) {
             SaveId3v2(p, 3, [](ID3v2::Tag* t) {
                 AddText(t, "TIT2", "Fine", TagLib::String::Latin1);
                 AddText(t, "TPE1", "Broken", TagLib::String::Latin1);
             });
             // The artist frame's size now runs far past the end of the tag.
             std::string bytes = ReadBytes(p);
             const auto at = bytes.find("TPE1");
             ASSERT_NE(at, std::string::npos);
             // In a v2.3 frame header the size starts 4 bytes after the id. Setting its second
             // byte to 0x7F adds 0x7F << 16, about 8.3 MB, to a frame inside a tag of a few dozen
             // bytes.
             bytes[at + 5] = 0x7F;
             WriteBytes(p, bytes);
         },
         "the source's tag is damaged"},
        {"huge", [](const std::string& p) { SaveId3v2(p, 3, [](ID3v2::Tag* t) { AddPicture(t, 17u << 20); }); },
         "the source's tag is larger than 16 MB"},
        {"huge APE",
         [](const std::string& p) {
             TagLib::MPEG::File f(p.c_str(), false);
             TagLib::ByteVector cover("cover.jpg", 10);
             cover.append(Picture(17u << 20));
             f.APETag(true)->setItem("COVER ART (FRONT)", TagLib::APE::Item("COVER ART (FRONT)", cover, true));
             ASSERT_TRUE(f.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
         },
         "the source's tag is larger than 16 MB"},
        {"a million tiny frames",
         [](const std::string& p) {
             // Far more frames than any tag needs, each of one byte: refused, not parsed.
             std::string body;
             // Each tiny frame is a PRIV header with size 1 and no flags, plus one data byte: 11
             // bytes in all.
             const std::string tiny = std::string("PRIV\0\0\0\x01\0\0", 10) + "x";
             body.reserve((kMaxSourceTagFrames + 1) * tiny.size());
             // i runs from 0 to kMaxSourceTagFrames inclusive, so there is exactly one frame more
             // than the limit.
             for (std::uint32_t i = 0; i <= kMaxSourceTagFrames; ++i) body += tiny;
             WriteBytes(p, "ID3\x03" + std::string(2, '\0') + SyncSafe(body.size()) + body + ReadBytes(p));
         },
         "the source's tag has more than 65536 frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = MakeSource(std::string(c.name) + ".mp3");
        c.tagSource(source);
        const auto log = Cut(source, c.name);
        // Said once for the task, not once per section.
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("The sections have no tags: ") + c.why), 1)
            << ::testing::PrintToString(log);
        for (int n = 1; n <= 3; ++n) {
            const std::string name = std::string(c.name) + "  Section " + std::to_string(n) + ".mp3";
            const std::string section = dir / (std::string(c.name) + "/" + name);
            // A refused tag gives sections with no ID3v2 tag in front. The audio is still cut.
            EXPECT_NE(ReadBytes(section).substr(0, 3), "ID3") << "no ID3 tag in front";
            // The 5 s source in 2 s sections gives 2 s, 2 s and 1 s, counted in mono frames at
            // 22050 Hz.
            EXPECT_EQ(test::DecodeMp3(section).Frames(), n < 3 ? 2 * 22050 : 22050);
            EXPECT_EQ(std::count(log.begin(), log.end(), name + " has no tags: " + c.why), 0);
        }
        // The refused tag does not change the plan: three sections, no fourth.
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.name) + "/" + c.name + "  Section 4.mp3")));
    }
}

// Section names as long as the file system allows are tagged like any other: the tag is
// written under a short temporary name, not under the section's name with something added.
TEST_F(SectionTagsTest, SectionsWithNamesUpToTheLongestAllowedAreTagged) {
    for (const std::size_t sectionName : {248u, 250u, 255u}) {
        SCOPED_TRACE(sectionName);
        // "<stem>.mp3" gives "<stem>  Section 1.mp3": 11 bytes more than the source's name.
        const std::string stem(sectionName - 15, 'n');
        const std::string source = MakeSource(stem + ".mp3");
        SaveId3v2(source, 3, [](ID3v2::Tag* t) { AddText(t, "TIT2", "Long", TagLib::String::Latin1); });
        const std::string folder = "long" + std::to_string(sectionName);
        const auto log = Cut(source, folder);
        EXPECT_EQ(log.back(), "Cutting status: OK.") << ::testing::PrintToString(log);
        for (const auto& line : log) EXPECT_EQ(line.find("has no tags"), std::string::npos) << line;
        const std::string section = dir / (folder + "/" + stem + "  Section 1.mp3");
        // "  Section 1.mp3" is 15 bytes, so a stem of sectionName - 15 bytes makes a section name
        // of exactly sectionName bytes, up to 255.
        ASSERT_EQ(FsPath(section).filename().string().size(), sectionName);
        TagLib::MPEG::File file(section.c_str(), false);
        ASSERT_TRUE(file.hasID3v2Tag());
        EXPECT_EQ(FrameText(file.ID3v2Tag(), "TIT2"), "Long (Section 1)");
        std::filesystem::remove(source);
    }
}

TEST_F(SectionTagsTest, TheTagLeavesTheAudioAsItWasAndTagsZeroWritesNone) {
    const std::string source = MakeSource("song.mp3");
    SaveId3v2(source, 3, [](ID3v2::Tag* t) {
        AddText(t, "TIT2", "Song", TagLib::String::Latin1);
        AddPicture(t, 20000);
    });
    Cut(source, "tagged");
    // The same source is cut a second time with tags off, giving the untagged bytes to compare
    // with the tagged ones.
    g_Settings.Tags = 0;
    Cut(source, "plain");
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const std::string name = "song  Section " + std::to_string(n) + ".mp3";
        const std::string tagged = dir / ("tagged/" + name);
        const std::string plain = dir / ("plain/" + name);
        const std::string plainBytes = ReadBytes(plain);
        EXPECT_EQ(static_cast<unsigned char>(plainBytes[0]), 0xFF) << "Tags=0: the first frame at the start";
        // The same stream after the tag, its Info frame still the first audio frame.
        const std::string taggedBytes = ReadBytes(tagged);
        ASSERT_GT(taggedBytes.size(), plainBytes.size() + 20000);
        // Only the tag is added. The tagged file's last plainBytes.size() bytes equal the untagged
        // file, and the tag is over 20000 bytes because of the picture.
        EXPECT_EQ(taggedBytes.substr(taggedBytes.size() - plainBytes.size()), plainBytes);
        const auto frames = test::ParseMp3Frames(tagged);
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(frames.front().infoTag);
        // The Info frame starts exactly where the tag ends, so it is still the first audio frame a
        // gapless decoder sees.
        EXPECT_EQ(frames.front().offset, taggedBytes.size() - plainBytes.size());
        // Gapless decoding returns the same samples.
        const test::Audio a = test::DecodeMp3(tagged);
        const test::Audio b = test::DecodeMp3(plain);
        EXPECT_EQ(a.Frames(), n < 3 ? 2 * 22050 : 22050);
        // With the tag in front, the decoded samples match the untagged file sample for sample.
        EXPECT_EQ(a.samples, b.samples);
        if (test::kReferenceTools) {
            EXPECT_EQ(test::Mp3valProblems(tagged), "");
        }
    }
}

}  // namespace
}  // namespace snipwell
