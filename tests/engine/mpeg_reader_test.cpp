// Reading sources: the frame scan that tells audio frames from damage and tags, the stream of
// those frames that every decoder of a task reads from one open file, what a short stream or
// an empty file is, and a source changed while it is cut.

#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/decoder_stage.h"
#include "engine/mp3_probe.h"
#include "engine/mpeg_frames.h"
#include "engine/mpeg_stream.h"
#include "engine/runner.h"
#include "engine/source_file.h"
#include "engine_test_support.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::TempDir;

std::string RandomBytes(std::size_t count, std::uint32_t seed) {
    std::string out(count, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

std::string Id3v2Tag(std::uint32_t bodyBytes) {
    const std::uint32_t t = bodyBytes;
    return "ID3" + std::string{3, 0, 0} +
           std::string{char((t >> 21) & 0x7F), char((t >> 14) & 0x7F), char((t >> 7) & 0x7F), char(t & 0x7F)} +
           std::string(bodyBytes, '\0');
}

std::string ApeTag() {
    auto le = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // Header and footer of an APEv2 tag with one item ("Title" = "x").
    const std::string item = le(1) + le(0) + "Title" + std::string(1, '\0') + "x";
    const std::uint32_t size = static_cast<std::uint32_t>(item.size()) + 32;
    return "APETAGEX" + le(2000) + le(size) + le(1) + le(0xA0000000u) + std::string(8, '\0') + item + "APETAGEX" +
           le(2000) + le(size) + le(1) + le(0x80000000u) + std::string(8, '\0');
}

std::shared_ptr<SourceFile> OpenFrames(const std::string& path) {
    std::string error;
    std::shared_ptr<SourceFile> source = SourceFile::OpenFrames(path, &error);
    EXPECT_TRUE(source) << error;
    return source;
}

// Reads a source's stream with a decoder as the engine's decoders do, as 32-bit samples.
std::vector<std::int32_t> DecodeStream(const std::shared_ptr<const SourceFile>& source) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    ConfigureDecoder(mh);
    std::vector<std::int32_t> out;
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, 2, MPG123_ENC_SIGNED_32);
    if (OpenMpegStream(mh, source) == MPG123_OK) {
        std::vector<std::int32_t> block(4608);
        for (;;) {
            std::size_t done = 0;
            const int result = mpg123_read(mh, block.data(), block.size() * 4, &done);
            out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(done / 4));
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        }
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return out;
}

class MpegReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(mpg123_init(), MPG123_OK); }
    TempDir dir;
};

// What the scan keeps of files made from one MP3's bytes. A frame that damage breaks is lost
// with the damage; a frame whose successor is missing cannot be told from a false one and
// is lost too; nothing of the damage itself is kept.
TEST_F(MpegReaderTest, ScanKeepsTheStreamsFramesAndSkipsTheRest) {
    test::MakeMp3(dir / "a.mp3", {.rate = 44100, .channels = 2, .seconds = 4});
    test::MakeMp3(dir / "b.mp3", {.rate = 48000, .channels = 2, .seconds = 1});
    const std::string mp3 = test::ReadFileBytes(dir / "a.mp3");
    const std::string other = test::ReadFileBytes(dir / "b.mp3");
    const std::vector<test::Mp3Frame> frames = test::ParseMp3Frames(dir / "a.mp3");
    ASSERT_GT(frames.size(), 100u);
    const std::uint64_t n = frames.size();
    const std::uint64_t k = n / 2;
    const std::uint64_t at = frames[k].offset;
    const std::string id3v1 = "TAG" + std::string(125, ' ');
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t frames;
        std::size_t skipped;
        std::uint64_t skippedBytes;  // of the first skipped stretch
    } cases[] = {
        {"clean", mp3, n, 0, 0},
        {"tags around it", Id3v2Tag(5000) + mp3 + ApeTag() + id3v1, n, 0, 0},
        {"damage inside a frame", mp3.substr(0, at + 100) + RandomBytes(5000, 1) + mp3.substr(at + 100), n - 1, 1,
         frames[k].size + 5000},
        {"damage between frames", mp3.substr(0, at) + RandomBytes(5000, 2) + mp3.substr(at), n - 1, 1,
         frames[k - 1].size + 5000},
        {"damage in place of frames", mp3.substr(0, at) + RandomBytes(4000, 3) + mp3.substr(at + 4000), 0, 1, 0},
        {"truncated inside a frame", mp3.substr(0, at + 100), k, 1, 100},
        {"zeros after the last frame", mp3 + std::string(3000, '\0'), n - 1, 1, frames[n - 1].size + 3000},
        // The last frame before the change has no successor of its own stream: lost.
        {"another format after it", mp3 + other, n - 1, 1, frames[n - 1].size + other.size()},
        {"joined after a tag", mp3 + id3v1 + mp3, 2 * n, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("case.mp3", c.bytes);
        const std::shared_ptr<SourceFile> source = OpenFrames(dir / "case.mp3");
        ASSERT_TRUE(source);
        const FrameScan& scan = source->Scan();
        if (c.frames > 0) {
            EXPECT_EQ(scan.frames, c.frames);
        }
        ASSERT_EQ(scan.skipped.size(), c.skipped);
        if (c.skipped > 0 && c.skippedBytes > 0) {
            EXPECT_EQ(scan.skipped[0].bytes, c.skippedBytes);
        }
        EXPECT_EQ(scan.stream.rate, 44100);
        EXPECT_EQ(source->StreamSize(), scan.StreamBytes());
        EXPECT_EQ(source->SkipNotes().size(), c.skipped);
    }
    // Damage in place of frames: every frame it did not touch, and the two it touched least
    // lost at most.
    dir.Write("case.mp3", mp3.substr(0, at) + RandomBytes(4000, 3) + mp3.substr(at + 4000));
    const std::shared_ptr<SourceFile> replaced = OpenFrames(dir / "case.mp3");
    std::uint64_t untouched = 0;
    for (const test::Mp3Frame& f : frames) untouched += f.offset + f.size <= at || f.offset >= at + 4000;
    EXPECT_LE(replaced->Scan().frames, untouched);
    EXPECT_GE(replaced->Scan().frames + 2, untouched);
}

