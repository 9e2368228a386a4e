#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <memory>
#include <vector>

#include "dialogs/qt_print.h"
#include "framework/profile_sandbox.h"
#include "platform/profile_store_qt.h"
#include "ui/dialogs/section_dlg.h"
#include "ui/dialogs/shell_open.h"
#include "ui/framework/common_controls.h"
#include "ui/framework/control_id.h"
#include "ui/framework/message_box.h"

namespace snipwell {
namespace {

constexpr int kMinus1Min = 1099, kMinus1Sec = 1100, kPlus1Sec = 1098, kPlus1Min = 1097;
constexpr int kSetStart = 1101, kSetEnd = 1102, kPlay = 3;

class SectionDlgTest : public ::testing::Test {
protected:
    void SetUp() override { SetAppProfile(&profile); }
    void TearDown() override { SetAppProfile(nullptr); }

    std::unique_ptr<CSection> Open(std::uint32_t duration,
                                   const QString& path = QStringLiteral("/music/song.mp3")) {
        auto dlg = std::make_unique<CSection>(nullptr, settings);
        dlg->m_nLengthSec = duration;
        dlg->m_strFilePath = path;
        dlg->show();
        return dlg;
    }
    static void Click(CSection& dlg, int id) {
        QTest::mouseClick(FindControl<QPushButton>(&dlg, id), Qt::LeftButton);
    }
    static CTrackBarCtrl* Track(CSection& dlg) { return FindControl<CTrackBarCtrl>(&dlg, 1096); }
    static QString Label(CSection& dlg, int id) { return FindControl<QLabel>(&dlg, id)->text(); }
    // Start, end and length as the members and the labels and the selection show them.
    static void ExpectSection(CSection& dlg, std::uint32_t start, std::uint32_t end) {
        EXPECT_EQ(dlg.m_nStartSec, start);
        EXPECT_EQ(dlg.m_nEndSec, end);
        EXPECT_EQ(dlg.m_nLengthSec, end - start);
        EXPECT_EQ(Label(dlg, 1103), QStringLiteral("Starting Position: ") + CSection::TimeText(start));
        EXPECT_EQ(Label(dlg, 1104), QStringLiteral("End Position: ") + CSection::TimeText(end));
        EXPECT_EQ(Label(dlg, 1105), QStringLiteral("Cutting Length: ") + CSection::TimeText(end - start));
        EXPECT_EQ(Track(dlg)->SelectionStart(), static_cast<int>(start));
        EXPECT_EQ(Track(dlg)->SelectionEnd(), static_cast<int>(end));
    }

    test::RecordingProfile profile;
    Settings settings;
};

TEST_F(SectionDlgTest, OpensOverTheWholeFileAndOkHandsItBack) {
    auto dlg = Open(3725, QStringLiteral("/music/long song.mp3"));
    EXPECT_EQ(dlg->windowTitle(),
              QStringLiteral("Select Cutting Section:  /music/long song.mp3    Length: 01:02:05"));
    CTrackBarCtrl* track = Track(*dlg);
    EXPECT_EQ(track->minimum(), 0);
    EXPECT_EQ(track->maximum(), 3725);
    EXPECT_EQ(track->tickInterval(), 10);
    EXPECT_EQ(FindControl<QLineEdit>(dlg.get(), 1094)->text(), QStringLiteral("10"));
    ExpectSection(*dlg, 0, 3725);
    EXPECT_EQ(Label(*dlg, 1106), QStringLiteral("Current Position: 00:00:00"));
    EXPECT_EQ(dlg->minimumSize(), dlg->size());

    Click(*dlg, IDOK);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->m_nStartSec, 0u);
    EXPECT_EQ(dlg->m_nLengthSec, 3725u);
}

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

TEST_F(SectionDlgTest, MovingTheTrackbarRewritesOnlyTheCurrentPosition) {
    auto dlg = Open(4000);
    Track(*dlg)->setFocus();
    QTest::keyClick(Track(*dlg), Qt::Key_Right);
    QTest::keyClick(Track(*dlg), Qt::Key_End);
    EXPECT_EQ(Label(*dlg, 1106), QStringLiteral("Current Position: 01:06:40"));
    ExpectSection(*dlg, 0, 4000);

    // The trackbar's tooltip tells its position.
    Track(*dlg)->setValue(3725);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), Track(*dlg)->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Track(*dlg), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("01:02:05"));
    QToolTip::hideText();
}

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
        settings.TickFreq = 10;
        auto dlg = Open(c.duration);
        if (c.position >= 0) {
            Track(*dlg)->setValue(c.position);
            Click(*dlg, kSetStart);
        }
        FindControl<QLineEdit>(dlg.get(), 1094)->setText(QStringLiteral("30"));
        Click(*dlg, IDOK);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Invalid Cutting Section!"));
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Error!"));
        EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(settings.TickFreq, 10);  // nothing stored
        Click(*dlg, IDCANCEL);
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_EQ(settings.TickFreq, 10);
    }
}

