// The progress window driven by a scripted engine: tests post the engine's messages and call
// the window's host operations from other threads, as the stages do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QTime>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "progress/progress_test_support.h"
#include "settings/settings.h"
#include "ui/framework/dialog_template.h"
#include "test_support/scoped_locale.h"
#include "test_support/settled_count.h"

namespace snipwell::test {
namespace {

using Call = RecordingTaskbar::Call;

// Posts a progress message with both percentages from the test's own thread; the tests read the
// controls straight after, without turning the event loop.
void Progress(CConvProg& dlg, float current, float overall) {
    CutMessage message;
    message.id = WM_CUT_PROGRESS;
    message.current = current;
    message.overall = overall;
    dlg.PostCutMessage(message);
}

// A log line: LOG_INFO shows as level 0 and LOG_ERROR as level 2 in the log's rows.
void Line(CConvProg& dlg, const std::string& text, int level) {
    CutMessage message;
    message.id = WM_CUT_LOG;
    message.text = text;
    message.level = level;
    dlg.PostCutMessage(message);
}

void Done(CConvProg& dlg) {
    CutMessage message;
    message.id = WM_CUT_DONE;
    dlg.PostCutMessage(message);
}

// Stamps the run as the runner would have: the run started runSeconds ago, the task
// taskSeconds ago, on the run's working clock.
void Stamp(CConvProg& dlg, double runSeconds, double taskSeconds) {
    // Starts are counted back from the run's current working tick in milliseconds: with the tick
    // at 100000, runSeconds 60 gives m_dwRunStart 40000.
    const std::uint32_t now = dlg.Run().WorkTicks();
    dlg.Run().m_dwRunStart = now - static_cast<std::uint32_t>(runSeconds * 1000);
    dlg.Run().m_dwTaskStart = now - static_cast<std::uint32_t>(taskSeconds * 1000);
}

// ---- Opening, percentages, times ------------------------------------------------------------

TEST_F(ProgressWindowTest, OpensRunningWithZeroPercentEmptyBarsAndItsLog) {
    auto dlg = OpenWindow();
    // The open window publishes its run through g_pProgress.
    EXPECT_EQ(g_pProgress.load(), &dlg->Run());
    EXPECT_TRUE(dlg->Run().Running());
    EXPECT_FALSE(dlg->Run().Paused());
    // The window's own first message: both percentages with their leading blank.
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_PERCENT), QStringLiteral(" 0.00%"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_PERCENT), QStringLiteral(" 0.00%"));
    EXPECT_EQ(Bar(dlg.get(), IDC_CURRENT_BAR)->value(), 0);
    EXPECT_EQ(Bar(dlg.get(), IDC_OVERALL_BAR)->value(), 0);
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Pause"));
    EXPECT_EQ(Text(dlg.get(), IDCANCEL), QStringLiteral("Cancel"));
    EXPECT_EQ(Text(dlg.get(), IDC_CLEAR), QStringLiteral("Clear"));
    EXPECT_TRUE(dlg->windowTitle().isEmpty());
    // The program's icon, also where nobody has set one for the whole application.
    ASSERT_TRUE(QApplication::windowIcon().isNull());
    EXPECT_EQ(dlg->windowIcon().pixmap(32, 32).toImage(), LoadIconResource(128).pixmap(32, 32).toImage());
    EXPECT_FALSE(dlg->windowIcon().pixmap(32, 32).isNull());

    QTreeWidget* log = LogList(dlg.get());
    ASSERT_EQ(log->columnCount(), 4);
    const QStringList titles{QString(), QStringLiteral("#"), QStringLiteral("Time"),
                             QStringLiteral("Description")};
    // Column 0 is kept at width 0, so the number column is the first one seen.
    const int widths[] = {0, 55, 63, 500};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(log->headerItem()->text(c), titles[c]);
        EXPECT_EQ(log->header()->sectionSize(c), widths[c]) << "column " << c;
    }
    EXPECT_FALSE(log->header()->sectionsClickable());
    // Opening makes exactly one taskbar call, the Normal state.
    EXPECT_EQ(taskbar.calls, (std::vector<Call>{RecordingTaskbar::State(TaskbarState::Normal)}));
}

// Texts keep two decimals and are at least six characters wide, so 7.5 gives " 7.50%"; values
// above 100 show as 100, and bars drop the fraction, so 99.99 gives a bar of 99 and its half,
// 49.995, an overall bar of 49.
TEST_F(ProgressWindowTest, PercentagesAreCappedAt100AndBarsTruncate) {
    auto dlg = OpenWindow();
    struct Case {
        float value;
        const char* text;
        int bar;
    } cases[] = {
        {100.4f, "100.00%", 100},
        {99.99f, "99.99%", 99},
        {50.0f, "50.00%", 50},
        {7.5f, " 7.50%", 7},
        {0.0f, " 0.00%", 0},
        {std::numeric_limits<float>::quiet_NaN(), " 0.00%", 0},
    };
    for (const Case& c : cases) {
        Progress(*dlg, c.value, c.value / 2);
        EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_PERCENT), QLatin1String(c.text)) << c.value;
        EXPECT_EQ(Bar(dlg.get(), IDC_CURRENT_BAR)->value(), c.bar) << c.value;
        // NaN shows as " 0.00%" on the current side; the overall bar is left unchecked for it.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(Bar(dlg.get(), IDC_OVERALL_BAR)->value(), static_cast<int>(c.value / 2));
        }
    }
}

