#include "engine/decoder_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/headless_host.h"
#include "engine/mpeg_stream.h"
#include "engine_test_support.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::HasLog;
using test::TempDir;

class DecoderStageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_stereo = test::CachedToolMp3("tone-44100-2-3s.mp3", 44100, 2, 3.0);
        s_long = test::CachedToolMp3("tone-22050-1-60s.mp3", 22050, 1, 60.0);
    }

    void SetUp() override {
        ASSERT_FALSE(s_stereo.empty());
        ASSERT_FALSE(s_long.empty());
        ASSERT_TRUE(EnsureCutDecoder());
        g_pDecodedBuffer = &buffer;
        run.Open();
    }
    void TearDown() override {
        run.Close();
        g_pDecodedBuffer = nullptr;
    }

    CConversionTask Task(const std::string& path, std::int32_t rate, std::int32_t channels) {
        CConversionTask task;
        task.m_strSource = path;
        task.m_nSrcRate = rate;
        task.m_nSrcChannels = channels;
        return task;
    }

    // Decodes the task with a reader taking the samples out as they come (for sources longer
    // than the buffer).
    std::vector<std::int32_t> DecodeWithReader(CConversionTask& task, bool& ok) {
        std::atomic<bool> done{false};
        std::vector<std::int32_t> received;
        std::thread reader([&] {
            std::vector<std::int32_t> block(4096);
            while (!done || buffer.Available() > 0) {
                const std::uint32_t got = buffer.Read(block.data(), 4096);
                received.insert(received.end(), block.begin(), block.begin() + got);
                if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        ok = DecodeTask(run, task);
        done = true;
        reader.join();
        return received;
    }

    std::vector<std::int32_t> Drain() {
        std::vector<std::int32_t> out(buffer.Available());
        buffer.Read(out.data(), static_cast<std::uint32_t>(out.size()));
        return out;
    }

    static std::string s_stereo, s_long;
    SampleBuffer buffer{kSampleBufferSlots};
    HeadlessHost host;
    RunState run{host};
};

std::string DecoderStageTest::s_stereo, DecoderStageTest::s_long;

TEST_F(DecoderStageTest, WholeFileArrivesAtFullPrecisionToTheLastSample) {
    CConversionTask task = Task(s_stereo, 44100, 2);
    ASSERT_TRUE(DecodeTask(run, task));
    const auto decoded = Drain();
    const auto expected = test::DecodeS32(task.m_strSource, 44100, 2);
    ASSERT_EQ(decoded.size(), 3u * 44100 * 2);  // gapless: exactly what was encoded
    EXPECT_TRUE(decoded == expected);
    // Every bit of the library's samples is passed on: the low bits carry the quiet detail
    // (a mask keeping only the top 10 bits left noise at -59 dBFS).
    std::size_t withLowBits = 0;
    for (const std::int32_t s : decoded) withLowBits += (static_cast<std::uint32_t>(s) & 0x3FFFFFu) != 0;
    EXPECT_GT(withLowBits, decoded.size() * 9 / 10);
    EXPECT_TRUE(host.LogLines().empty());
}

TEST_F(DecoderStageTest, SectionStartsAtItsFrameAndEndsWithinOneBlock) {
    CConversionTask task = Task(s_stereo, 44100, 2);
    task.m_nStartSample = 88200;     // 1 s: frame 44100
    task.m_nSectionSamples = 44100;  // 0.5 s
    ASSERT_TRUE(DecodeTask(run, task));
    const auto decoded = Drain();
    const std::size_t block = 9216 / 4;
    ASSERT_GE(decoded.size(), 44100u);
    ASSERT_LT(decoded.size(), 44100u + block);
    const auto whole = test::DecodeS32(task.m_strSource, 44100, 2);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), whole.begin() + 88200));
}

// A section from the file's start is decoded as a pass from the start is, bit for bit: in
// some MPEG-2.5 streams a seek, even one to frame 0, leaves the decoder rounding differently
// (by up to 2^-24 of full scale) for the rest of the stream.
TEST_F(DecoderStageTest, SectionFromTheStartIsTheWholePassBitForBit) {
    if (!test::kReferenceTools) GTEST_SKIP() << "needs the lame tool";
    TempDir dir;
    const std::string source = dir / "mono11025.mp3";
    test::EncodeWithLameTool(
        test::Synthesise({.waveform = test::Waveform::Music, .rate = 11025, .channels = 1, .seconds = 4}), source,
        "-b 128");
    const auto whole = test::DecodeS32(source, 11025, 1);
    CConversionTask task = Task(source, 11025, 1);
    task.m_nSectionSamples = static_cast<std::int32_t>(whole.size());
    ASSERT_TRUE(DecodeTask(run, task));
    const auto decoded = Drain();
    ASSERT_EQ(decoded.size(), whole.size());
    EXPECT_TRUE(decoded == whole);
}

