// In-place editing of report list cells: starting an edit, the keys that end or move it,
// click-to-edit, and every event that commits or discards it.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include "report_fixture.h"
#include "ui/framework/image_list.h"

#ifndef SNIPWELL_SCREENSHOT_DIR
#define SNIPWELL_SCREENSHOT_DIR "screenshots"
#endif

namespace snipwell::test {
namespace {

// Activates the window before editing because the tests check that keyboard focus sits on the
// editor or the list.
class EditTest : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        list->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
        // Starts with three rows, editing on and only column 0 editable.
        Fill();
        list->EnableCellEditing(true);
        list->AddEditableColumn(0);
    }

    // Brings back the same three rows and drops recorded edits, so each table case starts from the
    // same state.
    void Fill() {
        list->DeleteRows(ITEM_ALL);
        for (const char* name : {"song.mp3", "tune.mp3", "beat.mp3"}) Add({name, 1.0, "", 44100, 2});
        notify.edited.clear();
    }

    // CellEditor may be null before any edit, so EditorShown checks for that before visibility.
    QLineEdit* Editor() const { return list->CellEditor(); }
    bool EditorShown() const { return Editor() && Editor()->isVisible(); }
    // The keys go to the editor, not to the list.
    void Type(const char* text) { QTest::keyClicks(Editor(), QString::fromLatin1(text)); }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(Editor(), key, mods); }
    void Click(int row, int column) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, CellCentre(row, column)); }
};

TEST_F(EditTest, EditorCoversTheCellWithTheNameBeforeTheExtensionSelected) {
    ASSERT_TRUE(list->BeginCellEdit(1, 0));
    ASSERT_TRUE(EditorShown());
    EXPECT_TRUE(list->IsEditingCell());
    EXPECT_EQ(list->EditRow(), 1);
    EXPECT_EQ(list->EditColumn(), 0);
    EXPECT_EQ(Editor()->text(), QStringLiteral("tune.mp3"));
    // Only the part before the extension is selected, so typing "x" gives "x.mp3".
    EXPECT_EQ(Editor()->selectedText(), QStringLiteral("tune"));
    const QRect cell = list->visualRect(list->model()->index(1, 0));
    EXPECT_EQ(Editor()->geometry().left(), cell.left());
    EXPECT_EQ(Editor()->geometry().width(), cell.width());
    // The editor is centred on the row and at least as tall as the cell.
    EXPECT_EQ(Editor()->geometry().center().y(), cell.center().y());
    EXPECT_GE(Editor()->geometry().height(), cell.height());
    EXPECT_EQ(Editor()->font(), list->font());
    EXPECT_EQ(Editor()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_TRUE(Editor()->hasFocus());
    EXPECT_EQ(list->GetEditStartText(), QStringLiteral("tune.mp3"));
    EXPECT_EQ(list->CountRows(ITEM_SELECTED), 1);
    EXPECT_EQ(list->FindNextRow(ITEM_SELECTED | ITEM_FOCUSED), 1);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SNIPWELL_SCREENSHOT_DIR)));
    EXPECT_TRUE(list->grab().save(QStringLiteral(SNIPWELL_SCREENSHOT_DIR "/report_list_editing.png")));
    // The same cell again changes nothing.
    Type("x");
    // Asking for the cell being edited returns true and keeps the typed text.
    EXPECT_TRUE(list->BeginCellEdit(1, 0));
    EXPECT_EQ(Editor()->text(), QStringLiteral("x.mp3"));

    // A right-aligned column edits right-aligned; a text without "." is selected whole; the
    // text at edit start belongs to the first column only.
    list->AddEditableColumn(2);
    ASSERT_TRUE(list->BeginCellEdit(0, 2));
    // Starting another cell first commits the open edit.
    EXPECT_EQ(notify.edited.size(), 1u) << "the edit of (1, 0) was committed";
    EXPECT_EQ(Editor()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // "MP3" has no dot, so all of it is selected.
    EXPECT_EQ(Editor()->selectedText(), QStringLiteral("MP3"));
    EXPECT_EQ(list->GetEditStartText(), QStringLiteral("tune.mp3"));

    // A cell with an image keeps its image visible.
    auto images = std::make_shared<CImageList>();
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    images->Add(QIcon(pixmap));
    list->SetSmallImageList(images);
    list->SetCellImage(2, 0, 0);
    ASSERT_TRUE(list->BeginCellEdit(2, 0));
    // The editor starts at least the image's 16 pixels into the cell.
    EXPECT_GE(Editor()->geometry().left(), list->visualRect(list->model()->index(2, 0)).left() + 16);

    // Nothing to edit outside the list or in a hidden column.
    EXPECT_FALSE(list->BeginCellEdit(3, 0));
    // There are columns 0 to 7 only.
    EXPECT_FALSE(list->BeginCellEdit(0, 8));
    list->ShowColumn(4, false);
    EXPECT_FALSE(list->BeginCellEdit(0, 4));
    EXPECT_FALSE(list->FinishCellEdit(true)) << "no edit left";
}