TEST_F(ProgressWindowTest, PercentagesAndSpeedsUseADecimalPointUnderADecimalCommaLocale) {
    // Under a locale whose decimal mark is a comma, texts still read "50.25%". Speed is done
    // seconds over elapsed seconds: 60 s of task in 30 s is 2.00x, and 90 s of run in 60 s is
    // 1.50x, padded to seven characters.
    test::ScopedLocale locale(test::kDecimalCommaLocale);
    auto dlg = OpenWindow();
    Stamp(*dlg, 60, 30);
    dlg->Run().m_fTaskDoneSeconds = 60.0f;
    dlg->Run().m_fDoneSeconds = 90.0f;
    AlignToTenth(*dlg);
    Progress(*dlg, 7.5f, 50.25f);
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_PERCENT), QStringLiteral(" 7.50%"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_PERCENT), QStringLiteral("50.25%"));
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_SPEED), QStringLiteral("  2.00x"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_SPEED), QStringLiteral("  1.50x"));
    Done(*dlg);
    // The done message sets the current percentage to 100 whatever came before.
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_PERCENT), QStringLiteral("100.00%"));
}

TEST_F(ProgressWindowTest, TimesSpeedsAndTaskbarValueChangeOnlyOnEveryTenthMessage) {
    auto dlg = OpenWindow();
    Stamp(*dlg, 60, 30);
    dlg->Run().m_fTaskDoneSeconds = 60.0f;
    dlg->Run().m_fDoneSeconds = 90.0f;
    AlignToTenth(*dlg);
    // Drops the opening Normal call, so only calls made from here on are compared.
    taskbar.calls.clear();
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_ELAPSED), QStringLiteral("00:00:00"));
    // Before any tenth, the speed shows the unpadded "0.00x".
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_SPEED), QStringLiteral("0.00x"));

    // The tenth computes times from the stamps: 30 s of task and 60 s of run. Time left scales
    // elapsed by what remains: 50% in 30 s leaves 30 s, and 25% in 60 s leaves 180 s, 00:03:00.
    // The taskbar gets the overall percentage, 25.
    Progress(*dlg, 50.0f, 25.0f);  // the tenth
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_ELAPSED), QStringLiteral("00:00:30"));
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_ETA), QStringLiteral("00:00:30"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_ELAPSED), QStringLiteral("00:01:00"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_ETA), QStringLiteral("00:03:00"));
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_SPEED), QStringLiteral("  2.00x"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_SPEED), QStringLiteral("  1.50x"));
    EXPECT_EQ(taskbar.calls, (std::vector<Call>{RecordingTaskbar::Value(25)}));

    // Nine more: percentages follow, times and speeds stay.
    Stamp(*dlg, 7200, 3661);
    // The stamps now say 7200 s of run and 3661 s of task, but only the percentages follow until
    // the next tenth, and no further taskbar call is made.
    for (int i = 0; i < 9; ++i) Progress(*dlg, 75.0f, 50.0f);
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_PERCENT), QStringLiteral("75.00%"));
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_ELAPSED), QStringLiteral("00:00:30"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_ETA), QStringLiteral("00:03:00"));
    EXPECT_EQ(taskbar.calls.size(), 1u);

    // Now 3661 s reads 01:01:01; 75% done leaves 3661 * 25 / 75, about 1220 s, 00:20:20; 50% of
    // the run in 7200 s leaves 7200 s more.
    Progress(*dlg, 75.0f, 50.0f);  // the next tenth
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_ELAPSED), QStringLiteral("01:01:01"));
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_ETA), QStringLiteral("00:20:20"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_ELAPSED), QStringLiteral("02:00:00"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_ETA), QStringLiteral("02:00:00"));
    EXPECT_EQ(taskbar.calls.back(), RecordingTaskbar::Value(50));
}

TEST_F(ProgressWindowTest, SpeedAndTimeLeftLeaveOutPausesAndTheCancelQuestion) {
    auto dlg = OpenWindow();
    // A tick source of the test's own lets it move the working clock by hand; time spent paused or
    // over the Cancel question must not count.
    std::atomic<std::uint32_t> tick{100'000};
    dlg->Run().SetTickSource([&] { return tick.load(); });
    const auto figures = [&] {
        std::vector<QString> texts;
        for (int id : {IDC_CURRENT_ELAPSED, IDC_CURRENT_ETA, IDC_CURRENT_SPEED, IDC_OVERALL_ELAPSED,
                       IDC_OVERALL_ETA, IDC_OVERALL_SPEED})
            texts.push_back(Text(dlg.get(), id));
        return texts;
    };
    // Each call aligns first, so its progress message is always a tenth and the figures are
    // recomputed.
    const auto tenth = [&](float percent) {
        AlignToTenth(*dlg);
        Progress(*dlg, percent, percent);
    };
    // 7 s of work at 181x, a fifth done.
    Stamp(*dlg, 7, 7);
    // 7 s of work that did 7 * 181 s gives 181.00x; 20% done in 7 s leaves 7 * 80 / 20 = 28 s.
    dlg->Run().m_fTaskDoneSeconds = 7 * 181.0f;
    dlg->Run().m_fDoneSeconds = 7 * 181.0f;
    tenth(20.0f);
    const std::vector<QString> before = figures();
    const QString seven = QStringLiteral("00:00:07"), left = QStringLiteral("00:00:28"),
                  speed = QStringLiteral(" 181.00x");
    EXPECT_EQ(before, (std::vector<QString>{seven, left, speed, seven, left, speed}));

    // Paused for 20 s: nothing was done, so nothing changes.
    Button(dlg.get(), IDC_PAUSE)->click();
    // 20 s pass on the tick while paused; the working clock must leave them out, or elapsed would
    // read 00:00:27.
    tick += 20'000;
    tenth(20.0f);
    EXPECT_EQ(figures(), before) << "while paused";
    Button(dlg.get(), IDC_PAUSE)->click();
    tenth(20.0f);
    EXPECT_EQ(figures(), before) << "after Resume";

    // Half a minute over the Cancel question, answered No.
    onQuestion = [&] { tick += 30'000; };
    answer = kAnswerNo;
    Button(dlg.get(), IDCANCEL)->click();
    ASSERT_EQ(questions.size(), 1u);
    tenth(20.0f);
    EXPECT_EQ(figures(), before) << "after the Cancel question";

    // Work goes on at the same rate.
    tick += 1'000;
    // After one more working second and 8 * 181 s done: 8 s elapsed, 8 * 75 / 25 = 24 s left,
    // still 181x; counting the 20 s pause and the 30 s question would have given 58 s elapsed.
    dlg->Run().m_fTaskDoneSeconds = 8 * 181.0f;
    dlg->Run().m_fDoneSeconds = 8 * 181.0f;
    tenth(25.0f);
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_ELAPSED), QStringLiteral("00:00:08"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_ETA), QStringLiteral("00:00:24"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_SPEED), QStringLiteral(" 181.00x"));
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_SPEED), QStringLiteral(" 181.00x"));
}

