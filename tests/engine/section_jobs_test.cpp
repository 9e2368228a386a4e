// Whole-file tasks cut as parallel section jobs: where a job starts, what the plan says, and
// that the sections equal the one continuous pass at every worker count.

#include "engine/section_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/encoder_stage.h"
#include "engine/engine_thread.h"
#include "engine/runner.h"
#include "engine_test_support.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "platform/file_system.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::TempDir;

CConversionTask PlanFor(int rate, int channels, std::uint64_t samples, std::int16_t lameChannel = 0,
                        std::int16_t freq = 0) {
    const TaskSourceInfo item{"/in/a.mp3", "a.mp3", rate, channels, samples};
    return BuildTask(item, lameChannel, freq, "/out/", 0, 0);
}

TEST(SectionJobStartTest, StartsOnTheDecoderCycleAndTheOutputGridAtLeastThePreRollBefore) {
    const struct {
        const char* name;
        int rate, channels;
        std::int16_t lameChannel, freq;
        std::uint64_t srcUnit;  // source frames between two starts that fall on the output grid
    } cases[] = {
        {"44.1 kHz stereo", 44100, 2, 0, 0, 1},
        {"48 -> 44.1 kHz", 48000, 2, 0, 0, 160},
        {"44.1 kHz stereo -> 22.05 kHz mono", 44100, 2, 1, 5, 2},
        {"44.1 -> 32 kHz", 44100, 1, 0, 7, 441},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CConversionTask task = PlanFor(c.rate, c.channels, 3600ull * c.rate * c.channels,
                                             c.lameChannel, c.freq);
        const std::uint64_t section = SectionBudget(task, 60);
        const std::uint64_t outChannels = static_cast<std::uint64_t>(task.m_nOutChannels);
        const JobStart first = JobStartAt(task, PlannedSectionSpan(task, 60, 1).start);
        EXPECT_EQ(first.sourceFrame, 0u);
        EXPECT_EQ(first.discard, 0u);
        for (std::uint32_t k : {2u, 3u, 17u, 60u}) {
            const JobStart s = JobStartAt(task, PlannedSectionSpan(task, 60, k).start);
            const std::uint64_t sectionStart = 60ull * c.rate * (k - 1);  // source frames
            EXPECT_EQ(s.sourceFrame % kDecoderCycle, 0u) << k;
            EXPECT_EQ(s.sourceFrame % c.srcUnit, 0u) << k;
            EXPECT_LE(s.sourceFrame + c.rate * kPreRollMs / 1000, sectionStart) << k;
            // The pre-roll's output, dropped, ends exactly where the section starts.
            const std::uint64_t outFrame = s.sourceFrame / c.srcUnit *
                                           (static_cast<std::uint64_t>(task.m_nOutRate) * c.srcUnit / c.rate);
            EXPECT_EQ(outFrame * outChannels + s.discard, section * (k - 1)) << k;
        }
    }
}