TEST_F(DecoderStageTest, WaitsForRoomWithoutLosingSamples) {
    // 60 s of mono at 22050 Hz is more than the buffer holds: the stage must wait for the
    // slow reader and still hand over every sample once.
    CConversionTask task = Task(s_long, 22050, 1);
    bool ok = false;
    const std::vector<std::int32_t> received = DecodeWithReader(task, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(received == test::DecodeS32(task.m_strSource, 22050, 1));
    EXPECT_EQ(received.size(), 60u * 22050);
}

TEST_F(DecoderStageTest, StopWhileWaitingForRoomEndsTheStage) {
    CConversionTask task = Task(s_long, 22050, 1);
    std::thread stopper([&] {
        while (buffer.FreeSpace() > 9216) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run.Stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(DecodeTask(run, task));  // a stop is not the decoder's failure
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(buffer.Available(), kSampleBufferSlots - 1 - buffer.FreeSpace());
}

TEST_F(DecoderStageTest, Failures) {
    TempDir dir;
    dir.Write("text.mp3", "hello, this is not an MP3 file\n");
    dir.Write("empty.mp3", "");
    // A PCM WAV file named .mp3: resynchronisation would find false frames in it.
    test::WriteWav(test::Synthesise({.waveform = test::Waveform::Music, .seconds = 5}), dir / "pcm.mp3");
    const struct {
        std::string path;
        std::int32_t rate;
        std::string text;
    } cases[] = {
        {s_stereo, 12345, "Invalid Format!"},
        {s_stereo, 0, "Invalid Format!"},
        {dir / "missing.mp3", 44100, "File Error: No such file or directory"},
        {dir / "text.mp3", 44100, "Not an MP3 file: no MPEG audio frames found."},
        {dir / "empty.mp3", 44100, "The file is empty."},
        {dir / "pcm.mp3", 44100, "Not an MP3 file: a WAVE file of audio format 0x0001."},
    };
    for (const auto& c : cases) {
        host.Clear();
        CConversionTask task;
        task.m_strSource = c.path;
        task.m_nSrcRate = c.rate;
        task.m_nSrcChannels = 2;
        EXPECT_FALSE(DecodeTask(run, task)) << c.path;
        // The library's text may carry its error code after it.
        const auto lines = host.LogLines();
        ASSERT_EQ(lines.size(), 1u) << c.path;
        EXPECT_EQ(lines[0].first.substr(0, c.text.size()), c.text);
        EXPECT_EQ(lines[0].second, LOG_ERROR);
        EXPECT_EQ(buffer.Available(), 0u);
    }
    // The handle serves the next task as if nothing had happened.
    CConversionTask task = Task(s_stereo, 44100, 2);
    EXPECT_TRUE(DecodeTask(run, task));
    EXPECT_EQ(buffer.Available(), 3u * 44100 * 2);
}

// A damaged stretch is skipped, not decoded: what comes out is the audio before it and after
// it, less the frame that the damage broke, and nothing in place of the damaged bytes.
TEST_F(DecoderStageTest, DamagedAndWrappedStreamsAreDecodedToTheirEnd) {
    std::ifstream in(s_long, std::ios::binary);
    const std::string mp3((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string damaged = mp3;
    std::uint32_t seed = 5;
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16384; ++i) {
        seed = seed * 1664525u + 1013904223u;
        damaged[i] = static_cast<char>(seed >> 24);
    }
    std::string junk(20000, '\0');
    for (char& c : junk) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    TempDir dir;
    dir.Write("damaged.mp3", damaged);
    dir.Write("junk-first.mp3", junk + mp3);
    const auto whole = test::DecodeS32(s_long, 22050, 1);
    ASSERT_EQ(whole.size(), 60u * 22050);
    for (const char* name : {"damaged.mp3", "junk-first.mp3"}) {
        SCOPED_TRACE(name);
        host.Clear();
        CConversionTask task = Task(dir / name, 22050, 1);
        bool ok = false;
        const auto decoded = DecodeWithReader(task, ok);
        EXPECT_TRUE(ok);
        if (std::string(name) == "damaged.mp3") {
            // About a second of 128 kbit/s is garbage: it is skipped, and said once. The
            // frames on either side of it decode as in the whole file (the one after it
            // lacks its bit reservoir: a frame of the lame tool's file is let off).
            const auto lines = host.LogLines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].first.rfind("Skipped 1", 0), 0u) << lines[0].first;
            EXPECT_NE(lines[0].first.find(" bytes of damaged data at 00:00:"), std::string::npos) << lines[0].first;
            EXPECT_EQ(lines[0].second, LOG_INFO);
            // 16 KiB replaced hold 39 frames of 576 samples; two more lost on its edges.
            EXPECT_GE(decoded.size() + 576 * 42, whole.size());
            EXPECT_LE(decoded.size(), whole.size());
            EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 29 * 22050, decoded.begin()));
            // After it, the same audio: the decoder's synthesis may run on another phase than
            // in the whole file, which changes only the lowest bits. (The stream is shorter
            // than its Info frame says, so the library leaves the encoder's padding at its
            // end: the two are lined up by their audio, not by their ends.)
            std::int64_t best = INT64_MAX;
            for (std::size_t lost = 0; lost <= 576 * 42; ++lost) {
                std::int64_t largest = 0;
                for (std::size_t i = 31 * 22050; i < 40 * 22050 && largest < best; ++i)
                    largest = std::max<std::int64_t>(largest, std::llabs(std::int64_t(decoded[i]) - whole[i + lost]));
                best = std::min(best, largest);
            }
            EXPECT_LT(best, 1 << 16);
        } else {
            EXPECT_TRUE(host.LogLines().empty());
            EXPECT_TRUE(decoded == whole);
        }
    }
}