TEST_F(ProgressWindowTest, NoTimesInATasksFirstTenthOfASecondNorBeforeItsStart) {
    auto dlg = OpenWindow();
    // 0.0 is a task stamped this very moment; -1.0 marks a run whose starts were never stamped and
    // stay 0.
    for (const double taskSeconds : {0.0, -1.0}) {  // just started; not stamped yet
        if (taskSeconds < 0) {
            dlg->Run().m_dwRunStart = 0;
            dlg->Run().m_dwTaskStart = 0;
        } else {
            Stamp(*dlg, 5, taskSeconds);
        }
        dlg->Run().m_fTaskDoneSeconds = 1.0f;
        AlignToTenth(*dlg);
        taskbar.calls.clear();
        Progress(*dlg, 50.0f, 50.0f);
        EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_PERCENT), QStringLiteral("50.00%"));
        EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_ELAPSED), QStringLiteral("00:00:00"));
        EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_ELAPSED), QStringLiteral("00:00:00"));
        EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_SPEED), QStringLiteral("0.00x"));
        // In either state a tenth message updates only the percentage: no times, speed "0.00x" and
        // no taskbar value.
        EXPECT_TRUE(taskbar.calls.empty());
    }
}

TEST_F(ProgressWindowTest, ProgressAfterTheRunHasStoppedChangesNothing) {
    auto dlg = OpenWindow();
    Progress(*dlg, 40.0f, 20.0f);
    // Progress messages for a stopped run change no control and are not counted, so the tenth
    // rhythm is unaffected.
    dlg->Run().Stop();  // a stage failed
    const std::uint32_t counted = CConvProg::ProgressMessageCount();
    Progress(*dlg, 80.0f, 60.0f);
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_PERCENT), QStringLiteral("40.00%"));
    EXPECT_EQ(Bar(dlg.get(), IDC_OVERALL_BAR)->value(), 20);
    EXPECT_EQ(CConvProg::ProgressMessageCount(), counted);
}

// ---- The log --------------------------------------------------------------------------------

TEST_F(ProgressWindowTest, LogLinesAreNumberedOnAcrossClearAndAcrossWindows) {
    const std::uint32_t before = CConvProg::LogLineCount();
    const auto number = [before](int n) {
        return QStringLiteral("%1 ").arg(before + n, 3, 10, QLatin1Char('0')).toStdString();
    };
    {
        auto dlg = OpenWindow();
        Line(*dlg, "Start a new cutting task.", LOG_INFO);
        Line(*dlg, "File Error: No such file or directory", LOG_ERROR);
        const auto rows = LogRows(dlg.get());
        ASSERT_EQ(rows.size(), 2u);
        // Groups: the number with its blank, HH:MM:SS, the text, and the one-digit level.
        const QRegularExpression row(QStringLiteral("^(\\d{3,} )\\|(\\d\\d:\\d\\d:\\d\\d)\\|(.*)\\|(\\d)$"));
        const auto first = row.match(QString::fromStdString(rows[0]));
        ASSERT_TRUE(first.hasMatch()) << rows[0];
        EXPECT_EQ(first.captured(1).toStdString(), number(1));
        EXPECT_EQ(first.captured(3), QStringLiteral("Start a new cutting task."));
        EXPECT_EQ(first.captured(4), QStringLiteral("0"));
        const auto second = row.match(QString::fromStdString(rows[1]));
        ASSERT_TRUE(second.hasMatch()) << rows[1];
        EXPECT_EQ(second.captured(1).toStdString(), number(2));
        EXPECT_EQ(second.captured(3), QStringLiteral("File Error: No such file or directory"));
        EXPECT_EQ(second.captured(4), QStringLiteral("2"));
        // The local time of day.
        const QTime stamped = QTime::fromString(first.captured(2), QStringLiteral("HH:mm:ss"));
        ASSERT_TRUE(stamped.isValid());
        // Compared around the clock, so a line logged just before midnight still passes: 23:59:58
        // against 00:00:01 is 86397 s apart one way and 3 s the other.
        const int apart = std::abs(stamped.secsTo(QTime::currentTime()));
        EXPECT_LE(std::min(apart, 86400 - apart), 5);

        // Clear empties the list, but the numbering goes on, so the next line is the third.
        Button(dlg.get(), IDC_CLEAR)->click();
        EXPECT_EQ(LogList(dlg.get())->topLevelItemCount(), 0);
        Line(*dlg, "after clear", LOG_INFO);
        ASSERT_EQ(LogRows(dlg.get()).size(), 1u);
        EXPECT_EQ(LogRows(dlg.get())[0].substr(0, number(3).size()), number(3));
        // Stopping first lets Cancel close the window without a question.
        dlg->Run().Stop();
        Button(dlg.get(), IDCANCEL)->click();
    }
    auto second = OpenWindow();
    Line(*second, "second run", LOG_INFO);
    // The new window continues from the same counter.
    EXPECT_EQ(LogRows(second.get())[0].substr(0, number(4).size()), number(4));
}

