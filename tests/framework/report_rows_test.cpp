// Rows of the report list: inserting and deleting, row states and filters, cell numbers and
// colours.
#include "report_fixture.h"
#include "test_support/scoped_locale.h"
#include "ui/framework/report_model.h"

namespace snipwell::test {
namespace {

// Fixture with a helper for numbered rows; each Add gives its row a record, so records[i] belongs
// to the row named with i.
class RowTest : public ReportFixture {
protected:
    // Names are zero-padded to three digits, up to row399 for the largest count used here, so text
    // order matches number order.
    void AddNames(int count) {
        for (int i = 0; i < count; ++i)
            Add({QString::asprintf("row%03d", i).toUtf8().constData(), 1.0, "", 44100, 2});
    }
};

TEST_F(RowTest, FiltersCountAndFindRowsByState) {
    AddNames(5);
    ASSERT_TRUE(list->SetRowStates(1, ITEM_SELECTED | ITEM_FOCUSED));
    ASSERT_TRUE(list->SetRowStates(3, ITEM_SELECTED | ITEM_CHECKED));
    // A state of 0 and a row past the end are both refused with false and change nothing.
    EXPECT_FALSE(list->SetRowStates(2, 0));
    EXPECT_FALSE(list->SetRowStates(9, ITEM_SELECTED));

    const struct {
        const char* what;
        unsigned filter;
        int count;
        int first;      // FindNextRow(filter, -1)
        int afterOne;   // FindNextRow(filter, 1)
        int fromBelow;  // FindNextRow(filter, -7)
    } cases[] = {
        {"all", ITEM_ALL, 5, 0, 2, 0},
        {"all wins over other bits", ITEM_ALL | ITEM_CHECKED, 5, 0, 2, 0},
        {"selected", ITEM_SELECTED, 2, 1, 3, 1},
        {"selected and focused", ITEM_SELECTED | ITEM_FOCUSED, 1, 1, -1, 1},
        {"unselected", ITEM_UNSELECTED, 3, 0, 2, 0},
        {"checked", ITEM_CHECKED, 1, 3, 3, 3},
        {"unchecked and unfocused", ITEM_UNCHECKED | ITEM_UNFOCUSED, 3, 0, 2, 0},
        {"no row is both", ITEM_FOCUSED | ITEM_UNFOCUSED, 0, -1, -1, -1},
        {"no filter", 0, 0, -1, -1, -1},
    };
    // With row 1 selected and focused and row 3 selected and checked: FindNextRow searches
    // strictly after the start row, and any negative start such as -7 acts like -1, searching from
    // row 0. All given bits must hold, so FOCUSED|UNFOCUSED matches no row; ITEM_ALL overrides the
    // rest, and a filter of 0 matches nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(list->CountRows(c.filter), c.count);
        EXPECT_EQ(list->FindNextRow(c.filter, -1), c.first);
        EXPECT_EQ(list->FindNextRow(c.filter, 1), c.afterOne);
        EXPECT_EQ(list->FindNextRow(c.filter, -7), c.fromBelow);
    }