TEST_F(EditTest, KeysCommitDiscardOrMoveTheEdit) {
    list->AddEditableColumn(2);
    const struct {
        const char* what;
        int row, column;
        const char* typed;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::vector<QString> names;
        size_t notified;
        int endRow, endColumn;  // the cell edited afterwards, -1 for none
    } cases[] = {
        {"Enter with a change commits", 1, 0, "x", Qt::Key_Return, {}, Strings({"song.mp3", "x.mp3", "beat.mp3"}), 1, -1, -1},
        {"keypad Enter too", 1, 0, "y", Qt::Key_Enter, Qt::KeypadModifier, Strings({"song.mp3", "y.mp3", "beat.mp3"}), 1, -1, -1},
        {"Enter without a change says nothing", 1, 0, "", Qt::Key_Return, {}, Strings({"song.mp3", "tune.mp3", "beat.mp3"}), 0, -1, -1},
        {"Escape keeps the old text", 1, 0, "x", Qt::Key_Escape, {}, Strings({"song.mp3", "tune.mp3", "beat.mp3"}), 0, -1, -1},
        {"Up on the first row wraps to the last", 0, 0, "", Qt::Key_Up, {}, Strings({"song.mp3", "tune.mp3", "beat.mp3"}), 0, 2, 0},
        {"Down on the last row wraps to the first", 2, 0, "", Qt::Key_Down, {}, Strings({"song.mp3", "tune.mp3", "beat.mp3"}), 0, 0, 0},
        {"Down commits on its way", 1, 0, "x", Qt::Key_Down, {}, Strings({"song.mp3", "x.mp3", "beat.mp3"}), 1, 2, 0},
        {"Tab goes to the next editable column", 1, 0, "", Qt::Key_Tab, {}, Strings({"song.mp3", "tune.mp3", "beat.mp3"}), 0, 1, 2},
        {"Tab on the last wraps to the first", 1, 2, "", Qt::Key_Tab, {}, Strings({"song.mp3", "tune.mp3", "beat.mp3"}), 0, 1, 0},
        {"Shift+Tab goes back, wrapping", 1, 0, "", Qt::Key_Backtab, Qt::ShiftModifier, Strings({"song.mp3", "tune.mp3", "beat.mp3"}), 0, 1, 2},
    };
    // Each case starts from fresh rows, types, presses one key and checks rows, notifications and
    // the cell edited afterwards.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fill();
        ASSERT_TRUE(list->BeginCellEdit(c.row, c.column));
        Type(c.typed);
        Key(c.key, c.mods);
        EXPECT_EQ(Names(), c.names);
        ASSERT_EQ(notify.edited.size(), c.notified);
        if (c.notified) {
            const NotifyRecorder::Edited& e = notify.edited.front();
            EXPECT_EQ(e.row, c.row);
            EXPECT_EQ(e.column, c.column);
            // The notification arrives while the list still reports an edit on the same row.
            EXPECT_TRUE(e.stillEditing);
            EXPECT_EQ(e.editRow, c.row);
            // The cell already holds the new text when the owner is told.
            EXPECT_EQ(e.cellText, c.names[static_cast<size_t>(c.row)]);
        }
        EXPECT_EQ(list->EditRow(), c.endRow);
        EXPECT_EQ(list->EditColumn(), c.endColumn);
        // The editor is visible only when the key moved the edit on to another cell.
        EXPECT_EQ(EditorShown(), c.endRow >= 0);
        if (c.endRow < 0) {
            EXPECT_EQ(QApplication::focusWidget(), list.get()) << "the focus is back on the list";
        }
        // Ends any edit still open so the next case starts without one.
        list->FinishCellEdit(false);
    }
}