// The stream holds the audio frames only: the decoder sees no tag (a large one cost every
// decoder that opened the file a parse of it) and no damage.
TEST_F(MpegReaderTest, StreamIsTheFramesAlone) {
    test::MakeMp3(dir / "a.mp3", {.rate = 44100, .channels = 2, .seconds = 3});
    const std::string mp3 = test::ReadFileBytes(dir / "a.mp3");
    dir.Write("tagged.mp3", Id3v2Tag(300000) + mp3 + "TAG" + std::string(125, ' '));
    const std::shared_ptr<SourceFile> source = OpenFrames(dir / "tagged.mp3");
    ASSERT_TRUE(source);
    std::string stream(source->StreamSize(), '\0');
    ASSERT_EQ(source->ReadStream(0, stream.data(), stream.size()), static_cast<std::int64_t>(mp3.size()));
    EXPECT_TRUE(stream == mp3);
    // Reads across the pieces of a stream with a hole give the bytes on either side of it.
    const std::vector<test::Mp3Frame> frames = test::ParseMp3Frames(dir / "a.mp3");
    const std::uint64_t at = frames[40].offset;
    dir.Write("damaged.mp3", mp3.substr(0, at) + RandomBytes(3000, 9) + mp3.substr(at));
    const std::shared_ptr<SourceFile> damaged = OpenFrames(dir / "damaged.mp3");
    const std::uint64_t before = frames[39].offset;  // frame 39 has no successor: lost
    std::string across(200, '\0');
    ASSERT_EQ(damaged->ReadStream(before - 100, across.data(), across.size()), 200);
    EXPECT_TRUE(across == mp3.substr(before - 100, 100) + mp3.substr(at, 100));
    EXPECT_EQ(damaged->ReadStream(damaged->StreamSize(), across.data(), 10), 0);
}