    // Returns the number of rows the filter matched, not only those that changed: rows 1 and 3
    // were already selected, yet the result is 5.
    EXPECT_EQ(list->ApplyRowStates(ITEM_ALL, ITEM_SELECTED), 5);
    EXPECT_EQ(list->CountRows(ITEM_SELECTED), 5);
    // Only row 3 is checked, so one row changes.
    EXPECT_EQ(list->ApplyRowStates(ITEM_CHECKED, ITEM_UNSELECTED | ITEM_UNCHECKED), 1);
    // Each of the three states is reported as either its positive or its negative bit.
    EXPECT_EQ(list->GetRowStates(3), unsigned{ITEM_UNSELECTED | ITEM_UNCHECKED | ITEM_UNFOCUSED});
    // No states to apply: nothing is done and 0 comes back, as SetRowStates(2, 0) returned false
    // above.
    EXPECT_EQ(list->ApplyRowStates(ITEM_SELECTED, 0), 0);
    list->SetRowStates(1, ITEM_UNFOCUSED);
    EXPECT_EQ(list->CountRows(ITEM_FOCUSED), 0);
    // A row past the end reports no state bits at all.
    EXPECT_EQ(list->GetRowStates(7), 0u);
}

TEST_F(RowTest, CheckBoxesShowTheCheckedState) {
    AddNames(2);
    list->SetCheckBoxes(true);
    list->SetRowStates(1, ITEM_CHECKED);
    const QAbstractItemModel* model = list->model();
    // With check boxes on, ITEM_CHECKED shows through the model's Qt::CheckStateRole.
    EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    EXPECT_EQ(model->index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // A click on the box is the user's way to change it.
    list->model()->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    // Writing the role back through the model sets ITEM_CHECKED, so rows 0 and 1 are now both
    // checked.
    EXPECT_EQ(list->CountRows(ITEM_CHECKED), 2);
}

TEST_F(RowTest, InsertAndDeleteRows) {
    AddNames(3);
    // A position past the end appends and returns the index used, 3; a negative position is
    // refused with -1.
    EXPECT_EQ(list->InsertRow(99, QStringLiteral("end")), 3);
    EXPECT_EQ(list->InsertRow(-1, QStringLiteral("nowhere")), -1);
    // Inserted at 0, selected and without a record, pushing the other rows down.
    EXPECT_EQ(list->InsertRow(0, QStringLiteral("first"), nullptr, -1, ITEM_SELECTED), 0);
    EXPECT_EQ(Names(), Strings({"first", "row000", "row001", "row002", "end"}));
    EXPECT_EQ(list->GetRowStates(0) & ITEM_SELECTED, unsigned{ITEM_SELECTED});
    EXPECT_EQ(list->GetRowData(0), nullptr);
    // The first Add's record moved with its row to index 1.
    EXPECT_EQ(list->GetRowData(1), records[0].get());
    // Out-of-range reads give null, and writes are refused.
    EXPECT_EQ(list->GetRowData(9), nullptr);
    EXPECT_FALSE(list->SetRowData(9, records[0].get()));

    // Deleting a row with select-next selects the one below it.
    list->ApplyRowStates(ITEM_ALL, ITEM_UNSELECTED);
    // With every row unselected first, any selection afterwards comes from select-next: row001
    // moves up into index 1 and is selected.
    ASSERT_TRUE(list->DeleteRow(1, true));
    EXPECT_EQ(Names(), Strings({"first", "row001", "row002", "end"}));
    EXPECT_EQ(list->FindNextRow(ITEM_SELECTED), 1);
    // Only 4 rows remain, indices 0 to 3.
    EXPECT_FALSE(list->DeleteRow(4));

    list->SetRowStates(3, ITEM_SELECTED);
    // Row 1 (row001, selected by the delete above) and row 3 (end) are selected, so two rows go.
    EXPECT_EQ(list->DeleteRows(ITEM_SELECTED), 2);
    EXPECT_EQ(Names(), Strings({"first", "row002"}));
    EXPECT_EQ(list->DeleteRows(ITEM_ALL), 2);
    EXPECT_EQ(list->GetRowCount(), 0);
    // Deleting from an empty list returns 0.
    EXPECT_EQ(list->DeleteRows(ITEM_ALL), 0);
}

TEST_F(RowTest, DeletingScatteredRowsKeepsTheOthersSelectionAndFocus) {
    // Every other row checked: far more runs than are removed one at a time.
    AddNames(400);
    for (int r = 0; r < 400; r += 2) list->SetRowStates(r, ITEM_CHECKED);
    list->SetRowStates(7, ITEM_SELECTED);
    list->SetRowStates(9, ITEM_SELECTED | ITEM_FOCUSED);
    // All 200 even rows go, leaving only odd ones.
    EXPECT_EQ(list->DeleteRows(ITEM_CHECKED), 200);
    ASSERT_EQ(list->GetRowCount(), 200);
    // Rows 0, 2, 4 and 6 were deleted above row007, so it moves from 7 to 3; row009 likewise moves
    // to 4.
    EXPECT_EQ(list->GetCellText(3, 0), QStringLiteral("row007"));
    EXPECT_EQ(list->GetRowStates(3), unsigned{ITEM_SELECTED | ITEM_UNFOCUSED | ITEM_UNCHECKED});
    EXPECT_EQ(list->GetRowStates(4), unsigned{ITEM_SELECTED | ITEM_FOCUSED | ITEM_UNCHECKED});
    EXPECT_EQ(list->CountRows(ITEM_SELECTED), 2);
    // The record travelled too: index 4 holds row009's record.
    EXPECT_EQ(list->GetRowData(4), records[9].get());
}

TEST_F(RowTest, CellNumbersAreFormatted) {
    AddNames(1);
    // An exact half rounds as the C library rounds it: to even in glibc, away from zero in
    // Windows' msvcrt.
#ifdef _WIN32
    const char* const kExactHalf = "-0.3";
#else
    const char* const kExactHalf = "-0.2";
#endif
    // With decimals -1 the value gets six decimals and then trailing zeros and a bare point are
    // stripped: 1.23456789 gives 1.234568, 2.5 gives 2.5, and 100.0 gives 100 because only zeros
    // after the point go.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {9.5, 2, "9.50"},    {10.0, 2, "10.00"}, {1.005, 0, "1"},        {-0.25, 1, kExactHalf},
        {2.5, -1, "2.5"},    {3.0, -1, "3"},     {0.0, -1, "0"},          {100.0, -1, "100"},
        {1.23456789, -1, "1.234568"}, {-40.0, -1, "-40"},
    };
    // A decimal point under a decimal-comma locale too.
    for (const char* locale : {"C", test::kDecimalCommaLocale}) {
        // Switches the C locale for this pass and restores it when scoped leaves scope, so each
        // locale covers every case.
        test::ScopedLocale scoped(locale);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.text);
            ASSERT_TRUE(list->SetCellNumber(0, 3, c.value, c.decimals));
            EXPECT_EQ(list->GetCellText(0, 3), QString::fromLatin1(c.text));
        }
    }
    // Row 5 does not exist, so nothing is written.
    EXPECT_FALSE(list->SetCellNumber(5, 3, 1.0, 2));
}