TEST_F(EditTest, ClickEditsOnlyARowThatWasAlreadySelectedAndFocused) {
    // The first click only selects and focuses row 2.
    Click(2, 0);
    EXPECT_FALSE(list->IsEditingCell());
    EXPECT_EQ(list->FindNextRow(ITEM_SELECTED | ITEM_FOCUSED), 2);
    // The second click on the already selected, focused row starts the edit.
    Click(2, 0);
    ASSERT_TRUE(list->IsEditingCell());
    EXPECT_EQ(list->EditRow(), 2);

    // A click while editing only ends the edit (committing it); a column that is not
    // editable is never edited.
    Type("x");
    // Column 3 is not editable; the click ends the edit and commits "x.mp3".
    Click(2, 3);
    EXPECT_FALSE(list->IsEditingCell());
    EXPECT_EQ(list->GetCellText(2, 0), QStringLiteral("x.mp3"));
    EXPECT_EQ(notify.edited.size(), 1u);
    Click(2, 3);
    EXPECT_FALSE(list->IsEditingCell());

    // With a single editable column, Tab edits the same cell again.
    Click(2, 0);
    ASSERT_TRUE(list->IsEditingCell());
    // With column 0 the only editable one, Tab comes back to it and selects "x", the name before
    // ".mp3".
    Key(Qt::Key_Tab);
    EXPECT_EQ(list->EditRow(), 2);
    EXPECT_EQ(list->EditColumn(), 0);
    EXPECT_EQ(Editor()->selectedText(), QStringLiteral("x"));

    // Switching editing off ends the edit, and the later double click on row 0 starts nothing.
    list->EnableCellEditing(false);
    EXPECT_FALSE(list->IsEditingCell());
    Click(0, 0);
    Click(0, 0);
    EXPECT_FALSE(list->IsEditingCell());
}

