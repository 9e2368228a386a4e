// Sections copied from the source's own frames: every section decodes (libmpg123, gapless) to
// exactly the whole source's samples over its range, and sections laid end to end give back
// the whole source.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy_sections.h"
#include "engine/engine_test_support.h"
#include "engine/frame_copy.h"
#include "engine/headless_host.h"
#include "engine/runner.h"
#include "engine/section_plan.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

using namespace snipwell;
using snipwell::test::TempDir;

namespace {

// ---- The arithmetic ---------------------------------------------------------------------

// For every start within a few frames, at every layout: the first sample's history is inside
// the copied frames, the delay and padding fit their 12 bits, and the decode starts on the
// parity of frames the whole file's decode has there.
TEST(PlanCopyRangeTest, HistoryCoveredDelayAndPaddingInTwelveBitsPhaseKept) {
    for (const FrameLayout layout : {FrameLayout{1152, 2, 32}, FrameLayout{576, 1, 17}}) {
        for (std::uint64_t begin = 0; begin < 20 * 1152; begin += 7) {
            for (const std::uint64_t length : {std::uint64_t{1}, std::uint64_t{1000}, std::uint64_t{44100}}) {
                const CopyRange r = PlanCopyRange(layout, begin, begin + length);
                SCOPED_TRACE(::testing::Message() << layout.samples << " " << begin << " " << length);
                ASSERT_LE(r.delay, kMaxInfoDelay);
                ASSERT_LE(r.padding, kMaxInfoDelay);
                ASSERT_GE(r.silent, 1u);
                const std::int64_t start =
                    static_cast<std::int64_t>(r.first) * layout.samples - std::int64_t{r.silent} * layout.samples;
                // The Info frame's arithmetic lands on the section: first sample and count.
                ASSERT_EQ(start + r.delay + kDecoderDelay, static_cast<std::int64_t>(begin));
                ASSERT_EQ(r.Frames() * layout.samples - r.delay - r.padding, length);
                const std::int64_t decoded =
                    start / std::int64_t{layout.samples} + std::int64_t(FirstDecodedFrame(layout, r.delay));
                ASSERT_EQ(((decoded % 2) + 2) % 2, 0);
                ASSERT_LE(FirstDecodedFrame(layout, r.delay), r.silent - 1);  // the reservoir's carrier
                // The granule before the earliest slot the first sample mixes in is copied.
                const std::uint64_t slot = begin / 32 > 15 ? begin / 32 - 15 : 0;
                const std::uint64_t granule = slot * 32 / 576;
                if (granule > 0) {
                    ASSERT_LE(r.first * layout.granules, granule - 1);
                }
                ASSERT_GE(r.last * layout.samples, begin + length);
            }
        }
    }
}

// The LAME extension's CRC as the lame tool computes it over its own Info frame.
TEST(InfoFrameTest, CrcMatchesTheLameToolsAndOurFrameParsesBack) {
    if (!test::kReferenceTools) GTEST_SKIP() << "needs the lame tool";
    TempDir dir;
    const std::string path = dir / "tagged.mp3";
    test::EncodeWithLameTool(test::Synthesise({.seconds = 1}), path, "-b 128");
    const std::string bytes = test::ReadFileBytes(path);
    const auto* frame = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t lame = 4 + 32 + 120;
    ASSERT_EQ(bytes.compare(lame, 4, "LAME"), 0);
    EXPECT_EQ(LameCrc16(frame, lame + 34), (frame[lame + 34] << 8) | frame[lame + 35]);

    InfoFrameData data;
    data.frames = 3;
    data.frameBytes = {417, 418, 417};
    data.delay = 1234;
    data.padding = 567;
    const std::vector<unsigned char> info = MakeInfoFrame(frame, data);
    ASSERT_TRUE(ParseMpegHeader(info.data()));
    EXPECT_TRUE(IsInfoFrame(info.data(), info.size(), *ParseMpegHeader(info.data())));
    EXPECT_EQ(LameCrc16(info.data(), lame + 34), (info[lame + 34] << 8) | info[lame + 35]);
    EXPECT_EQ((info[lame + 21] << 4) | (info[lame + 22] >> 4), 1234);
    EXPECT_EQ(((info[lame + 22] & 15) << 8) | info[lame + 23], 567);
}

// ---- Whole runs -------------------------------------------------------------------------

struct Source {
    const char* name;
    int rate;
    int channels;
    const char* lame;  // the lame tool's options
    bool junk;         // an ID3v2 tag and junk in front of the first frame
};

const Source kSources[] = {
    {"cbr32", 44100, 2, "-b 32 --resample 44.1", false},
    {"cbr128", 44100, 2, "-b 128", false},
    {"cbr320", 44100, 2, "-b 320", false},
    {"vbr", 44100, 2, "-V 2", false},
    {"mpeg2", 22050, 2, "-b 64", false},
    {"mpeg25", 11025, 2, "-b 24 --resample 11.025", false},
    {"plain_stereo", 44100, 2, "-b 128 -m s", false},
    {"mono", 44100, 1, "-b 96 -m m", false},
    {"no_lame_tag", 44100, 2, "-b 128 -t", false},
    {"junk_before", 32000, 2, "-b 96", true},
};

class CopySectionsTest : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        if (!test::kReferenceTools) GTEST_SKIP() << "needs the lame tool";
        m_saved = g_Settings;
        g_Settings = Settings{};
        g_Settings.CopyAudio = 1;
        g_Settings.Tags = 0;
        const Source& s = GetParam();
        m_source = dir / (std::string(s.name) + ".mp3");
        test::EncodeWithLameTool(
            test::Synthesise({.waveform = test::Waveform::Music, .rate = s.rate, .channels = s.channels, .seconds = 9}),
            m_source, s.lame);
        if (s.junk) {
            // An ID3v2 tag (10 bytes of header and a body of 20) and 700 bytes of junk.
            std::string bytes("ID3\x03\x00\x00\x00\x00\x00\x14", 10);
            bytes += std::string(20, '\0') + std::string(700, 'j') + test::ReadFileBytes(m_source);
            std::ofstream(m_source, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        }
        m_whole = test::DecodeS32(m_source, s.rate, s.channels);
        ASSERT_GT(m_whole.size(), 0u);
    }
    void TearDown() override {
        run.Close();
        g_Settings = m_saved;
    }

