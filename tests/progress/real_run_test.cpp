// The progress window hosting real runs of the engine over MP3 files made for the test.
// Screenshots of a run just after a pause and of the finished window go to the build tree's
// screenshots folder (progress_after_pause.png, progress_finished.png).
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>

#include <filesystem>
#include <random>

#include "progress/progress_test_support.h"
#include "settings/settings.h"
#include "test_support/mp3_fixture.h"
#include "test_support/settled_count.h"
#include "test_support/temp_dir.h"

#ifndef SNIPWELL_SCREENSHOT_DIR
#define SNIPWELL_SCREENSHOT_DIR "screenshots"
#endif

namespace snipwell::test {
namespace {

// Fixture that runs the real cutting engine in a progress window. It points the global settings'
// destination at an out/ folder inside a temporary directory and restores the caller's settings
// afterwards.
class RealRunTest : public ProgressWindowTest {
protected:
    void SetUp() override {
        ProgressWindowTest::SetUp();
        // The global settings are copied before they are reset to defaults, so TearDown can put
        // back whatever the process had before.
        m_saved = g_Settings;
        g_Settings = Settings{};
        g_Settings.DesDir = dir / "out/";
    }
    void TearDown() override {
        // Settings are restored before the base class tears down, in the reverse order of SetUp.
        g_Settings = m_saved;
        ProgressWindowTest::TearDown();
    }

    // An MP3 of music-like sound, made once per test.
    std::string Source(const std::string& name, double seconds, int rate = 44100, int channels = 2) {
        const std::string path = dir / name;
        MakeMp3(path, {.waveform = Waveform::Music, .rate = rate, .channels = channels,
                       .seconds = seconds});
        return path;
    }

    // The task the cut commands would make for the whole file.
    static CConversionTask WholeFile(const std::string& path) {
        // The source is decoded to learn its real rate, channel count and sample count, so the
        // task matches what the file holds.
        const Audio audio = DecodeMp3(path);
        const TaskSourceInfo item{path, std::filesystem::path(path).filename().string(),
                                  audio.rate, audio.channels, audio.samples.size()};
        return BuildTask(item, g_Settings.LameChannel, g_Settings.Freq, g_Settings.DesDir, 0, 0);
    }

    std::unique_ptr<CConvProg> Cut(const std::vector<std::string>& sources) {
        auto dlg = std::make_unique<CConvProg>();
        // Every task is queued before show(), so the run starts with the whole list in place.
        for (const std::string& source : sources) dlg->AddTask(WholeFile(source));
        dlg->show();
        return dlg;
    }

    static bool Finished(const CConvProg& dlg) {
        // The window title is the only signal used to tell that the run has ended.
        return dlg.windowTitle() == QStringLiteral("Finished Cutting");
    }

    static void SaveScreenshot(QWidget& window, const std::string& name) {
        const std::filesystem::path folder(SNIPWELL_SCREENSHOT_DIR);
        std::filesystem::create_directories(folder);
        const std::string path = (folder / name).string();
        // EXPECT rather than ASSERT: a failed save is reported, but the test's remaining checks
        // still run.
        EXPECT_TRUE(window.grab().save(QString::fromStdString(path)));
        std::printf("Screenshot: %s\n", path.c_str());
    }

