// Columns of the report list: hiding and showing, what may and may not widen a hidden
// column, header drags, fitting widths, the header menu and horizontal scrolling.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>

#include "report_fixture.h"
#include "ui/framework/report_model.h"

namespace snipwell::test {
namespace {

// Works on the fixture's eight columns; tests that measure contents or sort call AddSongs first.
class ColumnTest : public ReportFixture {
protected:
    // Two rows whose Size cells read "1.25" and "12.50", giving the Size column a short and a
    // longer content to fit.
    void AddSongs() {
        Add({"one.mp3", 1.25, "2023/01/01 00:00:00", 44100, 2});
        Add({"two.mp3", 12.50, "2023/01/02 00:00:00", 22050, 1});
    }
};

// Column 4 is 120 wide; hiding it records that width and a restore limit of 8, the column count at
// the time.
TEST_F(ColumnTest, HiddenColumnGoesFirstAtWidthZeroAndComesBackLast) {
    QHeaderView* header = list->header();
    ASSERT_TRUE(list->ShowColumn(4, false));
    EXPECT_EQ(header->visualIndex(4), 0);
    EXPECT_EQ(list->GetColumnWidth(4), 0);
    // The other columns keep their relative order and each shift one place right.
    EXPECT_EQ(list->GetColumnOrder(), (std::vector<int>{4, 0, 1, 2, 3, 5, 6, 7}));
    const ColumnState hidden = list->GetColumnState(4);
    EXPECT_FALSE(hidden.shown);
    EXPECT_EQ(hidden.savedWidth, 120);
    EXPECT_EQ(hidden.restoreLimit, 8);

    // Nothing but ShowColumn widens it: not a width request, not fitting, not a divider double-click.
    EXPECT_FALSE(list->SetColumnWidth(4, 50));
    // -1 means every column; the hidden one has to be skipped there too.
    list->AutoSizeColumn(4, true);
    list->AutoSizeColumn(-1, true);
    list->HandleHeaderDividerDblClick(4);
    // x = 1 is at the header's left edge, where the zero-width hidden section now sits.
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(1, header->height() / 2));
    EXPECT_EQ(list->GetColumnWidth(4), 0);
    EXPECT_FALSE(list->IsColumnShown(4));

    // Hiding it again keeps the width it had when it was first hidden.
    list->ShowColumn(4, false);
    EXPECT_EQ(list->GetColumnState(4).savedWidth, 120);