TEST(SectionPlanTest, CountAndTimes) {
    const struct {
        std::uint64_t seconds;
        std::int32_t length;
        std::uint32_t count;
        double lastStart, lastEnd;
    } cases[] = {
        {150, 60, 3, 120, 150},
        {120, 60, 2, 60, 120},  // an exact multiple makes no empty section
        {0, 60, 0, 0, 0},       // nothing planned (one job still reads whatever decodes)
        {59, 60, 1, 0, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const CConversionTask task = PlanFor(44100, 2, c.seconds * 88200);
        EXPECT_EQ(PlannedSectionCount(task, c.length), static_cast<int>(c.count));
        const SectionTimes t = PlannedSectionTimes(task, c.length, std::max(c.count, 1u));
        EXPECT_DOUBLE_EQ(t.start, c.lastStart);
        EXPECT_DOUBLE_EQ(t.end, c.lastEnd);
    }
    EXPECT_EQ(ResolveJobCount(3), 3);
    EXPECT_GE(ResolveJobCount(0), 1);
    EXPECT_EQ(ResolveJobCount(1000), kMaxJobs);
}

class SectionJobsRunTest : public test::EngineRunTest {
protected:
    void Plan(const std::string& source, const std::string& folder, std::uint32_t lengthSeconds = 0,
              std::int32_t onlySection = 0) {
        StartOver(folder);
        const test::Audio audio = test::DecodeMp3(source);
        CConversionTask& task = test::AddPlannedTask(run, source, audio.rate, audio.channels,
                                                     audio.samples.size(), 0,
                                                     static_cast<std::int32_t>(lengthSeconds));
        task.m_nOnlySection = onlySection;
    }

    std::string Section(const std::string& folder, const std::string& base, int n) {
        return dir / (folder + "/" + base + "  Section " + std::to_string(n) + ".mp3");
    }

    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// The raw stand-in encoder shows the samples themselves. The reference is the one continuous
// pass: a Cut Section task over the whole file (decoder, chain and encoder threads, no seek).
TEST_F(SectionJobsRunTest, SectionsEqualTheContinuousPass) {
    if (!test::kReferenceTools) GTEST_SKIP() << "needs the lame tool (sources that use the bit reservoir)";
    test::ScopedEncoderLibrary library("lame_enc_fake.so");
    const struct {
        const char* name;
        int rate, channels;
        std::int16_t lameChannel, freq;
        std::int32_t maxDifference;  // in 32-bit units
        const char* lameOptions = "-b 128";
    } cases[] = {
        {"44.1 kHz stereo", 44100, 2, 0, 0, 0},
        {"44.1 kHz mono", 44100, 1, 0, 0, 0},
        // MPEG-2 and 2.5 (one granule a frame): after a seek the decoder may round a little
        // differently for good, in some streams; measured never beyond 2^7.
        {"MPEG-2 22.05 kHz stereo", 22050, 2, 0, 0, 1 << 7},
        {"MPEG-2 22.05 kHz mono", 22050, 1, 0, 0, 1 << 7},
        {"MPEG-2 16 kHz mono", 16000, 1, 0, 0, 1 << 7},
        {"MPEG-2 16 kHz mono, 16 kbps", 16000, 1, 0, 0, 1 << 7, "-b 16"},
        {"MPEG-2.5 11.025 kHz mono", 11025, 1, 0, 0, 1 << 7},
        {"MPEG-2.5 8 kHz stereo", 8000, 2, 0, 0, 1 << 7},
        // libsox's rate effect works in FFT blocks placed from where its chain started.
        {"48 -> 44.1 kHz", 48000, 2, 0, 0, 1 << 11},
        {"44.1 kHz stereo -> 22.05 kHz mono", 44100, 2, 1, 5, 1 << 11},
    };
    g_Settings.Length = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("in") + std::to_string(c.rate) + "-" + std::to_string(c.channels) +
                                 "-" + std::to_string(c.freq) + "-" + std::string(c.lameOptions).substr(3);
        const std::string source = dir / (name + ".mp3");
        // The lame tool's file uses the bit reservoir, as a user's files do.
        test::EncodeWithLameTool(test::Synthesise({.waveform = test::Waveform::Music, .rate = c.rate,
                                                   .channels = c.channels, .seconds = 9}),
                                 source, c.lameOptions);
        g_Settings.LameChannel = c.lameChannel;
        g_Settings.Freq = c.freq;

        Plan(source, "ref-" + name, 9);
        RunToEndOk();
        const auto reference = test::ReadRawSamples(Section("ref-" + name, name, 1));

        g_Settings.Jobs = 3;
        Plan(source, "out-" + name);
        RunToEndOk();
        // What the stand-in stores for 2 of the reference's 9 seconds.
        const std::uint64_t perSection = reference.size() * 2 / 9;
        std::vector<std::int32_t> all;
        for (int n = 1; n <= 5; ++n) {
            const auto samples = test::ReadRawSamples(Section("out-" + name, name, n));
            if (n < 5) {
                EXPECT_EQ(samples.size(), perSection) << n;
            }
            all.insert(all.end(), samples.begin(), samples.end());
        }
        EXPECT_FALSE(std::filesystem::exists(Section("out-" + name, name, 6)));
        // The continuous pass stops after 9 s; the sections take the whole stream (at a low bit
        // rate the lame tool's MPEG-2 file decodes to a little more), which for a resampled
        // stream may be a frame or two more than planned.
        ASSERT_GE(all.size(), reference.size());
        const std::uint64_t stream = PlannedOutputSamples(run.m_arrTasks[0], test::DecodeMp3(source).samples.size());
        EXPECT_LE(std::llabs(static_cast<long long>(all.size()) - static_cast<long long>(stream)), 4);
        std::int64_t largest = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const std::int64_t d = std::llabs(static_cast<std::int64_t>(all[i]) - reference[i]);
            largest = std::max(largest, d);
            differing += d != 0;
        }
        EXPECT_LE(largest, c.maxDifference);
        std::printf("[ measured ] %s: largest difference %lld of 2^31 (2^%.1f), %zu of %zu samples differ\n",
                    c.name, static_cast<long long>(largest), largest ? std::log2(double(largest)) : -INFINITY,
                    differing, reference.size());
    }
}