TEST_F(RowTest, ColoursReachOneCellARowAColumnOrAll) {
    AddNames(3);
    const ColourValue red = MakeRgb(255, 0, 0), blue = MakeRgb(0, 0, 255), green = MakeRgb(0, 128, 0);
    // Cells without a colour of their own report the palette's Text and Base colours.
    const ColourValue text = FromQColor(list->palette().color(QPalette::Text));
    const ColourValue base = FromQColor(list->palette().color(QPalette::Base));
    EXPECT_EQ(list->GetCellTextColor(0, 0), text);
    EXPECT_EQ(list->GetCellBackColor(2, 7), base);

    list->SetCellTextColor(1, 2, red);
    list->SetCellTextColor(-1, 4, blue);   // a row outside: every row
    list->SetCellBackColor(2, 99, green);  // a column outside: every column
    EXPECT_EQ(list->GetCellTextColor(1, 2), red);
    EXPECT_EQ(list->GetCellTextColor(0, 2), text);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(list->GetCellTextColor(r, 4), blue);
    // Every column of row 2, 0 to 7, took the colour given for the out-of-range column.
    for (int c = 0; c < 8; ++c) EXPECT_EQ(list->GetCellBackColor(2, c), green);
    // Other rows keep the default background.
    EXPECT_EQ(list->GetCellBackColor(1, 0), base);

    // kSystemColour clears the cell's own colour, so the palette default shows again.
    list->SetCellTextColor(1, 2, kSystemColour);
    EXPECT_EQ(list->GetCellTextColor(1, 2), text);
    // What the view paints.
    list->SetCellTextColor(1, 2, red);
    // The model hands the view the same colours as QColor: the cell's text colour, and the
    // row-wide background in any column, such as 5.
    EXPECT_EQ(list->model()->index(1, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(list->model()->index(2, 5).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 128, 0));
}

TEST_F(RowTest, SpaceNeitherSelectsNorToggles) {
    AddNames(3);
    // Focus lets the key clicks reach the list; row 1 is focused but not selected.
    list->setFocus();
    list->SetRowStates(1, ITEM_FOCUSED);
    QTest::keyClick(list.get(), Qt::Key_Space);
    QTest::keyClick(list.get(), Qt::Key_Space, Qt::ControlModifier);
    // Neither Space nor Ctrl+Space selected the focused row.
    EXPECT_EQ(list->CountRows(ITEM_SELECTED), 0);
    // Other keys work as usual.
    QTest::keyClick(list.get(), Qt::Key_Down);
    // Down moves both focus and selection from row 1 to row 2.
    EXPECT_EQ(list->FindNextRow(ITEM_FOCUSED), 2);
    EXPECT_EQ(list->FindNextRow(ITEM_SELECTED), 2);
}

}  // namespace
}  // namespace snipwell::test