    TempDir dir;

private:
    Settings m_saved;
};

TEST_F(RealRunTest, TwoFilesEndInTheFinishedStateWithTheRunnersLogLines) {
    const std::string first = Source("first.mp3", 4.0);
    const std::string second = Source("second.mp3", 3.0, 22050, 1);
    auto dlg = Cut({first, second});

    // Waits up to 120000 ms; on a timeout the current title is printed to show where the run
    // stopped.
    ASSERT_TRUE(WaitUntil([&] { return Finished(*dlg); }, 120000)) << dlg->windowTitle().toStdString();
    // Events are pumped briefly so the last updates are drawn before the window is grabbed.
    Pump(20);
    SaveScreenshot(*dlg, "progress_finished.png");

    const std::string dash(99, '-');
    const QRegularExpression elapsed(QStringLiteral("^Time elapsed \\d+\\.\\d\\d secs, speed \\d+\\.\\d\\dx\\.$"));
    const QRegularExpression total(
        QStringLiteral("^Total time elapsed \\d+\\.\\d\\d secs, overall speed \\d+\\.\\d\\dx\\.$"));
    const std::vector<std::string> log = LogTexts(dlg.get());
    // Each file gives five lines (dash, start, source, elapsed, status), so two files give 0–9.
    // Then 10 is the closing dash, 11 the total and 12 the final message, making 13.
    ASSERT_EQ(log.size(), 13u);
    EXPECT_EQ(log[0], dash);
    EXPECT_EQ(log[1], "Start a new cutting task.");
    EXPECT_EQ(log[2], "Source:  " + first + ".");
    EXPECT_TRUE(elapsed.match(QString::fromStdString(log[3])).hasMatch()) << log[3];
    EXPECT_EQ(log[4], "Cutting status: OK.");
    EXPECT_EQ(log[5], dash);
    EXPECT_EQ(log[7], "Source:  " + second + ".");
    EXPECT_EQ(log[9], "Cutting status: OK.");
    EXPECT_EQ(log[10], dash);
    EXPECT_TRUE(total.match(QString::fromStdString(log[11])).hasMatch()) << log[11];
    EXPECT_EQ(log[12], "Finished cutting, all done.");
    for (const std::string& row : LogRows(dlg.get())) EXPECT_EQ(row.back(), '0') << row;
    // The finished window shows the run's own figures, the ones the log gives.
    const auto loggedSpeed = [](const std::string& line) {
        // The speed is the last word of the line, e.g. "1.25x."; stod reads "1.25" and stops at
        // the 'x'.
        return std::stod(line.substr(line.rfind(' ') + 1));
    };
    // A shown value such as " 1.25x" is trimmed, and chopped(1) drops the 'x' before it is
    // converted.
    const auto shownSpeed = [&](int id) { return Text(dlg.get(), id).trimmed().chopped(1).toDouble(); };
    // log[8] is the elapsed line of the second, last file, whose figures the window still shows at
    // the end. The 0.011 margin allows for rounding in two-decimal figures.
    EXPECT_NEAR(shownSpeed(IDC_CURRENT_SPEED), loggedSpeed(log[8]), 0.011) << log[8];
    EXPECT_NEAR(shownSpeed(IDC_OVERALL_SPEED), loggedSpeed(log[11]), 0.011) << log[11];
    EXPECT_GT(shownSpeed(IDC_OVERALL_SPEED), 0.0);

    // Both sources are shorter than a 60 s section, so each yields only "Section 1"; note the two
    // spaces before "Section".
    const std::string out1 = dir / "out/first  Section 1.mp3";
    const std::string out2 = dir / "out/second  Section 1.mp3";
    EXPECT_NEAR(DecodeMp3(out1).Seconds(), 4.0, 0.05);
    EXPECT_NEAR(DecodeMp3(out2).Seconds(), 3.0, 0.05);
    EXPECT_EQ(Text(dlg.get(), IDC_SOURCE).toStdString(), second);
    EXPECT_EQ(Text(dlg.get(), IDC_DESTINATION).toStdString(), out2);
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_PERCENT), QStringLiteral("100.00%"));
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Open Dir"));
    EXPECT_EQ(Text(dlg.get(), IDCANCEL), QStringLiteral("Finish"));
    // The taskbar must start in the normal state and end at 100, and it must never enter the error
    // state.
    EXPECT_EQ(taskbar.calls.front(), RecordingTaskbar::State(TaskbarState::Normal));
    EXPECT_EQ(taskbar.calls.back(), RecordingTaskbar::Value(100));
    for (const auto& call : taskbar.calls) EXPECT_NE(call, RecordingTaskbar::State(TaskbarState::Error));

    // Once the run has finished, the pause button opens the destination folder; the test records
    // that request in openedFolders.
    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_EQ(openedFolders, (std::vector<QString>{QString::fromStdString(dir / "out/")}));
    Button(dlg.get(), IDCANCEL)->click();
    EXPECT_FALSE(dlg->isVisible());
    // Closing the finished window clears the global progress pointer.
    EXPECT_EQ(g_pProgress.load(), nullptr);
}

