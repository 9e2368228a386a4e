/*
 * Gtest cases that drive the section dialog through its real Qt widgets and check what each
 * control does to the chosen start, end and length. Every case opens a CSection through the
 * fixture's Open, then clicks buttons, types, resizes or sends mouse events, and reads back the
 * dialog's members, the label texts and the trackbar's state. Message boxes and the shell opener
 * go to scoped handlers that record each request, and a recording profile collects what the dialog
 * saves. The waveform cases also wait on background decoding and pause analysis and check that
 * closing stops those threads.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolTip>

#include <QStyleOptionSlider>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "test_support/qt_wait.h"
#include "dialogs/qt_print.h"
#include "framework/profile_sandbox.h"
#include "platform/profile_store_qt.h"
#include "ui/dialogs/section_dlg.h"
#include "test_support/mp3_fixture.h"
#include "test_support/temp_dir.h"
#include "test_support/settled_count.h"
#include "test_support/thread_count.h"
#include "test_support/xdg_sandbox.h"
#include "platform/default_application.h"
#include "ui/dialogs/shell_open.h"
#include "ui/dialogs/waveform_ctrl.h"
#include "ui/framework/common_controls.h"
#include "ui/framework/control_id.h"
#include "ui/framework/message_box.h"

namespace snipwell {
namespace {

// Control ids of the minute and second step buttons, as passed to Click; the cases below show them
// moving only the trackbar position, by 60 or 1 seconds.
constexpr int kMinus1Min = 1099, kMinus1Sec = 1100, kPlus1Sec = 1098, kPlus1Min = 1097;
// Ids of the Set Starting Position and Set End Position buttons and of Play.
constexpr int kSetStart = 1101, kSetEnd = 1102, kPlay = 3;

// Shared fixture: each case builds its dialogs from the same Settings object, so a value a case
// writes into settings before Open is what that dialog starts with.
class SectionDlgTest : public ::testing::Test {
protected:
    // Points the application profile at the recording profile so the placement writes can be
    // inspected afterwards.
    void SetUp() override { SetAppProfile(&profile); }
    // Cleared again because the profile is a member that dies with the fixture.
    void TearDown() override { SetAppProfile(nullptr); }

    // Builds a dialog on the fixture's settings for a file of the given length in seconds.
    std::unique_ptr<CSection> Open(std::uint32_t duration,
                                   const QString& path = QStringLiteral("/music/song.mp3")) {
        auto dlg = std::make_unique<CSection>(nullptr, settings);
        // Set before show(): right after opening, the cases expect the trackbar's range, the
        // labels and the title to reflect these values already.
        dlg->m_nLengthSec = duration;
        dlg->m_strFilePath = path;
        dlg->show();
        return dlg;
    }
    static void Click(CSection& dlg, int id) {
        // A real mouse click, so the button's clicked signal runs exactly as it would for a user.
        QTest::mouseClick(FindControl<QPushButton>(&dlg, id), Qt::LeftButton);
    }
    // Looked up by control id on every call rather than cached; the waveform cases also read its
    // geometry after resizes.
    static CTrackBarCtrl* Track(CSection& dlg) { return FindControl<CTrackBarCtrl>(&dlg, 1096); }
    static QString Label(CSection& dlg, int id) { return FindControl<QLabel>(&dlg, id)->text(); }
    // Start, end and length as the members and the labels and the selection show them.
    static void ExpectSection(CSection& dlg, std::uint32_t start, std::uint32_t end) {
        EXPECT_EQ(dlg.m_nStartSec, start);
        EXPECT_EQ(dlg.m_nEndSec, end);
        // Length is end minus start, so a section whose ends meet shows zero here and in the
        // Cutting Length label.
        EXPECT_EQ(dlg.m_nLengthSec, end - start);
        EXPECT_EQ(Label(dlg, 1103), QStringLiteral("Starting Position: ") + CSection::TimeText(start));
        EXPECT_EQ(Label(dlg, 1104), QStringLiteral("End Position: ") + CSection::TimeText(end));
        EXPECT_EQ(Label(dlg, 1105), QStringLiteral("Cutting Length: ") + CSection::TimeText(end - start));
        EXPECT_EQ(Track(dlg)->SelectionStart(), static_cast<int>(start));
        EXPECT_EQ(Track(dlg)->SelectionEnd(), static_cast<int>(end));
    }

    // Keeps every profile write as a section, an entry and raw bytes; the placement case filters
    // these.
    test::RecordingProfile profile;
    Settings settings;
};

// 3725 s is 1 h 2 min 5 s, which is why the title shows 01:02:05 after the path.
TEST_F(SectionDlgTest, OpensOverTheWholeFileAndOkHandsItBack) {
    auto dlg = Open(3725, QStringLiteral("/music/long song.mp3"));
    EXPECT_EQ(dlg->windowTitle(),
              QStringLiteral("Select Cutting Section:  /music/long song.mp3    Length: 01:02:05"));
    CTrackBarCtrl* track = Track(*dlg);
    // The trackbar runs in whole seconds from 0 to the file's length, and the section starts out
    // as the whole file.
    EXPECT_EQ(track->minimum(), 0);
    EXPECT_EQ(track->maximum(), 3725);
    EXPECT_EQ(track->tickInterval() % 10, 0);  // thinned to fit the trackbar (see below)
    EXPECT_EQ(FindControl<QLineEdit>(dlg.get(), 1094)->text(), QStringLiteral("10"));
    ExpectSection(*dlg, 0, 3725);
    EXPECT_EQ(Label(*dlg, 1106), QStringLiteral("Current Position: 00:00:00"));
    // The dialog opens at its minimum size, so it can grow but not shrink below the first layout.
    EXPECT_EQ(dlg->minimumSize(), dlg->size());

    // Accepting hides the dialog and leaves the section in the members for the caller to read.
    Click(*dlg, IDOK);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->m_nStartSec, 0u);
    EXPECT_EQ(dlg->m_nLengthSec, 3725u);
}

// Each case starts a fresh 100 s dialog and applies its steps in order, checking the section after
// every click.
TEST_F(SectionDlgTest, SetButtonsMoveStartAndEndAndSwapWhenCrossed) {
    struct Step {
        int position;
        int button;
        std::uint32_t start, end;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"end then start", {{40, kSetEnd, 0, 40}, {70, kSetStart, 40, 70}}},
        {"end before start swaps", {{30, kSetStart, 30, 100}, {50, kSetEnd, 30, 50}, {10, kSetEnd, 10, 30}}},
        {"start after end swaps", {{50, kSetEnd, 0, 50}, {30, kSetStart, 30, 50}, {60, kSetStart, 50, 60}}},
        {"start onto end empties", {{100, kSetStart, 100, 100}}},
        {"end onto start empties", {{0, kSetEnd, 0, 0}}},
    };
    // The ends may meet, as the two emptying cases show; refusing an empty section is left to OK.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dlg = Open(100);
        for (const Step& s : c.steps) {
            Track(*dlg)->setValue(s.position);
            Click(*dlg, s.button);
            ExpectSection(*dlg, s.start, s.end);
        }
    }
}

// Each case first sets the start at 30 so the check can see that stepping never touches the
// section.
TEST_F(SectionDlgTest, StepButtonsMoveOnlyThePositionWithinTheFile) {
    const struct {
        int from, button, to;
    } cases[] = {
        {20, kMinus1Min, 0}, {70, kPlus1Min, 100}, {10, kPlus1Min, 70}, {90, kMinus1Min, 30},
        {50, kMinus1Sec, 49}, {50, kPlus1Sec, 51}, {0, kMinus1Sec, 0},  {100, kPlus1Sec, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " button " << c.button);
        auto dlg = Open(100);
        Track(*dlg)->setValue(30);
        Click(*dlg, kSetStart);
        Track(*dlg)->setValue(c.from);
        Click(*dlg, c.button);
        EXPECT_EQ(Track(*dlg)->value(), c.to);
        EXPECT_EQ(Label(*dlg, 1106), QStringLiteral("Current Position: ") + CSection::TimeText(c.to));
        ExpectSection(*dlg, 30, 100);
    }
}

// 4000 s is 66 min 40 s, shown as 01:06:40 once End has moved the handle to the last second.
TEST_F(SectionDlgTest, MovingTheTrackbarRewritesOnlyTheCurrentPosition) {
    auto dlg = Open(4000);
    // The trackbar needs focus to receive the key clicks.
    Track(*dlg)->setFocus();
    QTest::keyClick(Track(*dlg), Qt::Key_Right);
    QTest::keyClick(Track(*dlg), Qt::Key_End);
    EXPECT_EQ(Label(*dlg, 1106), QStringLiteral("Current Position: 01:06:40"));
    ExpectSection(*dlg, 0, 4000);

    // The trackbar's tooltip tells its position.
    Track(*dlg)->setValue(3725);
    // A tooltip help event at a point inside the trackbar, with its matching global position, as
    // Qt would send on hover.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), Track(*dlg)->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Track(*dlg), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("01:02:05"));
    // Hidden again so the tooltip does not linger into later cases.
    QToolTip::hideText();
}

// Records every message box and answers OK, so an error box neither blocks the test nor shows up.
TEST_F(SectionDlgTest, OkRefusesAnEmptySectionAndKeepsTheDialogOpen) {
    std::vector<MessageBoxRequest> boxes;
    ScopedMessageBoxHandler seam([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return kAnswerOk;
    });
    const struct {
        const char* name;
        std::uint32_t duration;
        int position;  // Set Starting Position here (-1: not at all)
    } cases[] = {
        {"start moved onto the end", 100, 100},
        {"a file shorter than a second", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Reset for each case because both cases share the fixture's settings.
        settings.TickFreq = 10;
        // A duration of 0 makes start and end both 0 from the first, without any button.
        auto dlg = Open(c.duration);
        if (c.position >= 0) {
            Track(*dlg)->setValue(c.position);
            Click(*dlg, kSetStart);
        }
        // A new interval is typed before OK so the check can see that a refused OK stores nothing.
        FindControl<QLineEdit>(dlg.get(), 1094)->setText(QStringLiteral("30"));
        Click(*dlg, IDOK);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Invalid Cutting Section!"));
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Error!"));
        EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(settings.TickFreq, 10);  // nothing stored
        // Cancel after the refusal closes the dialog as rejected, and the typed interval is still
        // not stored.
        Click(*dlg, IDCANCEL);
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_EQ(settings.TickFreq, 10);
    }
}

TEST_F(SectionDlgTest, TickIntervalRunsFrom1To120AndOkStoresIt) {
    // A file short enough for ticks every second: the trackbar shows the interval as chosen.
    // Stored values, also those outside what the dialog offers, and what the dialog shows.
    const struct {
        std::int16_t stored;
        int shown;
    } opening[] = {{10, 10}, {1, 1}, {120, 120}, {0, 1}, {-5, 1}, {500, 120}};
    for (const auto& o : opening) {
        settings.TickFreq = o.stored;
        // A 40 s file is short enough that the trackbar shows the interval unthinned.
        auto dlg = Open(40);
        EXPECT_EQ(FindControl<QLineEdit>(dlg.get(), 1094)->text(), QString::number(o.shown)) << o.stored;
        EXPECT_EQ(Track(*dlg)->tickInterval(), o.shown) << o.stored;
        Click(*dlg, IDOK);
        EXPECT_EQ(settings.TickFreq, o.shown) << o.stored;
    }

    // Typed text: a number in range takes effect at once; anything else leaves the last good
    // interval in force and is replaced by it when the box is left.
    const struct {
        const char* typed;
        int interval;
    } typing[] = {{"30", 30}, {"120", 120}, {"1", 1}, {"0", 10}, {"121", 10}, {"", 10}};
    for (const auto& t : typing) {
        settings.TickFreq = 10;
        auto dlg = Open(40);
        auto* edit = FindControl<QLineEdit>(dlg.get(), 1094);
        edit->setText(QString::fromLatin1(t.typed));
        EXPECT_EQ(Track(*dlg)->tickInterval(), t.interval) << t.typed;
        // Emitted directly, as when the box loses focus, to make the dialog rewrite the text with
        // the interval in force.
        emit edit->editingFinished();
        EXPECT_EQ(edit->text(), QString::number(t.interval)) << t.typed;
        Click(*dlg, IDOK);
        EXPECT_EQ(settings.TickFreq, t.interval) << t.typed;
    }

    // The arrows stop at the ends of the range; the next opening starts where OK left it.
    settings.TickFreq = 119;
    {
        auto dlg = Open(40);
        auto* spin = FindControl<CUpDownCtrl>(dlg.get(), 1095);
        // Steps the up-down control directly rather than clicking its arrows.
        spin->Step(+1);
        spin->Step(+1);
        EXPECT_EQ(Track(*dlg)->tickInterval(), 120);
        Click(*dlg, IDOK);
    }
    // A new dialog on the same settings shows the 120 that OK stored.
    auto again = Open(40);
    EXPECT_EQ(FindControl<QLineEdit>(again.get(), 1094)->text(), QStringLiteral("120"));
}

TEST_F(SectionDlgTest, DenseTicksAreThinnedToAMultipleOfTheIntervalThatLeavesRoom) {
    // 10 s over 90 minutes: hundreds of ticks on a few hundred pixels.
    settings.TickFreq = 10;
    auto dlg = Open(90 * 60);
    CTrackBarCtrl* track = Track(*dlg);
    // Pixels between ticks: the trackbar's width less the handle's length, times the interval,
    // over the 5400 s of the file.
    const auto spacing = [track](int interval) {
        const int handle = track->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, track);
        return double(track->width() - handle) * interval / (90 * 60);
    };
    // The drawn interval must be a multiple of the chosen one, leave at least kMinTickSpacing
    // between ticks, and be the smallest such multiple: one step of the chosen interval less would
    // crowd them.
    const auto expectThinned = [&](int chosen) {
        const int interval = track->tickInterval();
        EXPECT_EQ(interval % chosen, 0) << interval;
        EXPECT_GE(spacing(interval), CSection::kMinTickSpacing) << interval;
        if (interval > chosen) {
            EXPECT_LT(spacing(interval - chosen), CSection::kMinTickSpacing) << interval;
        }
    };
    expectThinned(10);
    EXPECT_GT(track->tickInterval(), 10);
    // Page steps keep the chosen interval even though the drawn ticks are thinned.
    EXPECT_EQ(track->pageStep(), 10);
    // The edit box keeps showing the chosen 10, not the drawn interval.
    EXPECT_EQ(FindControl<QLineEdit>(dlg.get(), 1094)->text(), QStringLiteral("10"));

    // A wider window has room for more of them.
    const int narrow = track->tickInterval();
    dlg->resize(dlg->width() * 3, dlg->height());
    // Waits because the new width reaches the trackbar through the layout, not at once.
    WAIT_VERIFY(track->tickInterval() < narrow);
    expectThinned(10);
    // A typed interval is thinned the same way, to multiples of 7.
    FindControl<QLineEdit>(dlg.get(), 1094)->setText(QStringLiteral("7"));
    expectThinned(7);
    Click(*dlg, IDOK);
    EXPECT_EQ(settings.TickFreq, 7);  // the choice is stored, not the ticks drawn
}

// Every control below the waveform keeps its distance from the dialog's bottom edge, so all the
// extra height goes into the waveform.
TEST_F(SectionDlgTest, AnEnlargedWindowGivesTheRoomToTheWaveform) {
    auto dlg = Open(600);
    QWidget* wave = FindControl(dlg.get(), 1109);
    CTrackBarCtrl* track = Track(*dlg);
    const QSize before = dlg->size();
    const int waveHeight = wave->height(), trackHeight = track->height();
    const int waveToTrack = track->y() - wave->geometry().bottom();
    // Ids of the controls laid out under the trackbar, with Play, OK and Cancel.
    const auto below = {1099, 1100, 1098, 1097, 1101, 1102, 1103, 1106, 1104, 1105, 1107, 1094, 1095, 1108,
                        kPlay, IDOK, IDCANCEL};
    std::vector<int> gapToBottom;
    // Measured from the bottom edge so the check holds whatever the controls' heights are.
    for (int id : below) gapToBottom.push_back(before.height() - FindControl(dlg.get(), id)->y());

    dlg->resize(before.width() + 200, before.height() + 300);
    // Waits for the resize to reach the dialog before measuring.
    WAIT_COMPARE(dlg->size(), before + QSize(200, 300));
    EXPECT_EQ(wave->height(), waveHeight + 300);
    EXPECT_EQ(track->y() - wave->geometry().bottom(), waveToTrack);
    EXPECT_EQ(track->height(), trackHeight);
    std::size_t i = 0;
    for (int id : below) {
        QWidget* control = FindControl(dlg.get(), id);
        EXPECT_EQ(dlg->height() - control->y(), gapToBottom[i++]) << id;
        // Each of those controls must still lie wholly below the trackbar after the growth.
        EXPECT_GT(control->y(), track->geometry().bottom()) << id;
    }
}

// Ticks every second over 50 million seconds would be far too many; the drawn interval is raised
// so at most about kMaxTicks are drawn.
TEST_F(SectionDlgTest, TicksOfAVeryLongFileStayDrawable) {
    settings.TickFreq = 1;
    auto dlg = Open(50'000'000);
    EXPECT_GE(Track(*dlg)->tickInterval(), 50'000'000 / CSection::kMaxTicks);
    EXPECT_EQ(Track(*dlg)->maximum(), 50'000'000);
    // The edit box keeps the chosen interval of 1 second.
    EXPECT_EQ(FindControl<QLineEdit>(dlg.get(), 1094)->text(), QStringLiteral("1"));
}

// The shell-open handler gets the file's URL and answers whether an application took it; no real
// program is started.
TEST_F(SectionDlgTest, PlayOpensTheFileAndWarnsWithoutAnApplication) {
    std::vector<QUrl> opened;
    bool associated = true;
    ScopedShellOpenHandler shell([&](const QUrl& url) {
        opened.push_back(url);
        return associated;
    });
    std::vector<MessageBoxRequest> boxes;
    ScopedMessageBoxHandler seam([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return kAnswerOk;
    });
    // The space and the hash sign in the path must come through the URL unchanged, as toLocalFile
    // shows.
    auto dlg = Open(100, QStringLiteral("/music/a song #1.mp3"));
    Click(*dlg, kPlay);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile(), QStringLiteral("/music/a song #1.mp3"));
    EXPECT_TRUE(boxes.empty());

    // The same click with no associated application warns and leaves the dialog open.
    associated = false;
    Click(*dlg, kPlay);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("There is no application associated with the given file name extension."));
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(dlg->isVisible());
}

// Stands in for the desktop's opener while it lives: takes the file addresses that ShellOpen
// hands on, so nothing is really started.
class FileOpener : public QObject {
    Q_OBJECT
public:
    // Registers this object's Open slot, by name, as the desktop services handler for file URLs.
    FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    // Unregisters in the destructor so later cases get the usual handling of file URLs again.
    ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QUrl> opened;
public slots:
    // A slot, so it can be reached by the name given to setUrlHandler.
    void Open(const QUrl& url) { opened.push_back(url); }
};

// Runs against a sandboxed freedesktop.org setup, so the desktop's real associations decide
// whether Play finds a player.
TEST_F(SectionDlgTest, PlayAsksTheDesktopWhichApplicationPlaysTheFile) {
#ifdef _WIN32
    GTEST_SKIP() << "the desktop's file associations here are freedesktop.org's; Windows' (the shell's "
                    "\"open\" verb and its \"no application associated\" answer) are tested by platform_win_tests";
#endif
    const test::XdgSandbox desktop;
    // Writes a small file with an .mp3 name in the sandbox and returns its full path.
    const QString song = QString::fromStdString(desktop.Write("music/song.mp3", "\xFF\xFB\x90\x64"));
    FileOpener opener;
    std::vector<MessageBoxRequest> boxes;
    ScopedMessageBoxHandler seam([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return kAnswerOk;
    });
    auto dlg = Open(100, song);

    Click(*dlg, kPlay);  // nothing on this desktop plays MP3 files
    EXPECT_TRUE(opener.opened.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("There is no application associated with the given file name extension."));
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);

    // Adds a desktop entry claiming audio/mpeg; the next click hands the file to the desktop's
    // opener and warns no more.
    desktop.Write("usr/applications/player.desktop", test::XdgSandbox::DesktopFile("audio/mpeg;"));
    Click(*dlg, kPlay);
    EXPECT_EQ(opener.opened, std::vector<QUrl>{QUrl::fromLocalFile(song)});
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(SectionDlgTest, PlayNeverHandsTheFileBackToThisProgram) {
#ifdef _WIN32
    GTEST_SKIP() << "the desktop's file associations here are freedesktop.org's; Windows' (the shell's "
                    "\"open\" verb and its \"no application associated\" answer) are tested by platform_win_tests";
#endif
    const test::XdgSandbox desktop;
    const QString song = QString::fromStdString(desktop.Write("music/song.mp3", "\xFF\xFB\x90\x64"));
    // The desktop file name under which this program is registered.
    const std::string own = OwnApplicationId().toStdString();
    // This program opens MP3 files, and is their default.
    desktop.Write("usr/applications/" + own, test::XdgSandbox::DesktopFile("audio/mpeg;"));
    // Makes this program the default for audio/mpeg, the case where the desktop would hand the
    // file back.
    desktop.Write("config/mimeapps.list", "[Default Applications]\naudio/mpeg=" + own + ";\n");
    FileOpener opener;
    std::vector<MessageBoxRequest> boxes;
    ScopedMessageBoxHandler seam([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return kAnswerOk;
    });
    auto dlg = Open(100, song);

    Click(*dlg, kPlay);  // nothing else plays MP3 files
    EXPECT_TRUE(opener.opened.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("There is no application associated with the given file name extension."));

    // A player that writes down what it was given: started with the file itself, since the
    // desktop's opener would give it back to this program.
    const std::string played = desktop.Dir() / "played.txt";
    // The script writes its first argument to a temporary file and renames it into place, so once
    // the polled file exists its content is complete.
    const std::string script = desktop.Write("player.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" '" + played + "'\n");
    // The script must be executable for the desktop entry to start it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    desktop.Write("usr/applications/player.desktop",
                  "[Desktop Entry]\nType=Application\nName=Player\nExec=" + script + " %f\nMimeType=audio/mpeg;\n");
    Click(*dlg, kPlay);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(opener.opened.empty());
    // Polls for up to 10 s, in 10 ms waits that keep the Qt event loop running.
    for (int waited = 0; waited < 10000 && !std::filesystem::exists(played); waited += 10)
        QTest::qWait(10);
    std::ifstream in(played);
    const std::string given((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(given, song.toStdString());
}

// Grows the dialog by 200 by 40 pixels, checks how the controls follow, and cancels; both saves on
// closing must write the same bytes.
TEST_F(SectionDlgTest, PlacementIsSavedTwiceOnCloseAndRestoredOnTheNextOpening) {
    QSize wider;
    {
        auto dlg = Open(100);
        const QRect track = Track(*dlg)->geometry();
        const QRect ok = FindControl(dlg.get(), IDOK)->geometry();
        const QRect tick = FindControl(dlg.get(), 1094)->geometry();
        // OK's centre as a fraction of the dialog's width; with the width 200 px larger, OK must
        // keep that fraction within one pixel, that is stay centred while keeping its size.
        const double okCentre = (ok.left() + ok.right() + 1) / 2.0 / dlg->width();
        dlg->resize(dlg->size() + QSize(200, 40));
        wider = dlg->size();
        // The extra height goes to the waveform: the controls below it move down.
        EXPECT_EQ(Track(*dlg)->geometry(), track.adjusted(0, 40, 200, 40));
        const QRect okNow = FindControl(dlg.get(), IDOK)->geometry();
        EXPECT_EQ(okNow.size(), ok.size());
        EXPECT_EQ(okNow.top(), ok.top() + 40);
        EXPECT_NEAR((okNow.left() + okNow.right() + 1) / 2.0 / dlg->width(), okCentre,
                    1.0 / dlg->width());
        // The tick interval box only moves down by the 40 pixels, keeping its left edge.
        EXPECT_EQ(FindControl(dlg.get(), 1094)->geometry(), tick.translated(0, 40));
        Click(*dlg, IDCANCEL);
    }
    std::vector<std::vector<std::uint8_t>> saved;
    // Only writes to the Position section under the dialog's placement key count.
    for (const auto& w : profile.writes)
        if (w.section == "Position" && w.entry == CSection::PlacementKey().toStdString())
            saved.push_back(w.bytes);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], saved[1]);
    // Both copies are 44 bytes.
    EXPECT_EQ(saved[0].size(), 44u);

    // A new dialog restores the saved placement, including the larger size.
    auto again = Open(100);
    EXPECT_EQ(again->size(), wider);
}

// ---- The waveform strip ------------------------------------------------------------------

class SectionWaveformTest : public SectionDlgTest {
protected:
    // Clears the session waveform cache before and after each case so a case cannot draw another's
    // envelope.
    void SetUp() override {
        SectionDlgTest::SetUp();
        WaveformCache::Session().Clear();
    }
    void TearDown() override {
        WaveformCache::Session().Clear();
        SectionDlgTest::TearDown();
    }
    // The waveform strip, found by its control id.
    static CWaveformCtrl* Strip(CSection& dlg) { return FindControl<CWaveformCtrl>(&dlg, 1109); }
    // Opens the dialog on a file and waits for its envelope to be complete.
    std::unique_ptr<CSection> OpenDecoded(std::uint32_t duration, const std::string& path) {
        auto dlg = Open(duration, QString::fromStdString(path));
        CWaveformCtrl* strip = Strip(*dlg);
        // Run in an immediately called lambda that returns void, not in this function, which
        // returns the dialog; the decode gets up to 20 s.
        [&] { WAIT_VERIFY_WITH_TIMEOUT(!strip->Decoding(), 20000); }();
        return dlg;
    }
    // A file of `copies` x 10 seconds of music, made without an Info tag so that copies of it
    // simply follow one another.
    std::string MakeMusic(const std::string& name, int copies = 1) {
        // Built in the test's temporary directory, which the fixture owns.
        const std::string once = dir / ("once-" + name);
        test::MakeMp3(once, {.waveform = test::Waveform::Music, .rate = 44100, .channels = 2, .seconds = 10},
                      {.infoTag = false});
        const std::string bytes = test::ReadFileBytes(once);
        const std::string path = dir / name;
        std::ofstream out(path, std::ios::binary);
        // Appended byte for byte; 30 copies make a 300 s file.
        for (int i = 0; i < copies; ++i) out << bytes;
        return path;
    }
    static int Threads() { return test::ThreadCount(); }
    // The x of the trackbar's handle centre in the strip's coordinates.
    static int HandleCentreInStrip(CSection& dlg) {
        CTrackBarCtrl* track = Track(dlg);
        // A style option filled from the trackbar's state, so the style computes the handle
        // rectangle exactly as it draws it.
        QStyleOptionSlider option;
        option.initFrom(track);
        option.orientation = Qt::Horizontal;
        option.minimum = track->minimum();
        option.maximum = track->maximum();
        option.sliderPosition = track->sliderPosition();
        option.sliderValue = track->value();
        option.tickPosition = track->tickPosition();
        option.tickInterval = track->tickInterval();
        const QRect handle =
            track->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, track);
        // Mapped through the dialog's coordinates because strip and trackbar are siblings, not
        // parent and child.
        return Strip(dlg)->mapFrom(&dlg, track->mapTo(&dlg, handle.center())).x();
    }

    test::TempDir dir;
};

TEST_F(SectionWaveformTest, StripAndTrackbarMoveEachOther) {
    auto dlg = Open(100);
    CWaveformCtrl* strip = Strip(*dlg);
    CTrackBarCtrl* track = Track(*dlg);
    Track(*dlg)->setValue(30);
    Click(*dlg, kSetStart);
    track->setValue(80);
    Click(*dlg, kSetEnd);

    // The strip spans the trackbar, stretches with it, and a second on the strip lies where
    // the handle stands at that second.
    EXPECT_EQ(strip->geometry().left(), track->geometry().left());
    EXPECT_EQ(strip->width(), track->width());
    EXPECT_LT(strip->geometry().bottom(), track->geometry().top());
    // Checked at the minimum size and again after growing by 260 by 30, at both ends and in
    // between.
    for (const QSize grow : {QSize(0, 0), QSize(260, 30)}) {
        dlg->resize(dlg->minimumSize() + grow);
        EXPECT_EQ(strip->width(), track->width());
        for (int value : {0, 1, 37, 99, 100}) {
            track->setValue(value);
            EXPECT_EQ(strip->XOf(value), HandleCentreInStrip(*dlg)) << value;
        }
    }

    // A click picks the second the trackbar picks when clicked at the same x, and rewrites
    // the current position only.
    const auto absolute = Qt::MouseButton(track->style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons));
    const int y = strip->height() / 2;
    // Runs from just left of second 0 to just right of second 100 in 7-pixel steps, so clicks
    // outside the ends are clamped to 0 and 100.
    for (int x = strip->XOf(0) - 3; x <= strip->XOf(100) + 3; x += 7) {
        SCOPED_TRACE(x);
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x, y));
        const int picked = track->value();
        EXPECT_EQ(picked, std::clamp(strip->ValueAt(x), 0, 100));
        EXPECT_EQ(Label(*dlg, 1106), QStringLiteral("Current Position: ") + CSection::TimeText(picked));
        ExpectSection(*dlg, 30, 80);
        if (absolute != Qt::NoButton) {
            // Moved to the far side first so the trackbar click has to move the handle to the
            // picked second.
            track->setValue(picked > 50 ? 0 : 100);
            const QPoint at = track->mapFromGlobal(strip->mapToGlobal(QPoint(x, 0)));
            QTest::mouseClick(track, absolute, {}, QPoint(at.x(), track->height() / 2));
            EXPECT_EQ(track->value(), picked);
        }
    }
    // Dragging follows the mouse.
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(strip->XOf(10), y));
    EXPECT_EQ(track->value(), 10);
    QTest::mouseMove(strip, QPoint(strip->XOf(64), y));
    EXPECT_EQ(track->value(), 64);
    // After release, further mouse moves no longer move the trackbar.
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(strip->XOf(64), y));
    QTest::mouseMove(strip, QPoint(strip->XOf(90), y));
    EXPECT_EQ(track->value(), 64);

    // The painted position line follows the trackbar; the section's ends are marked.
    const auto isPositionLine = [&](const QImage& image, int x) {
        const QColor c = image.pixelColor(x, 3);
        return c.red() > 150 && c.green() < 100 && c.blue() < 100;
    };
    for (int value : {12, 55}) {
        track->setValue(value);
        const QImage image = strip->grab().toImage();
        EXPECT_TRUE(isPositionLine(image, strip->XOf(value))) << value;
        EXPECT_FALSE(isPositionLine(image, strip->XOf(value + 5))) << value;
        // The start at 30 and the end at 80 are marked in the palette's highlight colour.
        EXPECT_EQ(image.pixelColor(strip->XOf(30), 3), strip->palette().color(QPalette::Highlight));
        EXPECT_EQ(image.pixelColor(strip->XOf(80), 3), strip->palette().color(QPalette::Highlight));
    }
}

TEST_F(SectionWaveformTest, ReopeningTheSameFileDrawsFromTheCache) {
    const std::string path = MakeMusic("song.mp3");
    std::shared_ptr<const WaveformEnvelope> first;
    {
        auto dlg = OpenDecoded(10, path);
        // The first opening decodes the file and finishes with a Done envelope.
        EXPECT_FALSE(Strip(*dlg)->FromCache());
        first = Strip(*dlg)->Envelope();
        ASSERT_EQ(first->GetState(), WaveformEnvelope::State::Done);
        Click(*dlg, IDCANCEL);
    }
    {
        auto dlg = Open(10, QString::fromStdString(path));
        EXPECT_TRUE(Strip(*dlg)->FromCache());
        EXPECT_FALSE(Strip(*dlg)->Decoding());
        // The second opening shares the very envelope object the first made, so nothing is
        // decoded.
        EXPECT_EQ(Strip(*dlg)->Envelope(), first);
        // Shown again on the next showing of the same window, too.
        Click(*dlg, IDOK);
        dlg->show();
        EXPECT_TRUE(Strip(*dlg)->FromCache());
    }
    // A file changed since is decoded anew.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(3));
    auto dlg = Open(10, QString::fromStdString(path));
    EXPECT_FALSE(Strip(*dlg)->FromCache());
    EXPECT_NE(Strip(*dlg)->Envelope(), first);
}

TEST_F(SectionWaveformTest, ThePausesAndTheSplitsOfAWholeFileCutAreShown) {
    // 12 s of tone with two pauses: 3 to 4 s and 7.5 to 8.5 s.
    test::Audio audio = test::Synthesise({.waveform = test::Waveform::Sine, .rate = 44100, .channels = 1, .seconds = 12});
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
        const double t = double(i) / 44100;
        // Zeroes the samples of the two pauses; at 44100 Hz, second 3 starts at sample 132300.
        if ((t >= 3 && t < 4) || (t >= 7.5 && t < 8.5)) audio.samples[i] = 0;
    }
    const std::string path = dir / "pauses.mp3";
    test::EncodeMp3(audio, path);
    // Split every 5 s, moving each split point by up to 3 s to a pause.
    settings.Length = 5;
    settings.AdjustWindow = 3;
    settings.MinLength = 1;
    const struct {
        SplitMode mode;
        std::vector<double> splits;
    } cases[] = {
        {SplitMode::EveryLength, {5, 10}},
        // Each point of the fixed split moves to the middle of the pause within 3 s of it.
        {SplitMode::EveryLengthInPauses, {3.5, 8}},
        {SplitMode::AtPauses, {3.5, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        settings.SplitMode = c.mode;
        auto dlg = Open(12, QString::fromStdString(path));
        CWaveformCtrl* strip = Strip(*dlg);
        // The preview starts empty; the pauses appear only once the analysis has run.
        EXPECT_TRUE(strip->Preview().pauses.empty()) << "nothing before the analysis has found it";
        WAIT_VERIFY_WITH_TIMEOUT(!strip->Analysing(), 20000);
        const SplitPreview& preview = strip->Preview();
        // The pauses, to a few windows of the level pass (the encoder smears the edges).
        ASSERT_EQ(preview.pauses.size(), 2u);
        EXPECT_NEAR(preview.pauses[0].start, 3.0, 0.05);
        EXPECT_NEAR(preview.pauses[0].end, 4.0, 0.05);
        EXPECT_NEAR(preview.pauses[1].start, 7.5, 0.05);
        EXPECT_NEAR(preview.pauses[1].end, 8.5, 0.05);
        ASSERT_EQ(preview.splits.size(), c.splits.size());
        for (std::size_t k = 0; k < c.splits.size(); ++k) EXPECT_NEAR(preview.splits[k], c.splits[k], 0.05) << k;
    }
    // A file that cannot be decoded shows neither.
    const std::string text = dir / "notes.mp3";
    // Plain text under an .mp3 name, which does not decode.
    std::ofstream(text) << "not audio";
    auto dlg = Open(12, QString::fromStdString(text));
    WAIT_VERIFY_WITH_TIMEOUT(!Strip(*dlg)->Analysing(), 20000);
    EXPECT_TRUE(Strip(*dlg)->Preview().pauses.empty());
    EXPECT_TRUE(Strip(*dlg)->Preview().splits.empty());
}

TEST_F(SectionWaveformTest, ClosingDuringTheDecodeStopsItAndLeavesNoThread) {
    const std::string path = MakeMusic("long.mp3", 30);  // 5 minutes
    const int before = Threads();
    // Both closing buttons must stop the decode and the analysis.
    for (int button : {IDCANCEL, IDOK}) {
        auto dlg = Open(300, QString::fromStdString(path));
        CWaveformCtrl* strip = Strip(*dlg);
        ASSERT_TRUE(strip->Decoding());
        ASSERT_TRUE(strip->Analysing());
        // At least two more threads run while the dialog is open.
        EXPECT_GE(Threads(), before + 2);  // the decode, and the pause analysis
        QTest::qWait(30);
        Click(*dlg, button);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(strip->Decoding());
        EXPECT_FALSE(strip->Analysing());
        // Waits for the thread count to settle and expects it back at the starting count or below.
        EXPECT_LE(test::SettledCount(Threads, before), before);
        // The stopped envelope is left unfinished, and nothing unfinished enters the cache.
        EXPECT_NE(strip->Envelope()->GetState(), WaveformEnvelope::State::Done);
        EXPECT_EQ(WaveformCache::Session().Size(), 0u);
    }
    // Destroying an open dialog stops it as well.
    {
        // Destroyed while still decoding, at the end of this block, without any button.
        auto dlg = Open(300, QString::fromStdString(path));
        ASSERT_TRUE(Strip(*dlg)->Decoding());
    }
    EXPECT_LE(test::SettledCount(Threads, before), before);
}

TEST_F(SectionWaveformTest, UndecodableFileShowsTheNoteAndTheDialogWorksOn) {
    const std::string text = dir / "notes.mp3";
    test::WriteTextFile(text);
    // A text file and a path with no file behind it both show the note.
    for (const std::string& path : {text, dir / "gone.mp3"}) {
        SCOPED_TRACE(path);
        auto dlg = Open(100, QString::fromStdString(path));
        CWaveformCtrl* strip = Strip(*dlg);
        WAIT_VERIFY(!strip->Decoding());  // the thread is joined once the failure is seen
        EXPECT_EQ(strip->Note(), CWaveformCtrl::UndecodableNote());
        // From 0, plus a minute gives 60 as the start; the click on the strip at second 90 gives
        // the end.
        Click(*dlg, kPlus1Min);
        Click(*dlg, kSetStart);
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->XOf(90), strip->height() / 2));
        Click(*dlg, kSetEnd);
        ExpectSection(*dlg, 60, 90);
        Click(*dlg, IDOK);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
    }
    // A file that decodes shows no note.
    auto dlg = OpenDecoded(10, MakeMusic("fine.mp3"));
    // An empty note for a file that decodes.
    EXPECT_EQ(Strip(*dlg)->Note(), QString());
}

}  // namespace
}  // namespace snipwell

#include "section_dlg_test.moc"