// A short stream whose frames all decode is MPEG audio; what is not MPEG audio, or nothing at
// all, is refused with a clear reason.
TEST_F(MpegReaderTest, ShortStreamsAreMpegAudioAndEmptyFilesAreRefused) {
    test::MakeMp3(dir / "src.mp3", {.rate = 44100, .channels = 2, .seconds = 1}, {.infoTag = false});
    const std::string mp3 = test::ReadFileBytes(dir / "src.mp3");
    const std::vector<test::Mp3Frame> frames = test::ParseMp3Frames(dir / "src.mp3");
    ASSERT_GT(frames.size(), 3u);
    mpg123_handle* probe = mpg123_new(nullptr, nullptr);
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"one frame", mp3.substr(0, frames[1].offset), ""},
        {"two frames", mp3.substr(0, frames[2].offset), ""},
        {"two frames after a tag", Id3v2Tag(100) + mp3.substr(0, frames[2].offset), ""},
        {"empty", "", "The file is empty."},
        {"a frame and a half", mp3.substr(0, frames[1].offset + 50), "Not an MP3 file: no MPEG audio frames found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("short.mp3", c.bytes);
        FileRecord record;
        EXPECT_EQ(ProbeFile(probe, dir / "short.mp3", record), c.message);
        std::string error;
        const auto source = SourceFile::OpenFrames(dir / "short.mp3", &error);
        if (*c.message == '\0') {
            EXPECT_EQ(record.invalid, 0);
            EXPECT_EQ(record.rate, 44100);
            EXPECT_GT(record.samples, 0);
            ASSERT_TRUE(source) << error;
            EXPECT_EQ(DecodeStream(source).size(), static_cast<std::size_t>(record.samples));
        } else {
            EXPECT_EQ(record.invalid, 1);
            EXPECT_FALSE(source);
            EXPECT_EQ(error, c.message);
        }
    }
    mpg123_delete(probe);
}

