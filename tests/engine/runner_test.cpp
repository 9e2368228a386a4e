/*
 * Runs the runner end to end. AddTask plans tasks on a RunState, StartRun starts the runner
 * thread, and HeadlessHost records every log line, caption, timer, file name and message. Three
 * tone MP3s are made once per suite. Each test saves g_Settings, sets one-second sections, writes
 * into a temporary out folder and loads a fake encoder library. Section files are read back with
 * ReadRawSamples and compared with the decoder's own output. The cases cover pass-through,
 * conversion formats and effect chains, section sizes and names, the exact log, the start delay,
 * failures, keep-going runs and cancelling at random moments.
 */
#include "engine/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/decoder_stage.h"
#include "engine/processing_stage.h"
#include "engine_test_support.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/settled_count.h"
#include "test_support/temp_dir.h"

namespace snipwell {
namespace {

using test::ScopedEncoderLibrary;
using test::TempDir;
using Kind = HeadlessHost::Event::Kind;

// True when text is the format with two numbers, each written with two decimals.
bool MatchesTwoNumberLine(const std::string& text, const char* format) {
    // Both start negative so a partial parse fails the range check.
    double a = -1, b = -1;
    std::string pattern = format;
    // sscanf needs %lf to read doubles; reprinting with the real format then rejects texts without
    // exactly two decimals, so "Time elapsed 3.10 secs, speed 0.97x." passes but "3.1" would not.
    for (auto at = pattern.find("%.2f"); at != std::string::npos; at = pattern.find("%.2f"))
        pattern.replace(at, 4, "%lf");
    if (std::sscanf(text.c_str(), pattern.c_str(), &a, &b) != 2 || a < 0 || b < 0) return false;
    char again[256];
    std::snprintf(again, sizeof again, format, a, b);
    return text == again;
}
bool IsElapsedLine(const std::string& text) {
    return MatchesTwoNumberLine(text, "Time elapsed %.2f secs, speed %.2fx.");
}
bool IsTotalLine(const std::string& text) {
    return MatchesTwoNumberLine(text, "Total time elapsed %.2f secs, overall speed %.2fx.");
}

class RunnerTest : public ::testing::Test {
protected:
    // The arguments are sample rate, channel count and seconds; the files are made once for the
    // whole suite.
    static void SetUpTestSuite() {
        s_stereo = test::CachedToolMp3("tone-44100-2-3s.mp3", 44100, 2, 3.0);
        s_mono = test::CachedToolMp3("tone-22050-1-60s.mp3", 22050, 1, 60.0);
        s_48k = test::CachedToolMp3("tone-48000-2-2s.mp3", 48000, 2, 2.0);
    }

    void SetUp() override {
        // A suite setup cannot fail a test, so a missing fixture file is caught here instead.
        ASSERT_FALSE(s_stereo.empty() || s_mono.empty() || s_48k.empty());
        m_saved = g_Settings;
        // Length 1 gives one-second sections, so a 3 s stereo file at 44100 Hz yields 3 sections
        // of 88 200 samples.
        g_Settings.Length = 1;
        g_Settings.LameBits = 11;
        // The trailing slash matters: tasks build destinations as DesDir followed by a file name.
        g_Settings.DesDir = dir / "out/";
    }
    void TearDown() override {
        // The run is closed before the settings are restored, so no runner thread still reads
        // g_Settings.
        run.Close();
        g_Settings = m_saved;
    }

    // Plans a task as the cut commands do (whole file, or a section in whole seconds).
    CConversionTask& AddTask(const std::string& path, std::int32_t rate, std::int32_t channels,
                             bool process = true, std::uint32_t startSeconds = 0,
                             std::int32_t lengthSeconds = 0) {
        // The planned task is given the decoded sample count, so the run's total matches what
        // decoding will produce.
        CConversionTask& task =
            test::AddPlannedTask(run, path, rate, channels, test::DecodeS32(path, rate, channels).size(),
                                 startSeconds, lengthSeconds);
        task.m_bProcess = process ? 1 : 0;
        return task;
    }

