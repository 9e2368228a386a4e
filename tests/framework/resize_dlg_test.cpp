/*
 * Checks a dialog base that repositions registered controls by per-edge modes on resizing, keeps a
 * size grip at its corner, and saves its placement to the application profile on closing.
 * ProgressLikeDlg registers controls in OnInitDialog and may name a placement entry;
 * SectionLikeDlg restores and saves under a fixed entry itself as well. The fixture installs a
 * RecordingProfile as the application profile before each test and removes it afterwards, so every
 * write a dialog makes lands in profile.writes. Initialisation runs when a dialog is shown or
 * InitDialog is called, which the tests need before reading controls, records or the grip.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "framework/mouse_drag.h"
#include "framework/profile_sandbox.h"
#include "platform/profile_store_qt.h"
#include "ui/framework/control_id.h"
#include "ui/framework/message_box.h"
#include "ui/framework/resize_dlg.h"
#include "ui/framework/size_grip.h"

namespace snipwell {
namespace {

// One entry shared by saving, restoring and the write filter below, so all three reach the same
// record.
const QString kSectionEntry = QStringLiteral("{DF40821B-C375-4512-B6F6-280CD34D3781}");

// The progress window's template with a list that fills (1,1,1,1), a text line that acts as
// a status bar (1,1,2,2) and the buttons centred at the bottom (3,3,2,2).
class ProgressLikeDlg : public CResizeDlg {
public:
    // The default empty entry means closing writes nothing.
    explicit ProgressLikeDlg(QString entry = {}) : CResizeDlg(170), m_entry(std::move(entry)) {}

protected:
    // Registration fails for an id with no control, so this relies on the dialog's controls
    // existing when it runs.
    bool OnInitDialog() override {
        CResizeDlg::OnInitDialog();
        // The list grows with both width and height.
        AddLayoutControl(1003, 1, 1, 1, 1, 0, -1, -1, -1, -1);
        // The status line widens with the width and moves down with the height.
        AddLayoutControl(1093, 1, 1, 2, 2);
        // The buttons keep their size, move down with the height and keep their centre at the same
        // fraction of the width.
        for (int id : {1096, 1075, IDCANCEL}) AddLayoutControl(id, 3, 3, 2, 2);
        // Moves across like the buttons but stays put vertically; excluded from the erase, it
        // fills its own background.
        AddLayoutControl(1080, 3, 3, 0, 0, kLayoutExcludeFromErase);
        SetPlacementEntry(m_entry);
        return true;
    }

private:
    QString m_entry;
};

// Like the section dialog: the base saves on destruction, then the window saves again.
class SectionLikeDlg : public CResizeDlg {
public:
    SectionLikeDlg() : CResizeDlg(175) {}
    int saves = 0;

protected:
    bool OnInitDialog() override {
        CResizeDlg::OnInitDialog();
        SetPlacementEntry(kSectionEntry);
        // Restoring under the entry it saves under brings a second opening back at the saved size.
        PlacementStore().RestorePlacement(this, kSectionEntry);
        return true;
    }
    // The base saves under the entry set in OnInitDialog, then this saves again, giving two writes
    // for the entry.
    void OnDestroy() override {
        CResizeDlg::OnDestroy();
        PlacementStore().SavePlacement(this, kSectionEntry);
    }
};

class ResizeDlgTest : public ::testing::Test {
protected:
    // Routes each test's profile writes into profile; TearDown clears it so no later test writes
    // into a destroyed object.
    void SetUp() override { SetAppProfile(&profile); }
    void TearDown() override { SetAppProfile(nullptr); }

    // An empty QRect when no control has the id.
    static QRect At(const QWidget& dlg, int id) {
        const QWidget* w = FindControl(&dlg, id);
        return w != nullptr ? w->geometry() : QRect();
    }
    // Geometry of each direct child with a positive control id, keyed by id, so two snapshots
    // compare control by control.
    static std::map<int, QRect> AllControls(const QWidget& dlg) {
        std::map<int, QRect> all;
        for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (ControlId(w) > 0) all[ControlId(w)] = w->geometry();
        return all;
    }
    test::RecordingProfile profile;
};

TEST_F(ResizeDlgTest, DraggingTheGrip100RightAnd50DownLaysOutByTheModes) {
    ProgressLikeDlg dlg;
    dlg.move(10, 10);
    dlg.show();
    // Lets the window system place and lay out the shown window before sizes are read.
    QTest::qWait(10);
    const QSize before = dlg.size();
    const QRect list = At(dlg, 1003), status = At(dlg, 1093), clear = At(dlg, 1096),
                cancel = At(dlg, IDCANCEL), percent = At(dlg, 1080), other = At(dlg, 1094);

    CSizeGripExt* grip = dlg.SizeGrip();
    // Presses just inside the grip's bottom-right corner and moves by (100, 50).
    test::DragWithMouse(grip, QPoint(grip->width() - 2, grip->height() - 2), QPoint(100, 50));
    QTest::qWait(10);
    // The drag must resize by exactly the distance moved.
    ASSERT_EQ(dlg.size(), before + QSize(100, 50));

    EXPECT_EQ(At(dlg, 1003), list.adjusted(0, 0, 100, 50));
    EXPECT_EQ(At(dlg, 1093), status.adjusted(0, 50, 100, 50));
    for (const auto& [id, was] : {std::pair{1096, clear}, std::pair{IDCANCEL, cancel}}) {
        const QRect now = At(dlg, id);
        EXPECT_EQ(now.size(), was.size()) << id;
        EXPECT_EQ(now.top(), was.top() + 50) << id;
        // The centre stays at its registered fraction of the width (to the pixel).
        const double fraction = (was.left() * 2.0 + was.width()) / 2 / before.width();
        const double centre = (now.left() * 2.0 + now.width()) / 2;
        EXPECT_NEAR(centre / dlg.width(), fraction, 1.0 / dlg.width()) << id;
    }
    // Only its horizontal place may change.
    EXPECT_EQ(At(dlg, 1080).top(), percent.top());
    EXPECT_EQ(At(dlg, 1094), other);  // not registered: keeps its template place
    // The grip follows the corner.
    EXPECT_EQ(dlg.SizeGrip()->geometry().bottomRight(), dlg.rect().bottomRight());
}

TEST_F(ResizeDlgTest, ShrinkingMovesAndNarrowsWithoutALimitOfItsOwn) {
    ProgressLikeDlg dlg;
    dlg.show();
    const QRect list = At(dlg, 1003), status = At(dlg, 1093);
    // Shrinking by 300 by 100 changes the same edges by the negative amounts, with no minimum
    // stopping it.
    dlg.resize(dlg.size() - QSize(300, 100));
    EXPECT_EQ(At(dlg, 1003), list.adjusted(0, 0, -300, -100));
    EXPECT_EQ(At(dlg, 1093), status.adjusted(0, -100, -300, -100));
}

TEST_F(ResizeDlgTest, MinimiseThenRestoreLeavesEveryControlInPlace) {
    ProgressLikeDlg dlg;
    dlg.show();
    dlg.resize(dlg.size() + QSize(40, 30));
    const auto before = AllControls(dlg);
    const QSize size = dlg.size();
    dlg.showMinimized();
    QTest::qWait(10);
    // The window system may shrink a minimised window; it must not lay out against that.
    dlg.resize(160, 28);
    EXPECT_EQ(AllControls(dlg), before);
    dlg.resize(size);
    dlg.showNormal();
    QTest::qWait(10);
    // After restoring the earlier size, all controls match the earlier snapshot.
    EXPECT_EQ(AllControls(dlg), before);
}

TEST_F(ResizeDlgTest, MaximisingHidesTheGripAndRestoringShowsIt) {
    ProgressLikeDlg dlg;
    dlg.show();
    QTest::qWait(10);
    CSizeGripExt* grip = dlg.SizeGrip();
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    const QRect list = At(dlg, 1003);
    const QSize normal = dlg.size();

    dlg.showMaximized();
    QTest::qWait(10);
    // Maximised, the grip is hidden.
    EXPECT_FALSE(grip->isVisible());
    // Laid out with the right and bottom modes.
    EXPECT_EQ(At(dlg, 1003), list.adjusted(0, 0, dlg.width() - normal.width(),
                                           dlg.height() - normal.height()));

    dlg.showNormal();
    QTest::qWait(10);
    EXPECT_TRUE(grip->isVisible());
    // Back to normal: the original geometry, with the grip again at the corner.
    EXPECT_EQ(At(dlg, 1003), list);
    EXPECT_EQ(grip->geometry().bottomRight(), dlg.rect().bottomRight());

    dlg.HideSizeGrip();
    EXPECT_FALSE(grip->isVisible());
    // HideSizeGrip lasts only until the next layout pass, which shows the grip again for a normal
    // window.
    dlg.resize(dlg.size() + QSize(1, 1));  // the next pass decides again
    EXPECT_TRUE(grip->isVisible());
}

TEST_F(ResizeDlgTest, ExcludedControlsPaintTheirOwnBackground) {
    ProgressLikeDlg dlg;
    // Initialises without showing the window.
    dlg.InitDialog();
    // 1080 was registered with kLayoutExcludeFromErase, so it fills its own background; 1081 was
    // not.
    EXPECT_TRUE(FindControl(&dlg, 1080)->autoFillBackground());
    EXPECT_FALSE(FindControl(&dlg, 1081)->autoFillBackground());
}

TEST_F(ResizeDlgTest, RegistrationNeedsAnExistingControlAndKeepsTheLaterOne) {
    ProgressLikeDlg dlg;
    dlg.InitDialog();
    // No control 4242 exists, so the call is refused and nothing recorded.
    EXPECT_FALSE(dlg.AddLayoutControl(4242, 1, 1, 1, 1));
    const std::size_t count = dlg.LayoutRecords().size();
    // Registering 1003 again replaces its record in place: the count stays, it keeps index 0, and
    // the later call's modes win.
    EXPECT_TRUE(dlg.AddLayoutControl(1003, 0, 0, 2, 2));
    ASSERT_EQ(dlg.LayoutRecords().size(), count);
    EXPECT_EQ(dlg.LayoutRecords()[0].id, 1003);
    EXPECT_EQ(dlg.LayoutRecords()[0].topMode, 2);
}

TEST_F(ResizeDlgTest, MinimumTrackingSizeAndPinnedAxes) {
    ProgressLikeDlg dlg;
    dlg.SetMinTrackSize(300, 200);
    // Height not resizable: maximum height is pinned to the minimum 200, while width stays
    // unlimited.
    dlg.SetAllowResize(true, false);
    EXPECT_EQ(dlg.minimumSize(), QSize(300, 200));
    EXPECT_EQ(dlg.maximumHeight(), 200);
    EXPECT_EQ(dlg.maximumWidth(), QWIDGETSIZE_MAX);
}

TEST_F(ResizeDlgTest, AWindowWithoutEntrySavesNothing) {
    ProgressLikeDlg dlg;
    dlg.show();
    dlg.reject();
    // Without an entry, closing writes nothing at all.
    EXPECT_TRUE(profile.writes.empty());
}

TEST_F(ResizeDlgTest, ClosingSavesThePlacementUnderItsEntry) {
    ProgressLikeDlg dlg(QStringLiteral("{A83F0445-657A-447A-BE61-3EE65B083C1E}"));
    dlg.setGeometry(30, 40, 700, 500);
    dlg.show();
    dlg.accept();
    // Closing writes twice: the placement record first, then a number, 0 here.
    ASSERT_EQ(profile.writes.size(), 2u);
    const auto record = WindowPlacement::FromBytes(profile.writes[0].bytes);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->left, 30);
    // right is left plus width: 30 + 700 = 730.
    EXPECT_EQ(record->right, 730);
    EXPECT_EQ(profile.writes[1].number, 0);
}

TEST_F(ResizeDlgTest, AFailedSaveIsReportedAndTheWindowStillCloses) {
    std::vector<MessageBoxRequest> shown;
    // Message box requests go to this handler, which records them and answers OK, so nothing waits
    // for a user.
    ScopedMessageBoxHandler seam([&](const MessageBoxRequest& r) {
        shown.push_back(r);
        return kAnswerOk;
    });
    // Every profile write now fails.
    profile.failWrites = true;
    ProgressLikeDlg dlg(QStringLiteral("entry"));
    dlg.show();
    dlg.reject();
    // The dialog closes despite the failed save.
    EXPECT_FALSE(dlg.isVisible());
    // Exactly one message, "Fail to Save!", with only an OK button.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Fail to Save!"));
    EXPECT_EQ(shown[0].buttons, MessageButtons::Ok);
}

TEST_F(ResizeDlgTest, TheSectionDialogsDoubleSaveWritesTheSameBytes) {
    {
        SectionLikeDlg dlg;
        dlg.show();
        dlg.resize(dlg.size() + QSize(25, 10));
        dlg.accept();
    }
    std::vector<std::vector<std::uint8_t>> records;
    for (const auto& w : profile.writes)
        if (w.entry == kSectionEntry.toStdString()) records.push_back(w.bytes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size(), 44u);
    // Both saves hold the same 44-byte record.
    EXPECT_EQ(records[0], records[1]);

    // The next opening comes back at the saved size.
    const auto saved = WindowPlacement::FromBytes(records[0]);
    SectionLikeDlg again;
    again.show();
    // Restored in OnInitDialog, the width equals the saved right minus left.
    EXPECT_EQ(again.width(), saved->right - saved->left);
    again.reject();
}

TEST_F(ResizeDlgTest, InitialisationRunsOnceBeforeShowingAndAgainAfterClosing) {
    ProgressLikeDlg dlg;
    // No grip before initialisation; showing creates it.
    EXPECT_EQ(dlg.SizeGrip(), nullptr);
    dlg.show();
    ASSERT_NE(dlg.SizeGrip(), nullptr);
    const std::size_t records = dlg.LayoutRecords().size();
    dlg.reject();
    dlg.show();
    // Showing after a close initialises again: records are replaced, not added, and there is one
    // grip, not two.
    EXPECT_EQ(dlg.LayoutRecords().size(), records);  // registered again, not twice
    EXPECT_EQ(dlg.findChildren<CSizeGripExt*>().size(), 1);
}

}  // namespace
}  // namespace snipwell