    void Run(std::uint64_t start, std::int64_t length, const std::string& folder) {
        run.m_arrTasks.clear();
        run.m_nTotalSamples = 0;
        host.Clear();
        g_Settings.DesDir = dir / (folder + "/");
        const Source& s = GetParam();
        const TaskSourceInfo item{m_source, GetParam().name + std::string(".mp3"), s.rate, s.channels, m_whole.size()};
        run.m_arrTasks.push_back(BuildTask(item, 0, 0, g_Settings.DesDir, start, length));
        run.m_nTotalSamples = run.m_arrTasks.back().m_nOutSamples;
        StartRun(run);
        ASSERT_TRUE(run.m_pRunnerThread.WaitFor(120'000));
        run.Close();
        ASSERT_EQ(test::LogTexts(host).back(), "Cutting status: OK.")
            << ::testing::PrintToString(test::LogTexts(host));
    }

    std::vector<std::int32_t> Decode(const std::string& folder, int n) {
        const Source& s = GetParam();
        return test::DecodeS32(dir / (folder + "/" + s.name + "  Section " + std::to_string(n) + ".mp3"), s.rate,
                               s.channels);
    }

    // The samples of the whole decode over [start, start + length).
    std::vector<std::int32_t> Whole(std::uint64_t start, std::uint64_t length) const {
        return {m_whole.begin() + static_cast<std::ptrdiff_t>(start),
                m_whole.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(start + length, m_whole.size()))};
    }

    // The index of the first sample where a and b differ, for the message.
    static std::string FirstDifference(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
        const auto n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                std::size_t count = 0;
                for (std::size_t j = i; j < n; ++j) count += a[j] != b[j];
                return "first difference at sample " + std::to_string(i) + " of " + std::to_string(n) + ", " +
                       std::to_string(count) + " differ";
            }
        }
        return a.size() == b.size() ? "equal" : "counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    }