TEST_F(DecoderStageTest, TruncatedFileDecodesWhatItCan) {
    std::ifstream in(s_stereo, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TempDir dir;
    dir.Write("cut.mp3", bytes.substr(0, bytes.size() * 4 / 10 + 77));  // ends inside a frame
    CConversionTask task = Task(s_stereo, 44100, 2);
    task.m_strSource = dir / "cut.mp3";
    ASSERT_TRUE(DecodeTask(run, task));
    const auto decoded = Drain();
    const auto whole = test::DecodeS32(s_stereo, 44100, 2);
    EXPECT_GT(decoded.size(), whole.size() * 3 / 10);
    EXPECT_LT(decoded.size(), whole.size() / 2);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end() - 2304, whole.begin()));
    // The broken last frame is left out and said.
    const auto lines = host.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].first.find("are no whole MPEG audio frame: skipped."), std::string::npos) << lines[0].first;
}

// The program reads sources through a buffer of its own; the library must see the same stream
// as through its own reader: the same frame index from a scan, and the same samples after
// seeks forward, back within the buffer, back past it, to the start and past the end.
TEST_F(DecoderStageTest, BufferedReaderDecodesAsTheLibrarysOwn) {
    auto open = [](bool buffered) {
        mpg123_handle* mh = mpg123_new(nullptr, nullptr);
        ConfigureDecoder(mh);
        mpg123_format_none(mh);
        mpg123_format(mh, 22050, 1, MPG123_ENC_SIGNED_32);
        EXPECT_EQ(buffered ? OpenMpegFile(mh, s_long) : mpg123_open(mh, s_long.c_str()), MPG123_OK);
        EXPECT_EQ(mpg123_scan(mh), MPG123_OK);
        return mh;
    };
    mpg123_handle* own = open(false);
    mpg123_handle* ours = open(true);
    EXPECT_EQ(mpg123_length(ours), mpg123_length(own));
    off_t *ownIndex = nullptr, *ourIndex = nullptr;
    off_t ownStep = 0, ourStep = 0;
    size_t ownFill = 0, ourFill = 0;
    ASSERT_EQ(mpg123_index(own, &ownIndex, &ownStep, &ownFill), MPG123_OK);
    ASSERT_EQ(mpg123_index(ours, &ourIndex, &ourStep, &ourFill), MPG123_OK);
    ASSERT_GT(ourFill, 100u);
    EXPECT_EQ(ourStep, ownStep);
    EXPECT_TRUE(std::vector<off_t>(ourIndex, ourIndex + ourFill) == std::vector<off_t>(ownIndex, ownIndex + ownFill));

    auto read = [](mpg123_handle* mh, std::size_t samples) {
        std::vector<std::int32_t> out(samples);
        std::size_t done = 0;
        mpg123_read(mh, out.data(), samples * sizeof(std::int32_t), &done);
        out.resize(done / sizeof(std::int32_t));
        return out;
    };
    // The file is several times the reader's 64 KiB buffer, so these seeks land both inside and
    // outside what it holds.
    for (const off_t at : {off_t(0), off_t(30 * 22050), off_t(29 * 22050), off_t(3 * 22050), off_t(55 * 22050),
                           off_t(59 * 22050 + 1000), off_t(61 * 22050), off_t(1152)}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(mpg123_seek(ours, at, SEEK_SET), mpg123_seek(own, at, SEEK_SET));
        const auto expected = read(own, 3000);
        EXPECT_TRUE(read(ours, 3000) == expected);
    }
    mpg123_close(own);
    mpg123_close(ours);
    mpg123_delete(own);
    mpg123_delete(ours);
}

}  // namespace
}  // namespace snipwell