// Through the real encoder: the files do not depend on the number of workers, one section cut
// alone is the same file, and decoded back the sections tile the source.
TEST_F(SectionJobsRunTest, SameFilesAtEveryJobCountAndForOneSectionAlone) {
    if (!test::kReferenceTools) GTEST_SKIP() << "needs the lame tool (a source that uses the bit reservoir)";
    const std::string source = dir / "in.mp3";
    test::EncodeWithLameTool(test::Synthesise({.waveform = test::Waveform::Music, .rate = 48000,
                                               .channels = 2, .seconds = 10.5}),
                             source, "-b 160");
    g_Settings.Length = 3;
    std::vector<std::string> first;
    for (int jobs : {1, 2, 3, 5}) {
        SCOPED_TRACE(jobs);
        g_Settings.Jobs = jobs;
        const std::string folder = "jobs" + std::to_string(jobs);
        Plan(source, folder);
        RunToEndOk();
        std::vector<std::string> files;
        std::int64_t frames = 0;
        for (int n = 1; n <= 4; ++n) {
            const std::string path = Section(folder, "in", n);
            files.push_back(Bytes(path));
            const test::Audio a = test::DecodeMp3(path);
            if (n < 4) {
                EXPECT_EQ(a.Frames(), 3 * 44100) << n;
            }
            frames += a.Frames();
        }
        EXPECT_FALSE(std::filesystem::exists(Section(folder, "in", 5)));
        EXPECT_EQ(frames * 2, static_cast<std::int64_t>(run.m_arrTasks[0].m_nOutSamples));
        if (first.empty()) first = files;
        EXPECT_TRUE(files == first);
    }
    for (int k : {1, 3, 4}) {
        SCOPED_TRACE(k);
        Plan(source, "alone", 0, k);
        RunToEndOk();
        EXPECT_TRUE(Bytes(Section("alone", "in", k)) == first[static_cast<std::size_t>(k - 1)]);
        EXPECT_EQ(run.m_nDoneSamples.load(), TaskOutputSamples(run.m_arrTasks[0]));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "alone"),
                            std::filesystem::directory_iterator{}),
              3);
}