TEST_F(ProgressWindowTest, LogRowsAlternateWhiteAndBlueGreyWithBlueAndRedText) {
    auto dlg = OpenWindow();
    // The window is enlarged so that all four rows are drawn for the grab.
    dlg->resize(900, 600);
    Line(*dlg, "Start a new cutting task.", LOG_INFO);
    Line(*dlg, "Error creating file /nowhere/x  Section 1.mp3", LOG_ERROR);
    Line(*dlg, "Source:  /music/a.mp3.", LOG_INFO);
    Line(*dlg, "Cutting status: ERROR.", LOG_ERROR);
    // An error line turns the taskbar to Error.
    EXPECT_EQ(taskbar.calls.back(), RecordingTaskbar::State(TaskbarState::Error));
    Pump(20);

    QTreeWidget* log = LogList(dlg.get());
    const QImage image = log->viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    // Backgrounds alternate by row position; here INFO and ERROR lines alternate too, so rows 0
    // and 2 are INFO.
    const QRgb backgrounds[] = {kLogEvenRowRgb, kLogOddRowRgb};
    for (int row = 0; row < 4; ++row) {
        const QRect rect = log->visualItemRect(log->topLevelItem(row));
        // A background pixel: the number column's left edge, clear of its centred text.
        const QPoint bg(log->header()->sectionViewportPosition(kLogNumberColumn) + 3,
                        rect.center().y());
        // Points are scaled by the device pixel ratio because the grabbed image is in device
        // pixels; the mask drops alpha.
        EXPECT_EQ(image.pixel(bg * dpr) & 0xFFFFFF, backgrounds[row % 2]) << "row " << row;

        // The text: the most saturated pixel of the description cell.
        const int x0 = log->header()->sectionViewportPosition(kLogTextColumn);
        // Counts strongly blue and strongly red pixels in the first 200 pixels of the description
        // cell: INFO text is blue, ERROR text red, and neither colour may show in the other kind
        // of row.
        int blue = 0, red = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = x0; x < x0 + 200; ++x) {
                const QColor c = image.pixelColor(QPoint(x, y) * dpr);
                if (c.blue() > 180 && c.red() < 100 && c.green() < 100) ++blue;
                if (c.red() > 180 && c.blue() < 100 && c.green() < 100) ++red;
            }
        }
        if (row % 2 == 0) {
            EXPECT_GT(blue, 10) << "row " << row;
            EXPECT_EQ(red, 0) << "row " << row;
        } else {
            EXPECT_GT(red, 10) << "row " << row;
            EXPECT_EQ(blue, 0) << "row " << row;
        }
    }
}

TEST_F(ProgressWindowTest, Timer1SizesTheDescriptionColumnOnlyWhileTheRunGoesOn) {
    auto dlg = OpenWindow();
    QTreeWidget* log = LogList(dlg.get());
    // The row of 99 dashes sets a width that differs from the 500-pixel default, which the ASSERT
    // below checks, so the resize can be observed.
    Line(*dlg, std::string(99, '-'), LOG_INFO);
    Line(*dlg, "short", LOG_INFO);
    const int widest = log->sizeHintForIndex(log->model()->index(0, kLogTextColumn)).width();
    ASSERT_NE(widest, 500);
    // StartTimer is called from another thread, as the runner does, and that thread is joined
    // before the wait.
    std::thread runner([&] { dlg->StartTimer(1, 20); });  // the runner starts it
    runner.join();
    EXPECT_TRUE(WaitUntil([&] { return log->header()->sectionSize(kLogTextColumn) == widest; }, 2000));

    dlg->Run().Stop();
    // 60 ms covers at least one tick of the 20 ms timer, which ends itself once the run has
    // stopped; the 200-character line would widen the column if the timer still ran.
    Pump(60);  // the next tick kills the timer
    Line(*dlg, std::string(200, '='), LOG_INFO);
    Pump(100);
    EXPECT_EQ(log->header()->sectionSize(kLogTextColumn), widest);
}

// ---- Host texts and boxes from engine threads -----------------------------------------------

TEST_F(ProgressWindowTest, HostTextsWaitUntilTheWindowHasTakenThem) {
    // Each host text call, and SendCutMessage, blocks until the window's thread has taken it; step
    // shows how far the runner got.
    auto dlg = OpenWindow();
    std::atomic<int> step{0};
    std::thread runner([&] {
        dlg->SetCaption("Cutting 1/2");
        step = 1;
        dlg->SetSourceText("/music/a.mp3");
        dlg->SetDestinationText("/out/a.mp3");
        step = 2;
        CutMessage last;
        last.id = WM_CUT_PROGRESS;
        last.current = 100.0f;
        last.overall = 50.0f;
        dlg->SendCutMessage(last);
        step = 3;
    });
    // The window's thread does not turn: the caller stays blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // 150 ms without turning the loop leave the runner stuck in its first call.
    EXPECT_EQ(step.load(), 0);
    ASSERT_TRUE(WaitUntil([&] { return step.load() >= 1; }));
    // WaitUntil turns the loop, which applies the caption before the call returns.
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Cutting 1/2"));
    ASSERT_TRUE(WaitUntil([&] { return step.load() == 3; }));
    // Taken before the calls returned: no further turn of the loop needed.
    EXPECT_EQ(Text(dlg.get(), IDC_SOURCE), QStringLiteral("/music/a.mp3"));
    EXPECT_EQ(Text(dlg.get(), IDC_DESTINATION), QStringLiteral("/out/a.mp3"));
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_PERCENT), QStringLiteral("100.00%"));
    runner.join();
}