    TempDir dir;
    HeadlessHost host;
    RunState run{host};
    std::string m_source;
    std::vector<std::int32_t> m_whole;

private:
    Settings m_saved;
};

TEST_P(CopySectionsTest, EachSectionDecodesToTheWholeSourcesSamplesAndTheyJoinToIt) {
    const Source& s = GetParam();
    const auto ch = static_cast<std::uint64_t>(s.channels);
    const std::uint64_t spf = s.rate >= 32000 ? 1152 : 576;
    // Cuts that fall inside a frame, and one on a frame boundary of the decoder's output
    // (the whole decode's first sample lies 529 + the source's delay into its first frame).
    const std::uint64_t offset = s.channels && std::string(s.lame).find("-t") == std::string::npos ? 576 + 529 : 0;
    const struct {
        std::uint64_t start;
        std::uint64_t length;
    } cuts[] = {
        {static_cast<std::uint64_t>(s.rate) * 3 + 7, static_cast<std::uint64_t>(s.rate) * 2 + 13},
        {spf * 40 - offset % spf, spf * 30},
        {1, 700},
    };
    int i = 0;
    for (const auto& cut : cuts) {
        const std::string folder = "cut" + std::to_string(i++);
        Run(cut.start * ch, static_cast<std::int64_t>(cut.length * ch), folder);
        const std::vector<std::int32_t> section = Decode(folder, 1);
        const std::vector<std::int32_t> expected = Whole(cut.start * ch, cut.length * ch);
        EXPECT_TRUE(section == expected) << folder << ": " << FirstDifference(section, expected);
    }

    // A whole-file split into 2 s sections: laid end to end, the whole source.
    g_Settings.Length = 2;
    Run(0, 0, "split");
    std::vector<std::int32_t> joined;
    for (int n = 1; n <= 5; ++n) {
        const std::vector<std::int32_t> part = Decode("split", n);
        const std::vector<std::int32_t> expected =
            Whole(static_cast<std::uint64_t>(n - 1) * 2 * s.rate * ch, 2ull * s.rate * ch);
        EXPECT_TRUE(part == expected) << "section " << n << ": " << FirstDifference(part, expected);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(joined == m_whole) << FirstDifference(joined, m_whole);
}

INSTANTIATE_TEST_SUITE_P(Sources, CopySectionsTest, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

class CopyRefusalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = g_Settings;
        g_Settings = Settings{};
        g_Settings.CopyAudio = 1;
        g_Settings.Tags = 0;
        g_Settings.Length = 3;
        g_Settings.DesDir = dir / "out/";
    }
    void TearDown() override {
        run.Close();
        g_Settings = m_saved;
    }
    void RunWhole(const std::string& path, int rate, int channels, std::uint64_t samples) {
        const TaskSourceInfo item{path, std::filesystem::path(path).filename().string(), rate, channels, samples};
        run.m_arrTasks.push_back(BuildTask(item, 0, 0, g_Settings.DesDir, 0, 0));
        run.m_nTotalSamples = run.m_arrTasks.back().m_nOutSamples;
        StartRun(run);
        ASSERT_TRUE(run.m_pRunnerThread.WaitFor(120'000));
        run.Close();
    }
    std::vector<std::string> Outputs() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(dir / "out"))
            for (const auto& e : std::filesystem::directory_iterator(dir / "out")) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir;
    HeadlessHost host;
    RunState run{host};

private:
    Settings m_saved;
};

// Damage in mid-file: the frames the scan found are copied, the skipped bytes are said, and
// every section decodes cleanly (no decoder complaint, mp3val content) to the samples the
// whole source's frames give.
TEST_F(CopyRefusalsTest, DamagedStretchIsLeftOutSaidAndEverySectionDecodes) {
    if (!test::kReferenceTools) GTEST_SKIP() << "needs the lame tool";
    const std::string clean = dir / "clean.mp3";
    test::EncodeWithLameTool(test::Synthesise({.seconds = 10}), clean, "-b 128");
    std::string bytes = test::ReadFileBytes(clean);
    for (std::size_t i = 0; i < 5000; ++i) bytes[bytes.size() / 2 + i] = static_cast<char>((i * 7919u) >> 3);
    const std::string damaged = dir / "damaged.mp3";
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    RunWhole(damaged, 44100, 2, 10 * 44100 * 2);
    const std::vector<std::string> logs = test::LogTexts(host);
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                            [](const std::string& l) { return l.rfind("Skipped ", 0) == 0; }))
        << ::testing::PrintToString(logs);
    EXPECT_EQ(logs.back(), "Cutting status: OK.") << ::testing::PrintToString(logs);
    const std::vector<std::string> sections = Outputs();
    ASSERT_EQ(sections.size(), 4u);
    std::uint64_t total = 0;
    for (const std::string& s : sections) {
        EXPECT_EQ(test::Mp3valProblems(s), "") << s;
        total += test::DecodeS32(s, 44100, 2).size();
    }
    EXPECT_EQ(total, run.m_nTotalSamples.load());
}