// Pause holds every worker; the run goes on after it and ends as it would have.
TEST_F(SectionJobsRunTest, PauseHoldsEveryWorker) {
    test::ScopedEncoderLibrary library("lame_enc_fake.so");
    const std::string source = test::CachedToolMp3("tone-22050-1-60s.mp3", 22050, 1, 60.0);
    ASSERT_FALSE(source.empty());
    g_Settings.Length = 5;
    g_Settings.Jobs = 4;
    Plan(source, "out");
    StartRun(run);
    while (run.m_nDoneSamples.load() == 0 && !run.m_pRunnerThread.Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run.m_bPaused = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // each worker sees it
    const std::uint64_t held = run.m_nDoneSamples.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(run.m_nDoneSamples.load(), held);
    EXPECT_LT(held, run.m_nTotalSamples);
    run.m_bPaused = 0;
    ASSERT_TRUE(run.m_pRunnerThread.WaitFor(120'000));
    run.Close();
    EXPECT_EQ(run.m_nDoneSamples.load(), 60u * 22050);
    EXPECT_EQ(test::LogTexts(host).back(), "Cutting status: OK.");
}

// Cancel in the middle of a cut, on each path: the one-pass cut closes and keeps the section
// being written; a split keeps only its whole sections, removes those cut short and says
// which are which. No temporary file is left, and no file carries a name it should not.
TEST_F(SectionJobsRunTest, CancelLeavesWholeSectionsOnlyAndSaysWhich) {
    test::ScopedEncoderLibrary library("lame_enc_fake.so");
    // Four minutes: a run on a loaded machine cannot reach the end between the first audio
    // and the pause.
    const std::string source = test::CachedToolMp3("tone-22050-1-240s.mp3", 22050, 1, 240.0);
    ASSERT_FALSE(source.empty());
    constexpr const char* kBase = "tone-22050-1-240s";
    const struct {
        const char* name;
        std::int32_t jobs;
        std::uint32_t sectionSeconds;  // a Cut Section of this length from the start; 0: split
    } cases[] = {
        {"one pass", 1, 240},
        {"split, 1 job", 1, 0},
        {"split, 4 jobs", 4, 0},
    };
    g_Settings.Length = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_Settings.Jobs = c.jobs;
        const std::string folder = std::string("out-") + std::to_string(c.jobs) + "-" + std::to_string(c.sectionSeconds);
        Plan(source, folder, c.sectionSeconds);
        StartRun(run);
        // Paused once audio flows, the cut holds sections part-written; then cancelled. A
        // pause that caught the workers between two sections (a loaded machine may let a
        // section end before the pause is set) is let go for a moment and tried again.
        const std::uint64_t sectionSamples = (c.sectionSeconds != 0 ? c.sectionSeconds : 5) * 22050u;
        for (int attempt = 0; attempt < 50 && !run.m_pRunnerThread.Finished(); ++attempt) {
            while (run.m_nDoneSamples.load() == 0 && !run.m_pRunnerThread.Finished())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            run.m_bPaused = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (run.m_nDoneSamples.load() % sectionSamples != 0) break;
            run.m_bPaused = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt % 7 + 1));
        }
        run.Cancel();
        run.Close();
        run.m_bPaused = 0;

        const auto log = test::LogTexts(host);
        EXPECT_EQ(log.back(), "Cutting status: CANCELLED.") << ::testing::PrintToString(log);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / folder))
            names.push_back(e.path().filename().string());
        for (const std::string& name : names) EXPECT_FALSE(IsTemporaryFileName(name)) << name;
        if (c.sectionSeconds != 0) {
            // The one file, closed and kept with what it got.
            ASSERT_EQ(names, std::vector<std::string>{std::string(kBase) + "  Section 1.mp3"}) << ::testing::PrintToString(log);
            const auto samples = test::ReadRawSamples(Section(folder, kBase, 1));
            EXPECT_GT(samples.size(), 0u);
            EXPECT_LT(samples.size(), 240u * 22050);
            continue;
        }
        // Every file left is a whole section, and the log's account matches the folder.
        std::vector<std::uint32_t> whole;
        for (std::uint32_t k = 1; k <= 48; ++k) {
            if (!std::filesystem::exists(Section(folder, kBase, k))) continue;
            whole.push_back(k);
            EXPECT_EQ(test::ReadRawSamples(Section(folder, kBase, k)).size(), 5u * 22050) << k;
        }
        EXPECT_EQ(names.size(), whole.size());
        const auto summary = std::find_if(log.begin(), log.end(), [](const std::string& line) {
            return line.rfind("Stopped before the end of the split. Whole sections: ", 0) == 0;
        });
        ASSERT_NE(summary, log.end()) << ::testing::PrintToString(log);
        std::string wholeText;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const bool runOn = i > 0 && whole[i] == whole[i - 1] + 1;
            const bool runGoesOn = i + 1 < whole.size() && whole[i + 1] == whole[i] + 1;
            if (runOn && runGoesOn) continue;
            wholeText += (runOn ? "-" : (wholeText.empty() ? "" : ", ")) + std::to_string(whole[i]);
        }
        EXPECT_EQ(summary->find("Whole sections: " + (whole.empty() ? std::string("none") : wholeText) + "."), 
                  std::string("Stopped before the end of the split. ").size())
            << *summary;
        // The sections held part-written at the pause were removed, each named.
        std::size_t removed = 0;
        for (std::uint32_t k = 1; k <= 48; ++k) {
            const std::string line = std::string(kBase) + "  Section " + std::to_string(k) + ".mp3 was cut short and is removed.";
            if (std::find(log.begin(), log.end(), line) == log.end()) continue;
            ++removed;
            EXPECT_FALSE(std::filesystem::exists(Section(folder, kBase, k))) << k;
        }
        EXPECT_GE(removed, 1u) << *summary;
        EXPECT_NE(summary->find("Cut short and removed: "), std::string::npos) << *summary;
    }
}