// The destination call blocks because the loop is not turned; stopping the run from this thread
// must release it within 200 ms.
TEST_F(ProgressWindowTest, AWaitingCallGivesUpAsSoonAsTheRunStops) {
    auto dlg = OpenWindow();
    std::atomic<bool> returned{false};
    std::thread encoder([&] {
        dlg->SetDestinationText("/out/a  Section 2.mp3");
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    dlg->Run().Stop();  // without turning the window's loop
    const auto start = std::chrono::steady_clock::now();
    while (!returned.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(returned.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    encoder.join();
}

// ShowMessage returns to the engine thread at once; the box is shown later on the window's thread,
// which is the test's thread, once its loop turns.
TEST_F(ProgressWindowTest, AnEngineMessageBoxIsShownByTheWindowWithoutHoldingTheEngine) {
    auto dlg = OpenWindow();
    Qt::HANDLE shownOn = nullptr;
    onQuestion = [&] { shownOn = QThread::currentThreadId(); };
    std::thread encoder([&] { dlg->ShowMessage("Error Loading Lame_enc.dll", MessageIcon::Error); });
    encoder.join();  // returned without the window's thread turning
    EXPECT_TRUE(questions.empty());
    ASSERT_TRUE(WaitUntil([&] { return !questions.empty(); }));
    EXPECT_EQ(questions[0].text, QStringLiteral("Error Loading Lame_enc.dll"));
    EXPECT_EQ(questions[0].icon, MessageIcon::Error);
    EXPECT_EQ(shownOn, QThread::currentThreadId());
}

// ---- Buttons, keys, states ------------------------------------------------------------------

TEST_F(ProgressWindowTest, PauseAndResumeToggleTheFlagTheButtonAndTheTaskbar) {
    // Pause sends Paused and Resume sends Normal to the taskbar; while the run goes on, the button
    // never opens the folder.
    auto dlg = OpenWindow();
    taskbar.calls.clear();
    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_TRUE(dlg->Run().Paused());
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Resume"));
    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_FALSE(dlg->Run().Paused());
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Pause"));
    EXPECT_EQ(taskbar.calls, (std::vector<Call>{RecordingTaskbar::State(TaskbarState::Paused),
                                                RecordingTaskbar::State(TaskbarState::Normal)}));
    EXPECT_TRUE(openedFolders.empty());
}

// onQuestion reads the pause flag while the box is up: the work is held during the question, and
// No lifts the hold the question put on.
TEST_F(ProgressWindowTest, TheCancelQuestionHoldsTheWorkAndNoPutsThePauseBack) {
    auto dlg = OpenWindow();
    bool pausedWhileAsked = false;
    onQuestion = [&] { pausedWhileAsked = dlg->Run().Paused(); };
    answer = kAnswerNo;

    Button(dlg.get(), IDCANCEL)->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, QStringLiteral("Do You Want to Cancel?"));
    EXPECT_EQ(questions[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(pausedWhileAsked);
    EXPECT_FALSE(dlg->Run().Paused());
    EXPECT_TRUE(dlg->Run().Running());
    EXPECT_TRUE(dlg->isVisible());

    // Paused by the user first: still paused after No, as the button says.
    Button(dlg.get(), IDC_PAUSE)->click();
    // A pause the user set before asking is kept after No, and the button still reads Resume.
    Button(dlg.get(), IDCANCEL)->click();
    EXPECT_TRUE(dlg->Run().Paused());
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Resume"));
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ProgressWindowTest, YesStopsTheRunDisablesTheButtonsAndCloses) {
    std::atomic<int> loops{0};
    // The runner posts progress every millisecond until stopped; more than 20 loops show that it
    // is really running before Cancel.
    auto dlg = OpenWindow([&](RunState& run) {
        run.Open();
        run.m_pRunnerThread.Start([&run, &loops] {
            while (run.Running()) {
                run.PostProgress(10.0f, 5.0f, false);
                ++loops;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    });
    ASSERT_TRUE(WaitUntil([&] { return loops.load() > 20; }));
    answer = kAnswerYes;
    QString captionWhileWaiting;
    taskbar.calls.clear();
    // With answer Yes, clicking Cancel returns only after the run has stopped and its runner has
    // finished.
    Button(dlg.get(), IDCANCEL)->click();

    EXPECT_FALSE(dlg->isVisible());
    // The window closes rejected (result 0) and no longer publishes its run.
    EXPECT_EQ(dlg->result(), 0);
    EXPECT_FALSE(dlg->Run().Running());
    EXPECT_TRUE(dlg->Run().m_pRunnerThread.Finished());
    EXPECT_EQ(g_pProgress.load(), nullptr);
    // Pause and Cancel are disabled while Clear stays usable; during the abort the taskbar shows
    // only Indeterminate.
    EXPECT_FALSE(Button(dlg.get(), IDC_PAUSE)->isEnabled());
    EXPECT_FALSE(Button(dlg.get(), IDCANCEL)->isEnabled());
    EXPECT_TRUE(Button(dlg.get(), IDC_CLEAR)->isEnabled());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Aborting, Please Wait..."));
    EXPECT_EQ(taskbar.calls,
              (std::vector<Call>{RecordingTaskbar::State(TaskbarState::Indeterminate)}));
    dlg.reset();
    // Destroying the window clears the taskbar with NoProgress.
    EXPECT_EQ(taskbar.calls.back(), RecordingTaskbar::State(TaskbarState::NoProgress));
}

// A split cancelled part-way says which sections are whole and which it removed: the window
// then stays, finished, so that the log can be read, and Finish closes it.
TEST_F(ProgressWindowTest, ACancelledSplitShowsWhatItLeftAndTheFinishedState) {
    // g_Settings is global, so the test resets it at its end.
    g_Settings.DesDir = "/tmp/out/";
    auto dlg = OpenWindow([](RunState& run) {
        run.Open();
        // The runner idles until Cancel stops the run.
        run.m_pRunnerThread.Start([&run] {
            while (run.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // What the section jobs and the runner post once the workers have ended.
            run.PostLog("a  Section 3.mp3 was cut short and is removed.", LOG_INFO);
            run.PostLog("Stopped before the end of the split. Whole sections: 1-2, 4. Cut short and "
                        "removed: 3. Not cut: 5-9.",
                        LOG_INFO);
            // m_bStopReport is set between the report and the status line; the expected log ends
            // with the window's own line after that status.
            run.m_bStopReport = true;
            run.PostLog("Cutting status: CANCELLED.", LOG_INFO);
        });
    });
    answer = kAnswerYes;
    Button(dlg.get(), IDCANCEL)->click();

    // Here the window stays open after Cancel, reads Cutting Cancelled, and keeps the log
    // readable.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->Run().Cancelled());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Cutting Cancelled"));
    const auto log = LogTexts(dlg.get());
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"a  Section 3.mp3 was cut short and is removed.",
                                        "Stopped before the end of the split. Whole sections: 1-2, 4. Cut "
                                        "short and removed: 3. Not cut: 5-9.",
                                        "Cutting status: CANCELLED.",
                                        "Cutting cancelled: the sections listed as whole are kept."}));
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Open Dir"));
    EXPECT_TRUE(Button(dlg.get(), IDC_PAUSE)->isEnabled());
    EXPECT_EQ(Text(dlg.get(), IDCANCEL), QStringLiteral("Finish"));
    EXPECT_TRUE(Button(dlg.get(), IDCANCEL)->isEnabled());

    // Open Dir opens the destination folder and Finish closes the window; only the first Cancel
    // asked a question.
    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_EQ(openedFolders, (std::vector<QString>{QStringLiteral("/tmp/out/")}));
    Button(dlg.get(), IDCANCEL)->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(questions.size(), 1u);  // the one Cancel question
    g_Settings = Settings{};
}

TEST_F(ProgressWindowTest, EscapeAndEnterDoNothingWhileTheRunGoesOn) {
    auto dlg = OpenWindow();
    QPushButton* pause = Button(dlg.get(), IDC_PAUSE);
    pause->setFocus();
    // Each key goes to the focused Pause button, to the log and to the dialog.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(pause, key);
        QTest::keyClick(LogList(dlg.get()), key);
        QTest::keyClick(dlg.get(), key);
    }
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->Run().Paused());
    EXPECT_TRUE(questions.empty());
    // Other keys still reach the controls.
    QTest::keyClick(pause, Qt::Key_Space);
    // Space clicks the focused button, so the run is paused.
    EXPECT_TRUE(dlg->Run().Paused());
}

TEST_F(ProgressWindowTest, TheCloseBoxIsCancel) {
    auto dlg = OpenWindow();
    answer = kAnswerNo;
    // Closing while the run goes on asks the Cancel question, and No keeps the window.
    dlg->close();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, QStringLiteral("Do You Want to Cancel?"));
    EXPECT_TRUE(dlg->isVisible());

    Done(*dlg);
    // After the done message, the close box closes without asking.
    dlg->close();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(ProgressWindowTest, FinishedStateOpensTheFolderAndFinishCloses) {
    g_Settings.DesDir = "/home/user/Music/";
    auto dlg = OpenWindow();
    std::atomic<std::uint32_t> tick{100'000};
    // The test's own tick source lets 5 s pass after StopClock; the done figures must not include
    // them.
    dlg->Run().SetTickSource([&] { return tick.load(); });
    // A run too short for any tenth progress message: 10 s of the task (20 s of the run) at
    // 4x (2.25x), whose clock the runner stopped at its end, the done message handled later.
    Stamp(*dlg, 20, 10);
    // 40 s done in 10 s of task is 4.00x; 45 s done in 20 s of run is 2.25x.
    dlg->Run().m_fTaskDoneSeconds = 40.0f;
    dlg->Run().m_fDoneSeconds = 45.0f;
    // Aligning posts only messages short of a tenth, so no figures are computed before Done.
    AlignToTenth(*dlg);
    // The 5 s after the stopped clock check that Done uses the clock as stopped; otherwise elapsed
    // would read 15 s and 25 s.
    dlg->Run().StopClock();
    tick += 5'000;
    taskbar.calls.clear();
    Done(*dlg);

    EXPECT_FALSE(dlg->Run().Running());
    for (int id : {IDC_CURRENT_PERCENT, IDC_OVERALL_PERCENT})
        EXPECT_EQ(Text(dlg.get(), id), QStringLiteral("100.00%"));
    for (int id : {IDC_CURRENT_ETA, IDC_OVERALL_ETA})
        EXPECT_EQ(Text(dlg.get(), id), QStringLiteral("00:00:00"));
    EXPECT_EQ(Bar(dlg.get(), IDC_CURRENT_BAR)->value(), 100);
    EXPECT_EQ(Bar(dlg.get(), IDC_OVERALL_BAR)->value(), 100);
    // The run's own figures.
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_ELAPSED), QStringLiteral("00:00:10"));
    EXPECT_EQ(Text(dlg.get(), IDC_CURRENT_SPEED), QStringLiteral("  4.00x"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_ELAPSED), QStringLiteral("00:00:20"));
    EXPECT_EQ(Text(dlg.get(), IDC_OVERALL_SPEED), QStringLiteral("  2.25x"));
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Open Dir"));
    EXPECT_TRUE(Button(dlg.get(), IDC_PAUSE)->isEnabled());
    EXPECT_EQ(Text(dlg.get(), IDCANCEL), QStringLiteral("Finish"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Finished Cutting"));
    ASSERT_FALSE(LogTexts(dlg.get()).empty());
    EXPECT_EQ(LogTexts(dlg.get()).back(), "Finished cutting, all done.");
    // The only taskbar call after clearing is the full value.
    EXPECT_EQ(taskbar.calls, (std::vector<Call>{RecordingTaskbar::Value(100)}));

    // Open Dir opens g_Settings.DesDir and leaves the window open; Finish closes it without a
    // question.
    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_EQ(openedFolders, (std::vector<QString>{QStringLiteral("/home/user/Music/")}));
    EXPECT_TRUE(dlg->isVisible());
    Button(dlg.get(), IDCANCEL)->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(questions.empty());
    g_Settings = Settings{};
}

TEST_F(ProgressWindowTest, EscapeClosesTheWindowOnceTheRunHasEnded) {
    // Enter still does nothing; Escape closes wherever the focus is, without a question.
    for (const bool onTheLog : {false, true}) {
        auto dlg = OpenWindow();
        Done(*dlg);
        // The key goes either to the dialog or to its log, to show that the log does not swallow
        // Escape.
        QWidget* target = onTheLog ? static_cast<QWidget*>(LogList(dlg.get())) : dlg.get();
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_TRUE(dlg->isVisible());
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(dlg->isVisible()) << onTheLog;
        EXPECT_TRUE(questions.empty());
    }
}

TEST_F(ProgressWindowTest, AfterAFailurePauseOpensTheFolderAndCancelClosesWithoutAsking) {
    g_Settings.DesDir = "/tmp/out/";
    auto dlg = OpenWindow();
    // The run ends with Stop alone, without the done message.
    dlg->Run().Stop();  // the encoder failed
    Line(*dlg, "Output file write error", LOG_ERROR);
    Line(*dlg, "Cutting status: ERROR.", LOG_ERROR);
    // The button keeps its Pause text, yet a click opens the destination folder because the run
    // has ended.
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Pause"));
    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_EQ(openedFolders, (std::vector<QString>{QStringLiteral("/tmp/out/")}));
    Button(dlg.get(), IDCANCEL)->click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(questions.empty());
    dlg.reset();
    // Normal from opening, Error for each of the two error lines, NoProgress when the window is
    // destroyed.
    EXPECT_EQ(taskbar.calls,
              (std::vector<Call>{RecordingTaskbar::State(TaskbarState::Normal),
                                 RecordingTaskbar::State(TaskbarState::Error),
                                 RecordingTaskbar::State(TaskbarState::Error),
                                 RecordingTaskbar::State(TaskbarState::NoProgress)}));
    g_Settings = Settings{};
}

TEST_F(ProgressWindowTest, OpenDirWarnsWhenNoApplicationOpensTheFolder) {
    g_Settings.DesDir = "/tmp/out/";
    // The opener reports failure, so the window shows a warning with an Ok button and stays open.
    folderOpens = false;
    auto dlg = OpenWindow();
    dlg->Run().Stop();
    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_EQ(openedFolders, (std::vector<QString>{QStringLiteral("/tmp/out/")}));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text,
              QStringLiteral("There is no application associated with the given file name extension."));
    EXPECT_EQ(questions[0].icon, MessageIcon::Warning);
    EXPECT_EQ(questions[0].buttons, MessageButtons::Ok);
    EXPECT_TRUE(dlg->isVisible());
    g_Settings = Settings{};
}

TEST_F(ProgressWindowTest, TheTaskbarOfTheMainWindowFollowsTheRun) {
    QWidget mainWindow;
    mainWindow.show();
    {
        // The dialog has the main window as its parent, and the block ends its life before the
        // checks, so its NoProgress call is recorded.
        CConvProg dlg(&mainWindow);
        dlg.show();
        QCoreApplication::sendPostedEvents(&dlg);
        // Stamped so that the tenth has elapsed time; its overall 40.7% gives the taskbar value
        // 40.
        Stamp(dlg, 2, 1);
        AlignToTenth(dlg);
        Progress(dlg, 80.0f, 40.7f);
        Button(&dlg, IDC_PAUSE)->click();
        Button(&dlg, IDC_PAUSE)->click();
        Line(dlg, "Error creating file /x.mp3", LOG_ERROR);
        Line(dlg, "Cutting status: OK.", LOG_INFO);
        Done(dlg);
        Button(&dlg, IDCANCEL)->click();
    }
    using RT = RecordingTaskbar;
    // The OK status line makes no call; Done gives the full value, and destruction gives
    // NoProgress.
    EXPECT_EQ(taskbar.calls,
              (std::vector<Call>{RT::State(TaskbarState::Normal), RT::Value(40),
                                 RT::State(TaskbarState::Paused), RT::State(TaskbarState::Normal),
                                 RT::State(TaskbarState::Error), RT::Value(100),
                                 RT::State(TaskbarState::NoProgress)}));
    ASSERT_NE(mainWindow.effectiveWinId(), 0u);
    // Every call goes to the main window's native handle, not the dialog's.
    for (const Call& call : taskbar.calls)
        EXPECT_EQ(call.window, static_cast<TaskbarWindow>(mainWindow.effectiveWinId()));
}

TEST_F(ProgressWindowTest, WithoutATaskbarTheWindowBehavesTheSame) {
    // Removes the recording back end that SetUp installed, so no taskbar back end is left.
    g_pTaskbarList = nullptr;
    auto dlg = OpenWindow();
    Stamp(*dlg, 2, 1);
    AlignToTenth(*dlg);
    Progress(*dlg, 30.0f, 30.0f);
    Button(dlg.get(), IDC_PAUSE)->click();
    EXPECT_EQ(Text(dlg.get(), IDC_PAUSE), QStringLiteral("Resume"));
    Line(*dlg, "Error", LOG_ERROR);
    Done(*dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Finished Cutting"));
    Button(dlg.get(), IDCANCEL)->click();
    EXPECT_FALSE(dlg->isVisible());
}

// ---- Layout and placement -------------------------------------------------------------------

TEST_F(ProgressWindowTest, ControlsFollowTheWindowSize) {
    auto dlg = OpenWindow();
    // Geometry is read by dialog id before and after the window grows by 100 x 50.
    const auto geometry = [&](int id) { return FindControl(dlg.get(), id)->geometry(); };
    const QRect list = geometry(IDC_LOG), group = geometry(IDC_CURRENT_GROUP),
                bar = geometry(IDC_OVERALL_BAR), source = geometry(IDC_SOURCE),
                cancel = geometry(IDCANCEL), percent = geometry(IDC_CURRENT_PERCENT);
    const int width = dlg->width();
    dlg->resize(dlg->width() + 100, dlg->height() + 50);
    Pump(10);

    // The log takes both the added width and the added height; the group, the overall bar and the
    // source line take only the width.
    EXPECT_EQ(geometry(IDC_LOG), list.adjusted(0, 0, 100, 50));
    EXPECT_EQ(geometry(IDC_CURRENT_GROUP), group.adjusted(0, 0, 100, 0));
    EXPECT_EQ(geometry(IDC_OVERALL_BAR), bar.adjusted(0, 0, 100, 0));
    EXPECT_EQ(geometry(IDC_SOURCE), source.adjusted(0, 0, 100, 0));
    // Centred controls keep their centre's share of the width; the buttons move down.
    const auto centreShare = [](const QRect& r, int w) { return (r.left() + r.right() + 1) * 0.5 / w; };
    EXPECT_NEAR(centreShare(geometry(IDCANCEL), dlg->width()), centreShare(cancel, width), 0.01);
    // Cancel keeps its size and moves down by the added 50.
    EXPECT_EQ(geometry(IDCANCEL).top(), cancel.top() + 50);
    EXPECT_EQ(geometry(IDCANCEL).size(), cancel.size());
    EXPECT_NEAR(centreShare(geometry(IDC_CURRENT_PERCENT), dlg->width()),
                centreShare(percent, width), 0.01);
    EXPECT_EQ(geometry(IDC_CURRENT_PERCENT).top(), percent.top());
}

TEST_F(ProgressWindowTest, ThePlacementIsSavedUnderItsOwnEntryAndRestored) {
    // The placement lives in the Position section, under the entry named by kPlacementEntry.
    const std::string key = "Position/" + CConvProg::kPlacementEntry.toStdString();
    QSize size;
    {
        auto dlg = OpenWindow();
        dlg->resize(dlg->width() + 123, dlg->height() + 45);
        size = dlg->size();
        dlg->Run().Stop();
        Button(dlg.get(), IDCANCEL)->click();
    }
    ASSERT_EQ(profile.binaries.count(key), 1u);
    // The entry holds the fixed-size binary placement, and the Position section's own unnamed
    // value is written as an integer.
    EXPECT_EQ(profile.binaries[key].size(), WindowPlacement::kBytes);
    EXPECT_EQ(profile.ints.count("Position/"), 1u);
    auto again = OpenWindow();
    // A new window restores the saved size.
    EXPECT_EQ(again->size(), size);
}

// ---- Cancel against a busy engine -----------------------------------------------------------

// An engine made of three threads that behaves like the real one as far as the window can
// tell: the runner sets the texts and joins its stages; the encoder posts progress as fast
// as it can, sends the last progress of each "section" and names every section file, and
// holds while paused.
void StartBusyEngine(RunState& run) {
    run.Open();
    run.m_pRunnerThread.Start([&run] {
        // The runner starts the host timer and stamps the run before the first task, and it stamps
        // each task's start before that task's threads run.
        run.StartHostTimer();
        run.m_dwRunStart = run.WorkTicks();
        for (int task = 0; run.Running() && task < 1000; ++task) {
            run.PostLog(std::string(99, '-'), LOG_INFO);
            run.SetCaption("Cutting " + std::to_string(task + 1) + "/1000");
            run.SetSourceText("/music/" + std::to_string(task) + ".mp3");
            run.m_dwTaskStart = run.WorkTicks();
            // The process thread starts the encoder and waits until it finishes or the run stops;
            // the runner waits for the process thread, then joins both before posting the task's
            // status.
            run.m_pProcessThread.Start([&run] {
                run.m_pEncoderThread.Start([&run] {
                    for (int section = 1; run.Running() && section < 50; ++section) {
                        run.SetDestinationText("/out/x  Section " + std::to_string(section) + ".mp3");
                        for (int i = 0; run.Running() && i < 20; ++i) {
                            // While paused, the encoder only sleeps in 100 ms steps, so a Cancel
                            // after Pause meets an encoder that posts nothing.
                            if (run.Paused()) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                continue;
                            }
                            // Each step adds 0.1 s done, so the speeds are not zero.
                            run.m_fTaskDoneSeconds = run.m_fTaskDoneSeconds + 0.1f;
                            run.PostProgress(i * 5.0f, section * 2.0f, false);
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                        }
                        // The true flag marks the section's last progress, the one sent rather
                        // than posted.
                        run.PostProgress(100.0f, section * 2.0f, true);
                    }
                });
                while (run.Running() && !run.m_pEncoderThread.Finished()) std::this_thread::yield();
            });
            while (!run.m_pProcessThread.Finished()) std::this_thread::yield();
            run.m_pProcessThread.Join();
            run.m_pEncoderThread.Join();
            // The status reads OK only if the run was not stopped during the task.
            run.PostLog(run.Running() ? "Cutting status: OK." : "Cutting status: ERROR.",
                        run.Running() ? LOG_INFO : LOG_ERROR);
        }
    });
}

TEST_F(ProgressWindowTest, CancelAtRandomMomentsNeverHangsAndLeavesNoThread) {
    answer = kAnswerYes;
    // Threads are counted before the rounds; each round must settle back to no more than this.
    const int threadsBefore = ThreadCount();
    // A fixed seed repeats the same moments on every run of the test.
    std::mt19937 random(7);
    for (int round = 0; round < 25; ++round) {
        auto dlg = OpenWindow(StartBusyEngine);
        // Cancel comes after 0 to 120 ms of engine work, so it meets the engine at different
        // stages.
        Pump(std::uniform_int_distribution<int>(0, 120)(random));
        // Every third round pauses first.
        if (round % 3 == 0) Button(dlg.get(), IDC_PAUSE)->click();
        const auto start = std::chrono::steady_clock::now();
        Button(dlg.get(), IDCANCEL)->click();
        const auto took = std::chrono::steady_clock::now() - start;
        // Three seconds bound the whole Cancel, so a hang fails the round instead of stalling the
        // program.
        EXPECT_LT(took, std::chrono::milliseconds(3000)) << "round " << round;
        EXPECT_FALSE(dlg->isVisible()) << "round " << round;
        EXPECT_TRUE(dlg->Run().m_pRunnerThread.Finished()) << "round " << round;
        dlg.reset();
        // Once it settles, the process's thread count must be no higher than it was before the
        // first round.
        EXPECT_LE(test::SettledCount(ThreadCount, threadsBefore), threadsBefore) << "round " << round;
    }
}

}  // namespace
}  // namespace snipwell::test