    // It returns at the last visual index, 7 of 8, not at the place it had before hiding.
    ASSERT_TRUE(list->ShowColumn(4, true));
    EXPECT_EQ(header->visualIndex(4), 7);
    EXPECT_EQ(list->GetColumnWidth(4), 120);
    EXPECT_TRUE(list->IsColumnShown(4));
}

TEST_F(ColumnTest, ShowingMovesPastHiddenColumnsAndUpToTheLimitOnly) {
    // Two hidden columns come back in the order they are shown, each at the end.
    list->ShowColumn(5, false);
    list->ShowColumn(2, false);
    // The column hidden most recently takes index 0 and pushes the earlier hidden one right.
    EXPECT_EQ(list->GetColumnOrder(), (std::vector<int>{2, 5, 0, 1, 3, 4, 6, 7}));
    list->ShowColumn(5, true);
    // Only the shown column moves to the end; column 2 stays in front.
    EXPECT_EQ(list->GetColumnOrder(), (std::vector<int>{2, 0, 1, 3, 4, 6, 7, 5}));
    list->ShowColumn(2, true);
    EXPECT_EQ(list->GetColumnOrder(), (std::vector<int>{0, 1, 3, 4, 6, 7, 5, 2}));

    // A column never hidden stays where it is; a column hidden while there were fewer columns
    // comes back no further than its limit.
    list->ShowColumn(3, true);
    // After column 2 moved to the end, column 3 sits at index 2, and showing an already shown
    // column leaves it there.
    EXPECT_EQ(list->header()->visualIndex(3), 2);
    list->ShowColumn(7, false);
    // Column 7 was hidden with 8 columns, so its limit is 8; two inserts raise the count to 10.
    list->InsertReportColumn(8, QStringLiteral("Extra"), kFormatLeft, 40);
    list->InsertReportColumn(9, QStringLiteral("More"), kFormatLeft, 40);
    list->ShowColumn(7, true);
    // The last index would be 9, but the limit caps the return at 8.
    EXPECT_EQ(list->header()->visualIndex(7), 8);
}

TEST_F(ColumnTest, DroppedColumnLandsAfterTheHiddenOnes) {
    QHeaderView* header = list->header();
    list->ShowColumn(4, false);
    list->ShowColumn(5, false);
    // The later hidden column, 5, is first.
    ASSERT_EQ(list->GetColumnOrder(), (std::vector<int>{5, 4, 0, 1, 2, 3, 6, 7}));

    // The user drags "Channel" to the very left edge.
    const QPoint from = SectionCentre(7);
    const QPoint to(1, from.y());
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
    // Steps of 40 pixels carry the pressed button from the section centre to x = 1, as a real drag
    // would.
    for (int x = from.x(); x > to.x(); x -= 40) QTest::mouseMove(header->viewport(), QPoint(x, from.y()));
    QTest::mouseMove(header->viewport(), to);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
    // The drop at index 0 is corrected to index 2, right after the two hidden columns.
    EXPECT_EQ(list->GetColumnOrder(), (std::vector<int>{5, 4, 7, 0, 1, 2, 3, 6}));

    // Whatever moves a column in front of them, it is put right after them.
    header->moveSection(header->visualIndex(6), 0);
    // Moved to 0, column 6 lands at 2 and pushes 7 right.
    EXPECT_EQ(list->GetColumnOrder(), (std::vector<int>{5, 4, 6, 7, 0, 1, 2, 3}));
    header->moveSection(header->visualIndex(7), 1);
    // Moved to 1, which is still among the hidden ones, column 7 also lands at 2.
    EXPECT_EQ(list->GetColumnOrder(), (std::vector<int>{5, 4, 7, 6, 0, 1, 2, 3}));
}

TEST_F(ColumnTest, FittingWidthsUsesContentsAndLeavesHiddenColumnsAlone) {
    AddSongs();
    list->ShowColumn(4, false);
    QHeaderView* header = list->header();

    // A divider double-click fits the contents only: "12.50" is narrower than "Size(MB)".
    const int edge = header->sectionViewportPosition(3) + header->sectionSize(3);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(edge - 1, header->height() / 2));
    const int sizeWidth = list->GetColumnWidth(3);
    // The double-click fitted the cells and ignored the title, so the width falls below the size
    // hint for "Size(MB)".
    EXPECT_LT(sizeWidth, header->sectionSizeHint(3));
    EXPECT_GE(sizeWidth, list->fontMetrics().horizontalAdvance(QStringLiteral("12.50")));
    // With true the width reaches at least the header's size hint, so the title counts as well.
    list->AutoSizeColumn(3, true);
    EXPECT_GE(list->GetColumnWidth(3), header->sectionSizeHint(3));