TEST_F(RealRunTest, PauseHoldsTheEncoderAndTheSameFileGoesOnAfterResume) {
    const std::string source = Source("long.mp3", 150.0, 48000, 2);  // resampled: the slower road
    auto dlg = Cut({source});
    RunState& run = dlg->Run();
    // 48000 * 2 * 5 = 480000 samples, five seconds of two-channel 48 kHz audio, so the run is well
    // under way but not near its end.
    ASSERT_TRUE(WaitUntil([&] { return run.m_nDoneSamples.load() > 48000 * 2 * 5; }, 60000));
    ASSERT_FALSE(Finished(*dlg));

    // The list is cleared so that, at the end of the test, its first two entries are the pause and
    // the resume.
    taskbar.calls.clear();
    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Resume"));
    // Events are pumped so the chunk under way can end; only then are the held values read.
    Pump(250);  // the chunk under way ends
    const std::uint64_t held = run.m_nDoneSamples.load();
    const QString file = Text(dlg.get(), IDC_DESTINATION);
    const QString percent = Text(dlg.get(), IDC_CURRENT_PERCENT);
    // Over the following 700 ms the sample count, the percentage and the destination must not
    // move.
    Pump(700);
    EXPECT_EQ(run.m_nDoneSamples.load(), held);
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_PERCENT), percent);
    EXPECT_EQ(Text(dlg.get(), IDC_DESTINATION), file);
    // Not whole yet: the section does not carry its name.
    EXPECT_FALSE(std::filesystem::exists(file.toStdString()));

    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Pause"));
    // After resume, the count must rise past the held value within 10 s.
    ASSERT_TRUE(WaitUntil([&] { return run.m_nDoneSamples.load() > held; }, 10000));
    EXPECT_EQ(Text(dlg.get(), IDC_DESTINATION), file);  // the same section goes on
    // In the middle of the run, once the times have been shown.
    WaitUntil([&] {
        return Text(dlg.get(), IDC_CURRENT_ETA) != QStringLiteral("00:00:00") || Finished(*dlg);
    });
    if (!Finished(*dlg)) SaveScreenshot(*dlg, "progress_after_pause.png");
    ASSERT_TRUE(WaitUntil([&] { return Finished(*dlg); }, 120000));
    EXPECT_TRUE(std::filesystem::exists(file.toStdString()));
    EXPECT_EQ(taskbar.calls[0], RecordingTaskbar::State(TaskbarState::Paused));
    EXPECT_EQ(taskbar.calls[1], RecordingTaskbar::State(TaskbarState::Normal));
    // 150 s in sections of 60 s.
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(std::filesystem::exists(dir / ("out/long  Section " + std::to_string(n) + ".mp3")));
}

TEST_F(RealRunTest, CancelAtRandomMomentsNeverHangsAndLeavesNoThread) {
    const std::string a = Source("a.mp3", 40.0);
    const std::string b = Source("b.mp3", 20.0, 32000, 1);
    // Set once, so every round's cancel meets the same answer.
    answer = kAnswerYes;
    const int threadsBefore = ThreadCount();
    // A fixed seed makes the cancel moments the same on every run of the test.
    std::mt19937 random(11);
    for (int round = 0; round < 12; ++round) {
        auto dlg = Cut({a, b});
        // Before the runner's first task, during the decoder's start, while encoding.
        Pump(std::uniform_int_distribution<int>(0, 1200)(random));
        // Read before the click: a window that has already finished is only closed by it, not
        // cancelled.
        const bool finishedFirst = Finished(*dlg);
        const auto start = std::chrono::steady_clock::now();
        Button(dlg.get(), IDCANCEL)->click();
        const auto took = std::chrono::steady_clock::now() - start;
        // The cancel click must return within 3 s in every round, and the runner thread must have
        // finished by then.
        EXPECT_LT(took, std::chrono::milliseconds(3000)) << "round " << round;
        EXPECT_TRUE(dlg->Run().m_pRunnerThread.Finished()) << "round " << round;
        // If the window is still visible, the cancel has ended in the cancelled state and needs a
        // second click to close. If it is hidden without having finished, it must have closed
        // while aborting.
        if (!finishedFirst && dlg->isVisible()) {
            // The split said which sections are whole: the window stays to show it.
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Cutting Cancelled")) << "round " << round;
            EXPECT_TRUE(dlg->Run().m_bStopReport.load()) << "round " << round;
            Button(dlg.get(), IDCANCEL)->click();
        } else if (!finishedFirst) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Aborting, Please Wait...")) << "round " << round;
        }
        EXPECT_FALSE(dlg->isVisible()) << "round " << round;
        dlg.reset();
        // The thread count, once settled, must not exceed the count from before the first round,
        // so no runner outlives its window.
        EXPECT_LE(test::SettledCount(ThreadCount, threadsBefore), threadsBefore) << "round " << round;
        // The outputs are removed so that each round starts with an empty destination.
        std::filesystem::remove_all(dir / "out");
    }
}

}  // namespace
}  // namespace snipwell::test
