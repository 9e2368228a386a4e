// Whole-file splits at explicit section boundaries (a CutPlan): the arithmetic of the plan,
// and that the sections tile the stream exactly, the same at every worker count and for one
// section cut alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/runner.h"
#include "engine/section_plan.h"
#include "engine_test_support.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::TempDir;

CConversionTask WholeFile(int rate, int channels, std::uint64_t samples, std::int16_t freq = 0) {
    const TaskSourceInfo item{"/in/a.mp3", "a.mp3", rate, channels, samples};
    return BuildTask(item, 0, freq, "/out/", 0, 0);
}

TEST(CutPlanTest, PointsMakeATilingPlanOnWholeFrames) {
    // Stereo: odd points are rounded down to a frame; a point not above the one before goes.
    const CutPlan plan = CutPlanFromPoints({0, 1001, 1000, 5000, 9999}, 2);
    ASSERT_EQ(plan.sections.size(), 4u);
    const std::uint64_t starts[] = {0, 1000, 5000, 9998};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.sections[i].start, starts[i]);
        EXPECT_EQ(plan.sections[i].end, i + 1 < 4 ? starts[i + 1] : kToTheEnd);
    }
    EXPECT_EQ(CutPlanFromPoints({}, 1).sections.size(), 1u);
}

TEST(CutPlanTest, SpansCountsTimesAndLabelsFollowThePlan) {
    // 48 kHz stereo planned at 44.1 kHz: 10 s of source.
    CConversionTask task = WholeFile(48000, 2, 960'000);
    ASSERT_EQ(task.m_nOutRate, 44100);
    // Source frame 48000 x 44100 / 48000 = output frame 44100; frame 1 -> 0 (rounded down).
    EXPECT_EQ(OutputPosition(task, 96'000), 88'200u);
    EXPECT_EQ(OutputPosition(task, 3), 0u);
    EXPECT_EQ(OutputPosition(task, 2 * 100'001), 2u * 91'875u);  // 100001 x 0.91875 = 91875.9

    auto plan = std::make_shared<CutPlan>(CutPlanFromPoints({2 * 60'000, 2 * 300'000}, 2));
    plan->sections[1].title = "Second";
    plan->sections[1].performer = "Someone";
    plan->sections[2].end = 2 * 450'000;  // the end trimmed: the last 0.625 s is in no section
    task.m_pCutPlan = plan;
    EXPECT_EQ(PlannedSectionCount(task, 1), 3);
    const SectionSpan second = PlannedSectionSpan(task, 1, 2);
    EXPECT_EQ(second.start, 2u * 55'125u);
    EXPECT_EQ(second.samples, 2u * (275'625u - 55'125u));
    const SectionSpan third = PlannedSectionSpan(task, 1, 3);
    EXPECT_EQ(third.start + third.samples, 2u * 413'437u);
    EXPECT_EQ(PlannedSectionSpan(task, 1, 4).samples, 0u);  // beyond the plan: nothing
    const SectionTimes t = PlannedSectionTimes(task, 1, 2);
    EXPECT_DOUBLE_EQ(t.start, 1.25);
    EXPECT_DOUBLE_EQ(t.end, 6.25);
    // The sections hold the stream less the trimmed end.
    EXPECT_EQ(TaskOutputSamples(task), 2u * 413'437u);
    task.m_nOnlySection = 2;
    EXPECT_EQ(TaskOutputSamples(task), second.samples);
    const SectionLabel label = LabelSection(task, 2, 1);
    EXPECT_EQ(label.count, 3);
    EXPECT_EQ(label.title, "Second");
    EXPECT_EQ(label.performer, "Someone");
    EXPECT_EQ(LabelSection(task, 1, 1).title, "");
    // A job for a boundary off the whole seconds starts on the grid and drops up to it.
    const JobStart start = JobStartAt(task, second.start);
    EXPECT_EQ(start.sourceFrame % 4608, 0u);
    EXPECT_EQ(start.sourceFrame % 160, 0u);
    EXPECT_EQ(start.sourceFrame / 160 * 147 * 2 + start.discard, second.start);
}

class CutPlanRunTest : public test::EngineRunTest {
protected:
    CConversionTask& Plan(const std::string& source, const std::string& folder, std::int64_t lengthSeconds = 0) {
        StartOver(folder);
        const test::Audio audio = test::DecodeMp3(source);
        return test::AddPlannedTask(run, source, audio.rate, audio.channels, audio.samples.size(), 0, lengthSeconds);
    }

    std::string Section(const std::string& folder, int n) {
        return dir / (folder + "/in  Section " + std::to_string(n) + ".mp3");
    }
};

// Boundaries anywhere (not on whole seconds, not on the resampler's grid), resampled output:
// the raw stand-in encoder shows every sample, so the sections must hold exactly their spans,
// add up to the stream, equal the continuous pass, and not depend on Jobs or on being cut
// alone.
TEST_F(CutPlanRunTest, SectionsTileTheStreamAtEveryJobCountAndAlone) {
    test::ScopedEncoderLibrary library("lame_enc_fake.so");
    const std::string source = dir / "in.mp3";
    test::MakeMp3(source, {.waveform = test::Waveform::Music, .rate = 48000, .channels = 2, .seconds = 8});
    // Points in source samples (stereo): 1.2345 s, 2.5 s + 1 frame, 6.0001 s.
    const auto plan = std::make_shared<const CutPlan>(CutPlanFromPoints({2 * 59'256, 2 * 120'001, 2 * 288'005}, 2));

    Plan(source, "ref", 8);  // the continuous pass: a Cut Section over the whole file
    RunToEndOk();
    const auto reference = test::ReadRawSamples(dir / "ref/in  Section 1.mp3");

    std::vector<std::string> first;
    for (int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        g_Settings.Jobs = jobs;
        const std::string folder = "jobs" + std::to_string(jobs);
        Plan(source, folder).m_pCutPlan = plan;
        RunToEndOk();
        const CConversionTask& task = run.m_arrTasks[0];
        std::vector<std::string> files;
        std::vector<std::int32_t> all;
        for (int n = 1; n <= 4; ++n) {
            files.push_back(test::ReadFileBytes(Section(folder, n)));
            const auto samples = test::ReadRawSamples(Section(folder, n));
            const SectionSpan span = PlannedSectionSpan(task, g_Settings.Length, static_cast<std::uint32_t>(n));
            EXPECT_EQ(all.size(), span.start) << n;
            if (n < 4) {
                EXPECT_EQ(samples.size(), span.samples) << n;
            }
            all.insert(all.end(), samples.begin(), samples.end());
        }
        EXPECT_FALSE(std::filesystem::exists(Section(folder, 5)));
        // The last section takes what the chain gives: a resampled stream may be a frame or
        // two longer than planned.
        ASSERT_GE(all.size(), task.m_nOutSamples);
        EXPECT_LE(all.size() - task.m_nOutSamples, 4u);
        ASSERT_GE(all.size(), reference.size());
        std::int64_t largest = 0;
        for (std::size_t i = 0; i < reference.size(); ++i)
            largest = std::max<std::int64_t>(largest, std::llabs(std::int64_t(all[i]) - reference[i]));
        EXPECT_LE(largest, 1 << 11);  // libsox's rate effect places its FFT blocks per chain
        if (first.empty()) first = files;
        EXPECT_TRUE(files == first);
    }
    for (int k : {2, 4}) {
        SCOPED_TRACE(k);
        CConversionTask& task = Plan(source, "alone");
        task.m_pCutPlan = plan;
        task.m_nOnlySection = k;
        RunToEndOk();
        EXPECT_TRUE(test::ReadFileBytes(Section("alone", k)) == first[static_cast<std::size_t>(k - 1)]);
        EXPECT_EQ(run.m_nDoneSamples.load(), TaskOutputSamples(run.m_arrTasks[0]));
    }
}

}  // namespace
}  // namespace snipwell