// Cancelled in the middle of a split, a copy says which sections are whole and which were not
// cut, as a split with section jobs does, and marks the run so that the window keeps that
// account on show: sections 1 and 2 are written, the run is held as section 3 begins.
TEST_F(CopyRefusalsTest, ACancelledSplitSaysWhichSectionsAreWhole) {
    const std::string path = dir / "talk.mp3";
    test::MakeMp3(path, {.rate = 44100, .channels = 2, .seconds = 15});
    std::atomic<bool> held{false};
    host.SetListener([&](const HeadlessHost::Event& e) {
        if (e.kind == HeadlessHost::Event::Destination && e.text.find("Section 3.mp3") != std::string::npos) {
            run.m_bPaused = 1;
            held = true;
        }
    });
    const TaskSourceInfo item{path, "talk.mp3", 44100, 2, 15 * 44100 * 2};
    run.m_arrTasks.push_back(BuildTask(item, 0, 0, g_Settings.DesDir, 0, 0));
    run.m_nTotalSamples = run.m_arrTasks.back().m_nOutSamples;
    StartRun(run);
    for (int i = 0; i < 20000 && !held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    run.Cancel();
    run.Close();
    run.m_bPaused = 0;
    host.SetListener(nullptr);

    const std::vector<std::string> logs = test::LogTexts(host);
    EXPECT_EQ(logs.back(), "Cutting status: CANCELLED.") << ::testing::PrintToString(logs);
    EXPECT_NE(std::find(logs.begin(), logs.end(),
                        "Stopped before the end of the split. Whole sections: 1-2. Not cut: 3-5."),
              logs.end())
        << ::testing::PrintToString(logs);
    EXPECT_TRUE(run.m_bStopReport.load());
    const std::filesystem::path out = dir / "out";  // the folder as the listing names it
    EXPECT_EQ(Outputs(), (std::vector<std::string>{(out / "talk  Section 1.mp3").string(),
                                                   (out / "talk  Section 2.mp3").string()}));
}

// Layer II has no place in a copy of Layer III frames: refused in words, nothing written.
TEST_F(CopyRefusalsTest, LayerTwoIsRefusedWithAReason) {
    if (!test::kReferenceTools) GTEST_SKIP() << "needs ffmpeg";
    const std::string path = dir / "layer2.mp3";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=4 -ac 2 -c:a mp2 -f mp2 '" +
                           path + "'").c_str()),
              0);
    RunWhole(path, 44100, 2, 4 * 44100 * 2);
    EXPECT_TRUE(test::HasLog(host,
                             "The source's audio cannot be copied: it is MPEG layer 2, and copying takes layer III "
                             "frames only. Cut it with re-encoding.",
                             LOG_ERROR))
        << ::testing::PrintToString(test::LogTexts(host));
    EXPECT_EQ(test::LogTexts(host).back(), "Cutting status: ERROR.");
    EXPECT_TRUE(Outputs().empty());
}

}  // namespace