// A source changed in place mid-split is an error said once, at every job count; what is left
// are whole sections only (a section the change cut short is removed, not kept as whole).
TEST_F(SectionJobsRunTest, SourceChangedInPlaceLeavesWholeSectionsAndSaysSoOnce) {
    test::ScopedEncoderLibrary library("lame_enc_fake.so");
    const std::string original = test::CachedToolMp3("tone-22050-1-60s.mp3", 22050, 1, 60.0);
    ASSERT_FALSE(original.empty());
    g_Settings.Length = 5;
    for (const std::int32_t jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        g_Settings.Jobs = jobs;
        const std::string base = "changed" + std::to_string(jobs);
        const std::string source = dir / (base + ".mp3");
        std::filesystem::copy_file(original, source);
        const std::string folder = "out-changed-" + std::to_string(jobs);
        Plan(source, folder);
        StartRun(run);
        while (run.m_nDoneSamples.load() == 0 && !run.m_pRunnerThread.Finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run.m_bPaused = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        {
            std::fstream out(source, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(static_cast<std::streamoff>(std::filesystem::file_size(source) / 2));
            out.write("changed", 7);
        }
        // A change within the file system's clock tick shows in the time when it is set.
        std::filesystem::last_write_time(source, std::filesystem::last_write_time(source) + std::chrono::seconds(2));
        run.m_bPaused = 0;
        ASSERT_TRUE(run.m_pRunnerThread.WaitFor(300'000));
        run.Close();

        const auto log = test::LogTexts(host);
        EXPECT_EQ(log.back(), "Cutting status: ERROR.") << ::testing::PrintToString(log);
        const std::string said = "The file " + source + " was changed while it was being cut.";
        EXPECT_EQ(std::count(log.begin(), log.end(), said), 1) << ::testing::PrintToString(log);
        std::size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir / folder)) {
            ++files;
            EXPECT_FALSE(IsTemporaryFileName(e.path().filename().string())) << e.path();
            EXPECT_EQ(test::ReadRawSamples(e.path().string()).size(), 5u * 22050) << e.path();
        }
        EXPECT_LT(files, 12u);
    }
}

// A worker thread the system refuses (a process limit) leaves the split to the workers that
// started, or to the runner's thread alone: every section is still cut, and the task is OK.
TEST_F(SectionJobsRunTest, AWorkerThatCannotStartLeavesTheWorkToTheOthers) {
    test::ScopedEncoderLibrary library("lame_enc_fake.so");
    const std::string source = test::CachedToolMp3("tone-22050-1-60s.mp3", 22050, 1, 60.0);
    ASSERT_FALSE(source.empty());
    constexpr const char* kBase = "tone-22050-1-60s";
    const struct {
        int failingStart;  // counted from the runner's own thread, the first started
        const char* note;
    } cases[] = {
        {2, "No worker thread could be started: the sections are cut one after the other."},
        {3, "Only 1 of 3 worker threads could be started: the sections are cut with 1."},
        {4, "Only 2 of 3 worker threads could be started: the sections are cut with 2."},
    };
    g_Settings.Length = 20;
    g_Settings.Jobs = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingStart);
        const std::string folder = "limit" + std::to_string(c.failingStart);
        Plan(source, folder);
        g_nFailThreadStartForTesting = c.failingStart;
        RunToEndOk();
        g_nFailThreadStartForTesting = 0;
        EXPECT_TRUE(test::HasLog(host, c.note, LOG_INFO)) << ::testing::PrintToString(test::LogTexts(host));
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(test::ReadRawSamples(Section(folder, kBase, n)).size(), 20u * 22050) << n;
    }
}

// Cancel stops every worker within a second; what is left are complete MP3s.
TEST_F(SectionJobsRunTest, CancelLeavesOnlyCompleteFiles) {
    if (!test::kReferenceTools) GTEST_SKIP() << "needs the lame and mp3val tools";
    const std::string source = dir / "long.mp3";
    test::EncodeWithLameTool(test::Synthesise({.waveform = test::Waveform::Music, .rate = 44100,
                                               .channels = 2, .seconds = 60}),
                             source, "-b 128");
    g_Settings.Length = 10;
    g_Settings.Jobs = 3;
    Plan(source, "out");
    StartRun(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto start = std::chrono::steady_clock::now();
    run.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    for (const auto& e : std::filesystem::directory_iterator(dir / "out")) {
        SCOPED_TRACE(e.path().string());
        EXPECT_EQ(test::Mp3valProblems(e.path().string()), "");
        const auto frames = test::ParseMp3Frames(e.path().string());
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(frames.front().infoTag);
    }
}

}  // namespace
}  // namespace snipwell