    void RunToEnd() {
        StartRun(run);
        // A hung run fails after two minutes instead of blocking the suite.
        ASSERT_TRUE(run.m_pRunnerThread.WaitFor(120'000));
        run.Close();
    }

    std::string Out(const std::string& name) { return dir / ("out/" + name); }

    // The files of the output folder, sorted by name.
    std::vector<std::string> OutFiles() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / "out"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // True once WM_CUT_DONE reached the host, which failing runs never post.
    bool Done() {
        for (const auto& e : host.Events()) {
            if (e.kind == Kind::Message && e.message.id == WM_CUT_DONE) return true;
        }
        return false;
    }

    // The raw sections song  Section 1..n.mp3 concatenated, checking that every section but
    // the last holds exactly perSection samples.
    std::vector<std::int32_t> Sections(const std::string& base, std::uint64_t perSection) {
        std::vector<std::int32_t> all;
        // Stops at the first missing number; before each later section, the length so far must be
        // a whole multiple of perSection, so only the last may be short.
        for (int n = 1;; ++n) {
            const std::string path = Out(base + "  Section " + std::to_string(n) + ".mp3");
            if (!std::filesystem::exists(path)) break;
            if (n > 1) {
                EXPECT_EQ(all.size() % perSection, 0u) << "section " << n - 1;
            }
            const auto samples = test::ReadRawSamples(path);
            EXPECT_LE(samples.size(), perSection) << path;
            EXPECT_GT(samples.size(), 0u) << path;
            all.insert(all.end(), samples.begin(), samples.end());
        }
        return all;
    }

    static std::string s_stereo, s_mono, s_48k;
    TempDir dir;
    HeadlessHost host;
    RunState run{host};
    // Every test loads the fake encoder unless a case swaps in another library.
    ScopedEncoderLibrary library{"lame_enc_fake.so"};

private:
    Settings m_saved;
};

std::string RunnerTest::s_stereo, RunnerTest::s_mono, RunnerTest::s_48k;

TEST_F(RunnerTest, DecodedSamplesGoStraightToTheEncoder) {
    // Seven-second sections: the 3 s stereo file makes 1 section and the 60 s mono file makes 9.
    g_Settings.Length = 7;
    AddTask(s_stereo, 44100, 2, false);
    AddTask(s_mono, 22050, 1, false);  // more than the ring buffer holds
    RunToEnd();
    ASSERT_TRUE(Done()) << ::testing::PrintToString(test::LogTexts(host));

    const auto stereo = Sections("tone-44100-2-3s", 7 * 88200);
    EXPECT_TRUE(stereo == test::DecodeS32(s_stereo, 44100, 2));
    const auto mono = Sections("tone-22050-1-60s", 7 * 22050);
    EXPECT_EQ(mono.size(), 60u * 22050);  // 8 sections of 7 s and one of 4 s
    EXPECT_TRUE(mono == test::DecodeS32(s_mono, 22050, 1));
    // One stereo section plus nine mono sections; no file of the base name is written.
    EXPECT_EQ(OutFiles().size(), 1u + 9u);
    // Without processing, every decoded sample counts as done.
    EXPECT_EQ(run.m_nDoneSamples.load(), stereo.size() + mono.size());
}

TEST_F(RunnerTest, ProcessingConvertsToThePlannedFormat) {
    const struct {
        std::string* source;
        std::int32_t rate, channels;
        std::int16_t lameChannel, freq;
        std::int32_t outRate, outChannels;
    } cases[] = {
        {&s_stereo, 44100, 2, 0, 0, 44100, 2},  // filters only
        {&s_stereo, 44100, 2, 1, 5, 22050, 1},  // to mono at 22050 Hz
        {&s_48k, 48000, 2, 0, 0, 44100, 2},     // 48 kHz is planned at 44.1 kHz
        {&s_48k, 48000, 2, 1, 1, 8000, 1},      // 8 kHz mono: no low-pass
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.outRate) + "/" + std::to_string(c.outChannels));
        // Each case starts clean: no output files, no events, no open run, no tasks and a zero
        // total.
        std::filesystem::remove_all(dir.path() / "out");
        host.Clear();
        run.Close();
        run.m_arrTasks.clear();
        run.m_nTotalSamples = 0;
        g_Settings.LameChannel = c.lameChannel;
        g_Settings.Freq = c.freq;
        const CConversionTask task = AddTask(*c.source, c.rate, c.channels);
        // AddTask plans the output format from the settings, checked before the run starts.
        ASSERT_EQ(task.m_nOutRate, c.outRate);
        ASSERT_EQ(task.m_nOutChannels, c.outChannels);
        RunToEnd();
        ASSERT_TRUE(Done()) << ::testing::PrintToString(test::LogTexts(host));

        const std::string base = std::filesystem::path(*c.source).stem().string();
        const std::uint64_t perSection = static_cast<std::uint64_t>(c.outRate) * c.outChannels;
        const auto out = Sections(base, perSection);
        // The sox comparison needs the reference tools; without them only the size checks below
        // run.
        if (test::kReferenceTools) {
            const auto reference = test::SoxConvert(test::DecodeS32(*c.source, c.rate, c.channels),
                                                    c.rate, c.channels, c.outRate, c.outChannels);
            EXPECT_EQ(out.size(), reference.size());
            EXPECT_GT(test::Correlation(out, reference), 0.999);
        }
        // The output may differ from the planned count by at most one frame, outChannels samples.
        EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(task.m_nOutSamples),
                    static_cast<double>(c.outChannels));
        EXPECT_EQ(out.size() % static_cast<std::size_t>(c.outChannels), 0u);
    }
}

TEST_F(RunnerTest, ChainIsMadeOfTheEffectsTheFormatNeeds) {
    // ChainEffects is called directly here, so the effect library must be set up first.
    EnsureSoxReady();
    const struct {
        std::int32_t srcRate, srcChannels, outRate, outChannels;
        std::vector<std::string> effects;
    } cases[] = {
        {44100, 2, 44100, 2, {"input", "lowpass 10000", "highpass 100", "output"}},
        {48000, 2, 44100, 1,
         {"input", "channels 1", "rate 44100", "lowpass 10000", "highpass 100", "output"}},
        {22050, 1, 44100, 2,
         {"input", "channels 2", "rate 44100", "lowpass 10000", "highpass 100", "output"}},
        // A low-pass above half the rate is refused and the chain runs without it.
        {44100, 2, 16000, 2, {"input", "rate 16000", "highpass 100", "output"}},
        {8000, 1, 8000, 1, {"input", "highpass 100", "output"}},
    };
    for (const auto& c : cases) {
        CConversionTask task;
        task.m_nSrcRate = c.srcRate;
        task.m_nSrcChannels = c.srcChannels;
        task.m_nOutRate = c.outRate;
        task.m_nOutChannels = c.outChannels;
        // The chain depends only on the source and output rate and channel count set above.
        EXPECT_EQ(ChainEffects(task), c.effects) << c.srcRate << " -> " << c.outRate;
    }
}

TEST_F(RunnerTest, SectionTaskWritesExactlyThePlannedSamples) {
    // Starts at 1 s and lasts 1 s; both sources must give 88 200 samples, 1 s of 44.1 kHz stereo.
    AddTask(s_stereo, 44100, 2, true, 1, 1);
    AddTask(s_48k, 48000, 2, true, 1, 1);  // resampled to 44.1 kHz
    RunToEnd();
    ASSERT_TRUE(Done());
    EXPECT_EQ(test::ReadRawSamples(Out("tone-44100-2-3s  Section 1.mp3")).size(), 88200u);
    EXPECT_EQ(test::ReadRawSamples(Out("tone-48000-2-2s  Section 1.mp3")).size(), 88200u);
    EXPECT_EQ(OutFiles().size(), 2u);
    if (!test::kReferenceTools) return;  // the comparison below needs the sox tool
    // The section's audio is the source's from 1 s on (the filters' edge aside).
    auto whole = test::SoxConvert(test::DecodeS32(s_stereo, 44100, 2), 44100, 2, 44100, 2);
    // Drops the first 0.1 s, 8820 samples, of the source's second second, where the filters are
    // still settling; the section is trimmed the same way below.
    const std::vector<std::int32_t> second(whole.begin() + 88200 + 8820, whole.begin() + 176400);
    const auto section = test::ReadRawSamples(Out("tone-44100-2-3s  Section 1.mp3"));
    EXPECT_GT(test::Correlation(std::vector<std::int32_t>(section.begin() + 8820, section.end()), second),
              0.99);
}

TEST_F(RunnerTest, LogOfOneTask) {
    AddTask(s_stereo, 44100, 2);
    RunToEnd();
    const auto lines = host.LogLines();
    // One task logs five lines: dashes, start, source, elapsed time and status.
    ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(test::LogTexts(host));
    EXPECT_EQ(lines[0].first, std::string(99, '-'));
    EXPECT_EQ(lines[1].first, "Start a new cutting task.");
    EXPECT_EQ(lines[2].first, "Source:  " + s_stereo + ".");
    EXPECT_TRUE(IsElapsedLine(lines[3].first)) << lines[3].first;
    EXPECT_EQ(lines[4].first, "Cutting status: OK.");
    for (const auto& line : lines) EXPECT_EQ(line.second, LOG_INFO);

    // The whole conversation with the host, in order.
    const auto events = host.Events();
    EXPECT_EQ(events.front().kind, Kind::Timer);
    EXPECT_EQ(events.front().timerId, 1);
    EXPECT_EQ(events.front().periodMs, 1000u);
    EXPECT_EQ(test::Texts(host, Kind::Caption), std::vector<std::string>{"Cutting 1/1"});
    EXPECT_EQ(test::Texts(host, Kind::Source), std::vector<std::string>{s_stereo});
    const std::vector<std::string> destinations = {
        Out("tone-44100-2-3s.mp3"), Out("tone-44100-2-3s  Section 1.mp3"),
        Out("tone-44100-2-3s  Section 2.mp3"), Out("tone-44100-2-3s  Section 3.mp3")};
    // Sections are cut in parallel: they may start in any order after the task's base.
    auto shown = test::Texts(host, Kind::Destination);
    ASSERT_FALSE(shown.empty());
    // The base name comes first; the section names after it are sorted before comparing.
    std::sort(shown.begin() + 1, shown.end());
    EXPECT_EQ(shown, destinations);
    EXPECT_EQ(events.back().message.id, WM_CUT_DONE);
    int sent = 0;
    for (const auto& e : events) sent += e.kind == Kind::Message && e.sent;
    EXPECT_EQ(sent, 3);  // the last progress of each section
    // After its single task, the run's current task number reads 1.
    EXPECT_EQ(run.m_nCurrentTask.load(), 1);
}

// A window host gives its progress window half a second before the first task; a host
// without a window (the command line) asks for no wait, and the run starts at once.
TEST(RunnerStartTest, TheFirstTaskWaitsAsLongAsTheHostAsks) {
    // Reports no start delay; the plain HeadlessHost is expected to wait at least 500 ms.
    struct WindowlessHost : HeadlessHost {
        std::uint32_t StartDelayMs() const override { return 0; }
    };
    auto timeToTimer = [](HeadlessHost& host) {
        RunState run{host};
        run.Open();  // no tasks: the run starts its timer, then ends
        const auto start = std::chrono::steady_clock::now();
        StartRun(run);
        EXPECT_TRUE(run.m_pRunnerThread.WaitFor(10'000));
        EXPECT_TRUE(host.WaitForDone(10'000));
        run.Close();
        EXPECT_FALSE(host.Events().empty());
        return std::chrono::steady_clock::now() - start;
    };
    HeadlessHost window;
    WindowlessHost windowless;
    EXPECT_GE(timeToTimer(window), std::chrono::milliseconds(500));
    // The 400 ms bound leaves margin below the window host's 500 ms.
    EXPECT_LT(timeToTimer(windowless), std::chrono::milliseconds(400));
}

TEST_F(RunnerTest, LogOfThreeTasks) {
    AddTask(s_stereo, 44100, 2);
    AddTask(s_48k, 48000, 2);
    AddTask(s_stereo, 44100, 2, true, 0, 1);
    RunToEnd();
    const auto texts = test::LogTexts(host);
    // Five lines per task for three tasks, then dashes and the total line: 17.
    ASSERT_EQ(texts.size(), 17u) << ::testing::PrintToString(texts);
    const std::string dashes(99, '-');
    const std::string* sources[] = {&s_stereo, &s_48k, &s_stereo};
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(texts[5 * t + 0], dashes);
        EXPECT_EQ(texts[5 * t + 1], "Start a new cutting task.");
        EXPECT_EQ(texts[5 * t + 2], "Source:  " + *sources[t] + ".");
        EXPECT_TRUE(IsElapsedLine(texts[5 * t + 3])) << texts[5 * t + 3];
        EXPECT_EQ(texts[5 * t + 4], "Cutting status: OK.");
    }
    EXPECT_EQ(texts[15], dashes);
    EXPECT_TRUE(IsTotalLine(texts[16])) << texts[16];
    EXPECT_EQ(test::Texts(host, Kind::Caption),
              (std::vector<std::string>{"Cutting 1/3", "Cutting 2/3", "Cutting 3/3"}));
    EXPECT_EQ(host.Events().back().message.id, WM_CUT_DONE);
    // The third task's base existed as a section name only, so it keeps its name; the
    // second file of the same source gets a unique section name.
    EXPECT_TRUE(std::filesystem::exists(Out("tone-44100-2-3s  Section 1 (2).mp3")));
}

TEST_F(RunnerTest, EmptyRunPostsOnlyDone) {
    RunToEnd();
    EXPECT_TRUE(host.LogLines().empty());
    EXPECT_TRUE(Done());
    EXPECT_EQ(run.m_nDoneSamples.load(), 0u);
}

TEST_F(RunnerTest, ExistingDestinationBaseGivesUniqueSectionNames) {
    // An existing base file is left untouched and the new sections take the name with (2).
    dir.Write("out/tone-44100-2-3s.mp3", "an older cut");
    AddTask(s_stereo, 44100, 2);
    RunToEnd();
    ASSERT_TRUE(Done());
    EXPECT_EQ(dir.Read("out/tone-44100-2-3s.mp3"), "an older cut");
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{
                              "tone-44100-2-3s (2)  Section 1.mp3", "tone-44100-2-3s (2)  Section 2.mp3",
                              "tone-44100-2-3s (2)  Section 3.mp3", "tone-44100-2-3s.mp3"}));
}

// Failures: the texts after the "Source:" line (or instead of it), and nothing after them.
TEST_F(RunnerTest, FailuresStopTheRunWithTheirTexts) {
    // Sources that fail in different ways, and a file standing where a folder must be made.
    dir.Write("text.mp3", "not an MP3 at all\n");
    dir.Write("empty.mp3", "");
    dir.Write("blocker", "a file where a folder should be");
    struct Case {
        std::string name;
        std::string source;
        std::string desDir;
        std::string library;
        std::vector<std::pair<std::string, int>> tail;  // the last log lines
        std::vector<std::string> boxes;
    };
    // The folder case ends on its own message with no status line, and only the library cases show
    // a box.
    const Case cases[] = {
        {"missing source", dir / "gone.mp3", dir / "out/", "lame_enc_fake.so",
         {{"File Error: No such file or directory", LOG_ERROR}, {"Cutting status: ERROR.", LOG_ERROR}}, {}},
        {"not an MP3", dir / "text.mp3", dir / "out/", "lame_enc_fake.so",
         {{"Not an MP3 file: no MPEG audio frames found.", LOG_ERROR}, {"Cutting status: ERROR.", LOG_ERROR}}, {}},
        {"empty source", dir / "empty.mp3", dir / "out/", "lame_enc_fake.so",
         {{"The file is empty.", LOG_ERROR}, {"Cutting status: ERROR.", LOG_ERROR}}, {}},
        {"folder", s_stereo, dir / "blocker/sub/", "lame_enc_fake.so",
         {{"Fail to create folder " + (dir / "blocker/sub") + " !", LOG_ERROR}}, {}},
        {"no library", s_stereo, dir / "out/", "no_such_lame_enc.so",
         {{"Error loading lame_enc.dll", LOG_ERROR}, {"Cutting status: ERROR.", LOG_ERROR}},
         {"Error Loading Lame_enc.dll"}},
        {"no entry points", s_stereo, dir / "out/", "lame_enc_noentry.so",
         {{"Unable to get LAME interfaces", LOG_ERROR}, {"Cutting status: ERROR.", LOG_ERROR}},
         {"Unable to Get LAME Interfaces"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.Close();
        host.Clear();
        run.m_arrTasks.clear();
        // Replaces the fixture's library for this case only.
        ScopedEncoderLibrary library(c.library);
        g_Settings.DesDir = c.desDir;
        CConversionTask task;
        task.m_strSource = c.source;
        task.m_nSrcRate = task.m_nOutRate = 44100;
        task.m_nSrcChannels = task.m_nOutChannels = 2;
        task.m_strDest = c.desDir + "song.mp3";
        task.m_nOutSamples = 264'600;
        task.m_bProcess = 1;
        run.m_arrTasks.push_back(task);
        // The run stops at the first task's failure, so the caption never reaches 2/2.
        run.m_arrTasks.push_back(task);  // never started
        RunToEnd();
        const auto lines = host.LogLines();
        ASSERT_GE(lines.size(), c.tail.size());
        // Compares only the last lines; the lines before them are the usual start of a task.
        const std::vector<std::pair<std::string, int>> tail(lines.end() - static_cast<long>(c.tail.size()),
                                                            lines.end());
        EXPECT_EQ(tail, c.tail) << ::testing::PrintToString(test::LogTexts(host));
        EXPECT_EQ(test::Texts(host, Kind::Caption), std::vector<std::string>{"Cutting 1/2"});
        EXPECT_EQ(test::Texts(host, Kind::Box), c.boxes);
        EXPECT_FALSE(Done());
        EXPECT_FALSE(run.Running());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out/song  Section 1.mp3"));
}

TEST_F(RunnerTest, ARunThatKeepsGoingCutsTheTasksAfterAFailedOne) {
    dir.Write("blocker", "a file where a folder should be");
    AddTask(s_stereo, 44100, 2);
    // 264 600 samples is 3 s of 44.1 kHz stereo, but the file does not exist.
    test::AddPlannedTask(run, dir / "gone.mp3", 44100, 2, 264'600, 0, 0);  // fails when it starts
    CConversionTask& blocked = AddTask(s_stereo, 44100, 2);
    blocked.m_strDest = dir / "blocker/sub/song.mp3";  // its folder cannot be made
    CConversionTask& last = AddTask(s_48k, 48000, 2);
    last.m_strDest = Out("last.mp3");
    // With m_bKeepGoing the run records an outcome per task and goes on after a failure.
    run.m_bKeepGoing = true;
    RunToEnd();
    EXPECT_TRUE(Done());
    ASSERT_EQ(run.m_arrOutcomes.size(), 4u);
    const std::vector<std::pair<bool, std::string>> outcomes = {
        {true, ""},
        {false, "File Error: No such file or directory"},
        {false, "Fail to create folder " + (dir / "blocker/sub") + " !"},
        {true, ""},
    };
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.m_arrOutcomes[i].ok, outcomes[i].first);
        EXPECT_EQ(run.m_arrOutcomes[i].error, outcomes[i].second);
    }
    EXPECT_TRUE(std::filesystem::exists(Out("last  Section 1.mp3")));
    EXPECT_EQ(test::Texts(host, Kind::Caption).back(), "Cutting 4/4");
    // The failed tasks count as done: the overall share ends at 100 %.
    EXPECT_EQ(run.m_nDoneSamples.load(), run.m_nTotalSamples);

}

TEST_F(RunnerTest, CancelAtRandomMomentsIsBoundedAndLeavesNoThread) {
    // Measured after the first round: a sanitizer's own thread starts with the first thread.
    int threadsBefore = -1;
    std::mt19937 rng(7);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const int rounds = 8;
#else
    const int rounds = 25;
#endif
    for (int round = 0; round < rounds; ++round) {
        run.m_arrTasks.clear();
        run.m_nTotalSamples = 0;
        AddTask(s_mono, 22050, 1);
        AddTask(s_stereo, 44100, 2);
        // Rounds 4, 9, 14 and so on start paused, so Close must also end a paused run.
        run.m_bPaused = round % 5 == 4;  // sometimes while paused
        StartRun(run);
        // Fixed seed: the cancel moments fall between 0 and 900 ms into the run, the same on every
        // run.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 900)(rng)));
        const auto start = std::chrono::steady_clock::now();
        run.Close();
        const auto took = std::chrono::steady_clock::now() - start;
        // Close must end the run, paused or not, within one second.
        EXPECT_LT(took, std::chrono::milliseconds(1000)) << "round " << round;
        if (round == 0) threadsBefore = test::ThreadCount();
        // The settled thread count must not grow past the count after round 0, so each Close
        // leaves no thread behind.
        EXPECT_LE(test::SettledCount(test::ThreadCount, threadsBefore), threadsBefore) << "round " << round;
        // Close must also clear the global current-task pointer.
        EXPECT_EQ(g_pCurrentTask.load(), nullptr);
        std::filesystem::remove_all(dir.path() / "out");
        host.Clear();
    }
}

}  // namespace
}  // namespace snipwell