// Every decoder of a task reads the file opened at its start: a file renamed over the source
// is not read, and a file changed in place is an error that names it.
TEST_F(MpegReaderTest, SourceChangedDuringTheCut) {
    test::MakeMp3(dir / "a.mp3", {.waveform = test::Waveform::Music, .rate = 44100, .channels = 2, .seconds = 6});
    test::MakeMp3(dir / "b.mp3", {.waveform = test::Waveform::Sine, .rate = 44100, .channels = 2, .seconds = 9});
    const std::string a = test::ReadFileBytes(dir / "a.mp3");
    const std::vector<std::int32_t> whole = DecodeStream(OpenFrames(dir / "a.mp3"));
    ASSERT_GT(whole.size(), 5u * 44100 * 2);

    {
        SCOPED_TRACE("renamed over");
        dir.Write("src.mp3", a);
        const std::shared_ptr<SourceFile> source = OpenFrames(dir / "src.mp3");
        // Windows refuses to replace a file that is open (Wine says so too); the source is
        // then simply unchanged. Elsewhere the rename goes through and the old file is read.
        std::error_code renamed;
        std::filesystem::rename(dir / "b.mp3", dir / "src.mp3", renamed);
#ifndef _WIN32
        ASSERT_FALSE(renamed) << renamed.message();
#endif
        EXPECT_TRUE(DecodeStream(source) == whole);
        EXPECT_FALSE(source->Changed());
    }
    {
        SCOPED_TRACE("changed in place");
        dir.Write("src.mp3", a);
        const std::shared_ptr<SourceFile> source = OpenFrames(dir / "src.mp3");
        mpg123_handle* mh = mpg123_new(nullptr, nullptr);
        ConfigureDecoder(mh);
        ASSERT_EQ(OpenMpegStream(mh, source), MPG123_OK);
        std::vector<std::int32_t> block(44100);
        std::size_t done = 0;
        int result = MPG123_NEW_FORMAT;
        while (result == MPG123_NEW_FORMAT) result = mpg123_read(mh, block.data(), block.size() * 4, &done);
        ASSERT_EQ(result, MPG123_OK);
        {
            std::fstream out(dir / "src.mp3", std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(static_cast<std::streamoff>(a.size() / 2));
            out.write("changed", 7);
        }
        // A change within the file system's clock tick shows in the time when it is set.
        std::filesystem::last_write_time(dir / "src.mp3", std::filesystem::last_write_time(dir / "src.mp3") +
                                                              std::chrono::seconds(2));
        for (int turn = 0; turn < 1000 && result == MPG123_OK; ++turn)
            result = mpg123_read(mh, block.data(), block.size() * 4, &done);
        EXPECT_EQ(result, MPG123_ERR);
        EXPECT_TRUE(source->Changed());
        EXPECT_EQ(source->ReadFailure(mpg123_strerror(mh)),
                  "The file " + (dir / "src.mp3") + " was changed while it was being cut.");
        mpg123_close(mh);
        mpg123_delete(mh);
    }
}

// Whole runs over a source with a damaged stretch: sections at every job count, laid end to
// end, and each section cut alone, equal the one continuous pass sample for sample, and the
// damage adds no audio of its own.
class DamagedSourceRunTest : public test::EngineRunTest {
protected:
    void Plan(const std::string& source, const std::string& folder, std::uint64_t samples,
              std::int64_t lengthSeconds, std::int32_t onlySection) {
        StartOver(folder);
        test::AddPlannedTask(run, source, 44100, 2, samples, 0, lengthSeconds).m_nOnlySection = onlySection;
    }
    std::vector<std::int32_t> Section(const std::string& folder, int k) {
        const std::string path = dir / (folder + "/in  Section " + std::to_string(k) + ".mp3");
        return std::filesystem::exists(path) ? test::ReadRawSamples(path) : std::vector<std::int32_t>{};
    }
};

TEST_F(DamagedSourceRunTest, SectionsTileTheContinuousPassAndTheDamageAddsNothing) {
    if (!test::kReferenceTools) GTEST_SKIP() << "needs the lame tool (a source that uses the bit reservoir)";
    test::ScopedEncoderLibrary library("lame_enc_fake.so");
    const std::string clean = dir / "clean.mp3";
    test::EncodeWithLameTool(test::Synthesise({.waveform = test::Waveform::Music, .rate = 44100, .channels = 2,
                                               .seconds = 20}),
                             clean, "-b 128");
    const std::string bytes = test::ReadFileBytes(clean);
    const std::size_t at = bytes.size() * 4 / 10 + 333;
    dir.Write("in.mp3", bytes.substr(0, at) + RandomBytes(20000, 11) + bytes.substr(at));
    const std::string source = dir / "in.mp3";
    const std::uint64_t cleanSamples = test::DecodeS32(clean, 44100, 2).size();
    g_Settings.Length = 6;

    Plan(source, "ref", cleanSamples, 20, 0);  // one section of the whole file: no seek
    RunToEnd();
    const std::vector<std::int32_t> reference = Section("ref", 1);
    const std::vector<std::string> log = test::LogTexts(host);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& t) { return t.find("damaged data") != std::string::npos; }),
              1)
        << ::testing::PrintToString(log);

    // The split into one piece, which no planned length cuts short, is that same pass. The
    // damage gives no sound: the frames it broke are lost (one or two) and nothing takes
    // their place.
    g_Settings.Length = 30;
    Plan(source, "one", cleanSamples, 0, 0);
    RunToEnd();
    const std::vector<std::int32_t> one = Section("one", 1);
    EXPECT_LE(one.size(), cleanSamples);
    EXPECT_GE(one.size() + 2 * 1152 * 2, cleanSamples);
    EXPECT_TRUE(one == reference);
    // Nor a burst: no stretch of 1152 samples peaks well above the music (whose filtered peak
    // overshoots by less than a quarter). The frame after the damage draws on the bit
    // reservoir of the frame the damage broke: it is silenced, not decoded from other bytes.
    const std::vector<std::int32_t> music = test::DecodeS32(clean, 44100, 2);
    std::int64_t musicPeak = 0;
    for (const std::int32_t v : music) musicPeak = std::max<std::int64_t>(musicPeak, std::llabs(std::int64_t{v}));
    int loudFrames = 0;
    for (std::size_t from = 0; from < one.size(); from += 1152 * 2) {
        std::int64_t peak = 0;
        for (std::size_t i = from; i < std::min(from + 1152 * 2, one.size()); ++i)
            peak = std::max<std::int64_t>(peak, std::llabs(std::int64_t{one[i]}));
        loudFrames += peak > musicPeak * 5 / 4;
    }
    EXPECT_EQ(loudFrames, 0);
    g_Settings.Length = 6;

    for (int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        g_Settings.Jobs = jobs;
        const std::string folder = "jobs" + std::to_string(jobs);
        Plan(source, folder, cleanSamples, 0, 0);
        RunToEnd();
        std::vector<std::int32_t> all;
        for (int k = 1; k <= 4; ++k) {
            const std::vector<std::int32_t> s = Section(folder, k);
            all.insert(all.end(), s.begin(), s.end());
        }
        EXPECT_TRUE(Section(folder, 5).empty());
        ASSERT_EQ(all.size(), reference.size());
        EXPECT_TRUE(all == reference);
    }
    g_Settings.Jobs = 2;
    const std::vector<std::int32_t> second = Section("jobs2", 2);
    Plan(source, "alone", cleanSamples, 0, 2);
    RunToEnd();
    EXPECT_TRUE(Section("alone", 2) == second);
}

}  // namespace
}  // namespace snipwell