    // Ctrl with the keypad plus fits every shown column; the main keyboard's plus does not.
    QTest::keyClick(list.get(), Qt::Key_Plus, Qt::ControlModifier);
    // Without the keypad modifier nothing is fitted and Name keeps its 150.
    EXPECT_EQ(list->GetColumnWidth(0), 150);
    QTest::keyClick(list.get(), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_LT(list->GetColumnWidth(0), 150);
    EXPECT_GE(list->GetColumnWidth(0), list->fontMetrics().horizontalAdvance(QStringLiteral("one.mp3")));
    // The keypad fit also measures contents only, so Size gets the same width the double-click
    // gave.
    EXPECT_EQ(list->GetColumnWidth(3), sizeWidth);
    EXPECT_EQ(list->GetColumnWidth(4), 0);
}

TEST_F(ColumnTest, FittingAnEmptyListKeepsTheWidths) {
    // With no rows there is nothing to measure, so the inserted widths, 150 and 88, remain.
    list->AutoSizeColumn(-1, false);
    EXPECT_EQ(list->GetColumnWidth(0), 150);
    EXPECT_EQ(list->GetColumnWidth(7), 88);
}

// A right click as the window system reports it: the button, then the context menu request.
void RightClick(QWidget* widget, const QPoint& pos) {
    QTest::mouseClick(widget, Qt::RightButton, {}, pos);
    // The event carries both the widget-relative position and its screen position.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &menu);
}

// A copy of one menu action; column is the action's data as an int, or -1 when it has no data.
struct MenuItem {
    QString text;
    bool separator;
    bool checked;
    bool enabled;
    int column;
};

// Copies the items inside the menu runner so the test can check them after the runner returns.
std::vector<MenuItem> Items(const QMenu& menu) {
    std::vector<MenuItem> items;
    for (const QAction* a : menu.actions())
        items.push_back({a->text(), a->isSeparator(), a->isChecked(), a->isEnabled(),
                         a->data().isValid() ? a->data().toInt() : -1});
    return items;
}

TEST_F(ColumnTest, HeaderMenuListsColumnsAndTogglesThem) {
    int shown = 0;
    std::vector<MenuItem> items;
    int choose = -1;
    // Stands in for showing the menu: counts each call, records the items, and returns the action
    // whose column data equals choose, or nullptr as if the menu were dismissed.
    list->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        ++shown;
        items = Items(menu);
        for (QAction* a : menu.actions())
            if (a->data().isValid() && a->data().toInt() == choose) return a;
        return nullptr;
    });
    const auto rightClickHeader = [&] { RightClick(list->header()->viewport(), SectionCentre(2)); };

    rightClickHeader();
    ASSERT_EQ(shown, 1);
    const std::vector<QString> titles =
        Strings({"Name", "Path", "Type", "", "Size(MB)", "Last Modified", "Duration", "Frequency", "Channel"});
    ASSERT_EQ(items.size(), titles.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(titles[i].toStdString());
        EXPECT_EQ(items[i].separator, i == 3);
        if (items[i].separator) continue;
        EXPECT_EQ(items[i].text, titles[i]);
        // Before the separator the item index is the column; after it, item i stands for column i
        // - 1, so item 4 is column 3.
        EXPECT_EQ(items[i].column, static_cast<int>(i < 3 ? i : i - 1));
        EXPECT_TRUE(items[i].checked);
        // Only the first two items are disabled.
        EXPECT_EQ(items[i].enabled, i >= 2) << "Name and Path cannot be hidden";
    }

    choose = 5;  // Last Modified
    rightClickHeader();
    EXPECT_FALSE(list->IsColumnShown(5));
    EXPECT_EQ(list->GetColumnWidth(5), 0);

    choose = -1;
    rightClickHeader();
    // Column 5 is item 6 because of the separator, and it is now unchecked.
    EXPECT_FALSE(items[6].checked);

    choose = 5;
    rightClickHeader();
    EXPECT_TRUE(list->IsColumnShown(5));
    // Shown again, column 5 goes to the end at index 7 with its 88 pixels back.
    EXPECT_EQ(list->header()->visualIndex(5), 7);
    EXPECT_EQ(list->GetColumnWidth(5), 88);
    // One menu for each of the four header right-clicks.
    EXPECT_EQ(shown, 4);

    // No header menu for the menu key (no position) or outside the header.
    list->HandleContextMenu(list.get(), QPoint(-1, -1));
    // A screen position inside the list's viewport, not the header.
    list->HandleContextMenu(list.get(), list->viewport()->mapToGlobal(QPoint(40, 40)));
    RightClick(list->viewport(), QPoint(40, 40));
    EXPECT_EQ(shown, 4);
}

TEST_F(ColumnTest, HeaderMenuOfAShortListEndsWithTheSeparator) {
    CReportCtrl small;
    small.InsertReportColumn(0, QStringLiteral("A"));
    small.InsertReportColumn(1, QStringLiteral("B"));
    std::vector<MenuItem> items;
    small.SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        items = Items(menu);
        return nullptr;
    });
    small.resize(200, 100);
    small.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&small));
    RightClick(small.header()->viewport(), QPoint(10, 5));
    // Two column items plus the separator, which stays even with nothing after it.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[2].separator);
}