TEST_F(EditTest, EventsThatDiscardAnEdit) {
    QHeaderView* header = list->header();
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"the mouse wheel",
         [&] {
             const QPointF pos(40, 10);
             // A vertical delta of -120 is one wheel notch down.
             QWheelEvent wheel(pos, list->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(list->viewport(), &wheel);
         }},
        {"the vertical scroll bar", [&] { list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }},
        {"the horizontal scroll bar", [&] { list->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
        {"tracking a header divider",
         [&] {
             // The last pixel of section 0, on its divider, since the header starts unscrolled.
             const QPoint divider(header->sectionSize(0) - 1, header->height() / 2);
             QTest::mousePress(header->viewport(), Qt::LeftButton, {}, divider);
             QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, divider);
         }},
        {"dragging a column", [&] { header->moveSection(3, 5); }},
        {"deleting the edited row", [&] { list->DeleteRow(1); }},
        {"deleting rows by state", [&] { list->DeleteRows(ITEM_SELECTED); }},
        {"a modal window over the list",
         [&] {
             // The dialog only has to appear; it closes when the lambda returns.
             QDialog window(list.get());
             window.setModal(true);
             window.show();
             QApplication::processEvents();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fill();
        ASSERT_TRUE(list->BeginCellEdit(1, 0));
        Type("x");
        c.act();
        // Each event ends the edit without a notification and without saving "x.mp3".
        EXPECT_FALSE(list->IsEditingCell());
        EXPECT_FALSE(EditorShown());
        EXPECT_TRUE(notify.edited.empty());
        for (const QString& name : Names()) EXPECT_NE(name, QStringLiteral("x.mp3"));
    }
}

TEST_F(EditTest, EventsThatCommitAnEdit) {
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"a header click", [&] { ClickHeader(2); }},
        {"a right click", [&] { QTest::mouseClick(list->viewport(), Qt::RightButton, {}, CellCentre(0, 0)); }},
        {"switching editing off", [&] { list->EnableCellEditing(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fill();
        // One case switches editing off, so it is switched back on for each case.
        list->EnableCellEditing(true);
        ASSERT_TRUE(list->BeginCellEdit(1, 0));
        Type("x");
        c.act();
        EXPECT_FALSE(list->IsEditingCell());
        ASSERT_EQ(notify.edited.size(), 1u);
        EXPECT_EQ(notify.edited.front().row, 1);
        EXPECT_EQ(notify.edited.front().cellText, QStringLiteral("x.mp3"));
        const std::vector<QString> names = Names();
        // A header click may reorder the rows, so the name is searched for rather than read at row
        // 1.
        EXPECT_NE(std::find(names.begin(), names.end(), QStringLiteral("x.mp3")), names.end());
    }
}

TEST_F(EditTest, ChangesMadeByCodeLeaveTheEditOpenOnItsRow) {
    // Only the user commits an edit (a loader adding rows meanwhile must not rename a file
    // with half a name), and the edit stays with the row it began on.
    const struct {
        const char* what;
        std::function<void()> act;
        int editRow;  // where the edited row is afterwards
    } cases[] = {
        {"inserting a row above", [&] { list->InsertRow(0, QStringLiteral("new.mp3")); }, 2},
        {"inserting a row below", [&] { list->InsertRow(3, QStringLiteral("new.mp3")); }, 1},
        {"deleting a row above", [&] { list->DeleteRow(0); }, 0},
        {"deleting a row below", [&] { list->DeleteRow(2); }, 1},
        {"changing another cell", [&] { list->SetCellText(0, 3, QStringLiteral("1.00")); }, 1},
        {"changing a cell of the edited row", [&] { list->SetCellText(1, 3, QStringLiteral("1.00")); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fill();
        // Cleared after Fill, right before the edit begins.
        notify.edited.clear();
        ASSERT_TRUE(list->BeginCellEdit(1, 0));  // tune.mp3
        Type("x");
        c.act();
        ASSERT_TRUE(list->IsEditingCell());
        EXPECT_EQ(list->EditRow(), c.editRow);
        EXPECT_TRUE(EditorShown());
        EXPECT_TRUE(notify.edited.empty());
        // The cell keeps the old text until the user commits.
        EXPECT_EQ(list->GetCellText(c.editRow, 0), QStringLiteral("tune.mp3"));
        // The editor moves with its row.
        EXPECT_EQ(Editor()->geometry().center().y(), list->visualRect(list->model()->index(c.editRow, 0)).center().y());
        Key(Qt::Key_Return);
        ASSERT_EQ(notify.edited.size(), 1u);
        // The notification gives the row's index after the change, not where the edit began.
        EXPECT_EQ(notify.edited.front().row, c.editRow);
        EXPECT_EQ(list->GetCellText(c.editRow, 0), QStringLiteral("x.mp3"));
    }
}

TEST_F(EditTest, OwnerMayPutTheOldTextBackWhenNotified) {
    // As the main window does when renaming the file fails.
    notify.onEdited = [&](const ReportCellEditedEvent& e) {
        // The handler runs inside the notification, so its reset is the text left in the cell
        // afterwards.
        e.list()->SetCellText(e.row(), e.column(), e.list()->GetEditStartText());
    };
    ASSERT_TRUE(list->BeginCellEdit(1, 0));
    Type("x");
    Key(Qt::Key_Return);
    EXPECT_EQ(notify.edited.size(), 1u);
    EXPECT_EQ(list->GetCellText(1, 0), QStringLiteral("tune.mp3"));
    EXPECT_FALSE(list->IsEditingCell());
}

TEST_F(EditTest, AnEditTravelsWithItsRowThroughASort) {
    ASSERT_TRUE(list->BeginCellEdit(1, 0));  // tune.mp3
    Type("x");
    // The sort moves the edited row while the edit stays open.
    list->SortRows(0, 2, true);  // beat, song, tune
    ASSERT_TRUE(list->IsEditingCell());
    // The edit follows tune.mp3 to row 2.
    EXPECT_EQ(list->EditRow(), 2);
    EXPECT_EQ(Editor()->geometry().center().y(), list->visualRect(list->model()->index(2, 0)).center().y());
    Key(Qt::Key_Return);
    EXPECT_EQ(Names(), Strings({"beat.mp3", "song.mp3", "x.mp3"}));
    ASSERT_EQ(notify.edited.size(), 1u);
    EXPECT_EQ(notify.edited.front().row, 2);
}

}  // namespace
}  // namespace snipwell::test