TEST_F(SectionDlgTest, TickIntervalRunsFrom1To120AndOkStoresIt) {
    // Stored values, also those outside what the dialog offers, and what the dialog shows.
    const struct {
        std::int16_t stored;
        int shown;
    } opening[] = {{10, 10}, {1, 1}, {120, 120}, {0, 1}, {-5, 1}, {500, 120}};
    for (const auto& o : opening) {
        settings.TickFreq = o.stored;
        auto dlg = Open(600);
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
        auto dlg = Open(600);
        auto* edit = FindControl<QLineEdit>(dlg.get(), 1094);
        edit->setText(QString::fromLatin1(t.typed));
        EXPECT_EQ(Track(*dlg)->tickInterval(), t.interval) << t.typed;
        emit edit->editingFinished();
        EXPECT_EQ(edit->text(), QString::number(t.interval)) << t.typed;
        Click(*dlg, IDOK);
        EXPECT_EQ(settings.TickFreq, t.interval) << t.typed;
    }

    // The arrows stop at the ends of the range; the next opening starts where OK left it.
    settings.TickFreq = 119;
    {
        auto dlg = Open(600);
        auto* spin = FindControl<CUpDownCtrl>(dlg.get(), 1095);
        spin->Step(+1);
        spin->Step(+1);
        EXPECT_EQ(Track(*dlg)->tickInterval(), 120);
        Click(*dlg, IDOK);
    }
    auto again = Open(600);
    EXPECT_EQ(FindControl<QLineEdit>(again.get(), 1094)->text(), QStringLiteral("120"));
}

TEST_F(SectionDlgTest, TicksOfAVeryLongFileStayDrawable) {
    settings.TickFreq = 1;
    auto dlg = Open(50'000'000);
    EXPECT_GE(Track(*dlg)->tickInterval(), 50'000'000 / CSection::kMaxTicks);
    EXPECT_EQ(Track(*dlg)->maximum(), 50'000'000);
    EXPECT_EQ(FindControl<QLineEdit>(dlg.get(), 1094)->text(), QStringLiteral("1"));
}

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
    auto dlg = Open(100, QStringLiteral("/music/a song #1.mp3"));
    Click(*dlg, kPlay);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile(), QStringLiteral("/music/a song #1.mp3"));
    EXPECT_TRUE(boxes.empty());

    associated = false;
    Click(*dlg, kPlay);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("There is no application associated with the given file name extension."));
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(SectionDlgTest, PlacementIsSavedTwiceOnCloseAndRestoredOnTheNextOpening) {
    QSize wider;
    {
        auto dlg = Open(100);
        const QRect track = Track(*dlg)->geometry();
        const QRect ok = FindControl(dlg.get(), IDOK)->geometry();
        const QRect tick = FindControl(dlg.get(), 1094)->geometry();
        const double okCentre = (ok.left() + ok.right() + 1) / 2.0 / dlg->width();
        dlg->resize(dlg->size() + QSize(200, 40));
        wider = dlg->size();
        EXPECT_EQ(Track(*dlg)->geometry(), track.adjusted(0, 0, 200, 0));
        const QRect okNow = FindControl(dlg.get(), IDOK)->geometry();
        EXPECT_EQ(okNow.size(), ok.size());
        EXPECT_EQ(okNow.top(), ok.top());
        EXPECT_NEAR((okNow.left() + okNow.right() + 1) / 2.0 / dlg->width(), okCentre,
                    1.0 / dlg->width());
        EXPECT_EQ(FindControl(dlg.get(), 1094)->geometry(), tick);
        Click(*dlg, IDCANCEL);
    }
    std::vector<std::vector<std::uint8_t>> saved;
    for (const auto& w : profile.writes)
        if (w.section == "Position" && w.entry == CSection::PlacementKey().toStdString())
            saved.push_back(w.bytes);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], saved[1]);
    EXPECT_EQ(saved[0].size(), 44u);

    auto again = Open(100);
    EXPECT_EQ(again->size(), wider);
}

}  // namespace
}  // namespace snipwell