TEST_F(ColumnTest, EnsureColumnVisibleScrollsTheLeastNeeded) {
    // At 400 wide the 842 pixels of columns overflow the view and can scroll.
    list->resize(400, 320);
    AddSongs();
    QCoreApplication::processEvents();
    QScrollBar* bar = list->horizontalScrollBar();
    QHeaderView* header = list->header();
    const int view = list->viewport()->width();
    ASSERT_LT(view, 450);
    // Section positions ignore scrolling, so they compare directly with scroll bar values.
    const auto left = [&](int c) { return header->sectionPosition(c); };
    const auto right = [&](int c) { return header->sectionPosition(c) + header->sectionSize(c); };

    enum Expect { Unchanged, LeftEdge, RightEdge };
    const struct {
        const char* what;
        int start;
        int column;
        bool partOk;
        Expect expect;
    } cases[] = {
        {"right of the view: its right edge to the right", 0, 7, false, RightEdge},
        {"left of the view: its left edge to the left", -1, 0, false, LeftEdge},
        {"fully in view: nothing", 0, 1, false, Unchanged},
        {"partly in view, and that suffices: nothing", 100, 4, true, Unchanged},
        {"partly in view, and that does not suffice", 100, 4, false, RightEdge},
        {"out of view even partly", 0, 7, true, RightEdge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A start of -1 scrolls fully right first.
        bar->setValue(c.start < 0 ? bar->maximum() : c.start);
        const int before = bar->value();
        list->EnsureColumnVisible(c.column, c.partOk);
        // For RightEdge the column's right edge meets the view's right edge: column 7 ends at 842,
        // so the value becomes 842 - view; column 4 spans 450 to 570, giving 570 - view.
        const int expected = c.expect == Unchanged ? before
                             : c.expect == LeftEdge ? left(c.column)
                                                    : right(c.column) - view;
        EXPECT_EQ(bar->value(), expected);
    }

    // A column wider than the view shows its left edge.
    list->SetColumnWidth(5, view + 100);
    QCoreApplication::processEvents();
    bar->setValue(0);
    list->EnsureColumnVisible(5, false);
    EXPECT_EQ(bar->value(), left(5));
}

TEST_F(ColumnTest, ColumnsInsertedLaterGetCellsAndStates) {
    AddSongs();
    // The call returns the index the column got.
    ASSERT_EQ(list->InsertReportColumn(8, QStringLiteral("Extra")), 8);
    EXPECT_EQ(list->GetColumnCount(), 9);
    // Rows that already existed get an empty cell with the palette's base background in the new
    // column.
    EXPECT_EQ(list->GetCellText(1, 8), QString());
    EXPECT_EQ(list->GetCellBackColor(1, 8), FromQColor(list->palette().color(QPalette::Base)));
    const ColumnState state = list->GetColumnState(8);
    EXPECT_TRUE(state.shown);
    // A column never hidden has savedWidth 0 and restoreLimit -1.
    EXPECT_EQ(state.savedWidth, 0);
    EXPECT_EQ(state.restoreLimit, -1);
    EXPECT_GT(list->GetColumnWidth(8), 0) << "without a width the column fits its title";

    // Deleting column 2 shifts every later column left one place, with cells and titles.
    ASSERT_TRUE(list->DeleteColumn(2));
    EXPECT_EQ(list->GetColumnCount(), 8);
    EXPECT_EQ(list->GetColumnTitle(2), QStringLiteral("Size(MB)"));
    EXPECT_EQ(list->GetCellText(0, 2), QStringLiteral("1.25"));
    // The state of the column inserted at 8 moved to 7 along with it.
    EXPECT_EQ(list->GetColumnState(7).savedWidth, 0);
}

TEST_F(ColumnTest, HeaderSortingCanBeSwitchedOff) {
    AddSongs();
    ASSERT_TRUE(list->EnableHeaderSorting(false));
    // With sorting off, the click leaves the rows in insertion order.
    ClickHeader(0);
    EXPECT_EQ(Names(), Strings({"one.mp3", "two.mp3"}));
    ASSERT_TRUE(list->EnableHeaderSorting(true));
    // Turned back on, the same click sorts, here with two before one.
    ClickHeader(0);
    EXPECT_EQ(Names(), Strings({"two.mp3", "one.mp3"}));

    list->setHeaderHidden(true);
    // With the header hidden the call reports failure.
    EXPECT_FALSE(list->EnableHeaderSorting(true));
}

}  // namespace
}  // namespace snipwell::test
