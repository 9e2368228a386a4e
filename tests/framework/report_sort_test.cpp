// Sorting of the report list: the key list a header click builds, the orders the keys give,
// what travels with a row, and the row colours after a sort.
#include <QAbstractItemModel>
#include <QCoreApplication>

#include "report_fixture.h"

namespace snipwell::test {
namespace {

using SortTest = ReportFixture;

// Four files whose name, size, date and frequency orders all differ: 9.50 and 10.00 catch a text
// compare of sizes, b and B catch case folding, a and b share a day so the time decides, and the
// channel counts give two ties.
const FileRow kFiles[] = {
    {"b.mp3", 9.50, "2023/01/05 10:00:00", 44100, 2},
    {"B.mp3", 10.00, "2022/12/31 23:59:59", 22050, 1},
    {"a.mp3", 2.00, "2023/01/05 09:00:00", 8000, 2},
    {"c.mp3", 100.00, "2021/06/01 00:00:00", 48000, 1},
};

TEST_F(SortTest, HeaderClicksBuildTheKeyList) {
    // Each key is {column, ascending}, with ascending 1 or 0.
    const struct {
        const char* what;
        std::vector<int> clicks;
        std::vector<ColumnSortInfo> keys;
    } cases[] = {
        {"a column that is no key sorts ascending", {2}, {{2, 1}, {0, 1}}},
        {"clicking it again turns it round", {2, 2}, {{2, 0}, {0, 1}}},
        {"the default key clicked first sorts descending", {0}, {{0, 0}}},
        {"A, B, A: A was not primary, so ascending again", {2, 4, 2}, {{2, 1}, {4, 1}, {0, 1}}},
        {"an older key comes back with its own direction", {2, 2, 4, 2}, {{2, 0}, {4, 1}, {0, 1}}},
        {"seven columns leave the six newest", {1, 2, 3, 4, 5, 6, 7},
         {{7, 1}, {6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}}},
    };
    for (const FileRow& f : kFiles) Add(f);
    // The cases fit these rules: the clicked column moves to the front; if it was already first
    // its direction flips, otherwise it keeps the direction stored in the list, or ascending when
    // new; at most six keys stay, the oldest dropped. Clicks 2,2,4,2 give {2,1},{0,1}, then
    // {2,0},{0,1}, then {4,1},{2,0},{0,1}, then {2,0},{4,1},{0,1}.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the single default key, column 0 ascending, with no recorded
        // notifications.
        list->SortKeys() = {{0, 1}};
        notify.sorted.clear();
        for (int column : c.clicks) ClickHeader(column);
        EXPECT_EQ(list->SortKeys(), c.keys);
        // Every click sorted and told the owner, last with the new primary key.
        QCoreApplication::processEvents();
        ASSERT_EQ(notify.sorted.size(), c.clicks.size());
        EXPECT_EQ(notify.sorted.back().column, c.keys.front().column);
        // The key stores the direction as an int; the notification carries it as a bool.
        EXPECT_EQ(notify.sorted.back().ascending, c.keys.front().ascending != 0);
    }
}

TEST_F(SortTest, KeysGiveNumericTextualAndTieBreakingOrders) {
    // Later keys only break ties, and always in the primary key's direction, whatever their own
    // flag: with {7,0},{0,1} the 2-channel rows come first and names run descending within each
    // tie.
    const struct {
        const char* what;
        std::vector<ColumnSortInfo> keys;
        std::vector<QString> names;
    } cases[] = {
        {"names byte-wise: upper-case B before a", {{0, 1}}, Strings({"B.mp3", "a.mp3", "b.mp3", "c.mp3"})},
        {"names descending", {{0, 0}}, Strings({"c.mp3", "b.mp3", "a.mp3", "B.mp3"})},
        {"sizes by number: 10.00 after 9.50", {{3, 1}}, Strings({"a.mp3", "b.mp3", "B.mp3", "c.mp3"})},
        {"dates by text, which is chronological", {{4, 1}}, Strings({"c.mp3", "B.mp3", "a.mp3", "b.mp3"})},
        {"frequencies by number: 8000 first", {{6, 1}}, Strings({"a.mp3", "B.mp3", "b.mp3", "c.mp3"})},
        {"equal channels: the next key decides", {{7, 1}, {0, 1}}, Strings({"B.mp3", "c.mp3", "a.mp3", "b.mp3"})},
        {"descending: the tie is broken descending too", {{7, 0}, {0, 1}},
         Strings({"b.mp3", "a.mp3", "c.mp3", "B.mp3"})},
        {"a third key reached through two ties, in the primary direction", {{2, 1}, {5, 1}, {3, 0}},
         Strings({"a.mp3", "b.mp3", "B.mp3", "c.mp3"})},
    };
    for (const FileRow& f : kFiles) Add(f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list->SortKeys() = c.keys;
        list->SortRows(0, list->GetRowCount() - 1, true);
        EXPECT_EQ(Names(), c.names);
        // The owner's records travel with their rows.
        for (int r = 0; r < list->GetRowCount(); ++r) {
            const FileRecord* record = list->GetRowData(r);
            ASSERT_NE(record, nullptr);
            // The record's size, printed with two decimals, must equal the size cell of the row
            // now holding it, which fails if a row moved without its record.
            EXPECT_EQ(QString::asprintf("%.2f", record->sizeMB), list->GetCellText(r, 3));
        }
    }
}

TEST_F(SortTest, TextComparesAsUtf8Bytes) {
    // Names include the empty string, a case pair and a prefix pair.
    for (const char* name : {"\xc3\xa9t\xc3\xa9", "zebra", "Zebra", "zebra2", "", "\xe2\x82\xac"})
        Add({name, 1.0, "", 44100, 2});
    list->SortRows(0, list->GetRowCount() - 1, false);
    // é (C3 A9) and € (E2 82 AC) come after every ASCII letter; a prefix comes first.
    EXPECT_EQ(Names(), Strings({"", "Zebra", "zebra", "zebra2", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"}));
}

TEST_F(SortTest, EmptyAndOneRowListsUpdateKeysAndColoursButMoveNothing) {
    // Even an empty list takes the click: the key list changes and the owner is told once.
    ClickHeader(3);
    EXPECT_EQ(list->SortKeys(), (std::vector<ColumnSortInfo>{{3, 1}, {0, 1}}));
    QCoreApplication::processEvents();
    ASSERT_EQ(notify.sorted.size(), 1u);

    Add(kFiles[0]);
    // A custom background across the only row, column -1 reaching every column.
    list->SetCellBackColor(0, -1, MakeRgb(1, 2, 3));
    ClickHeader(3);
    QCoreApplication::processEvents();
    ASSERT_EQ(notify.sorted.size(), 2u);
    EXPECT_FALSE(notify.sorted.back().ascending);
    // The direction turned to descending, but a single row has nowhere to move.
    EXPECT_EQ(Names(), Strings({"b.mp3"}));
    // The colouring after the sort replaced the custom colour: row 0 is even, column 3 is the sort
    // column and gets the darker tint, the others white.
    EXPECT_EQ(list->GetCellBackColor(0, 3), MakeRgb(241, 242, 247));
    EXPECT_EQ(list->GetCellBackColor(0, 0), MakeRgb(255, 255, 255));
}

TEST_F(SortTest, SelectionFocusAndColoursTravelWithTheirRows) {
    for (const FileRow& f : kFiles) Add(f);
    // c.mp3 (row 3) selected and focused, b.mp3 (row 0) selected; a red cell on c.mp3.
    list->SetRowStates(3, ITEM_SELECTED | ITEM_FOCUSED);
    list->SetRowStates(0, ITEM_SELECTED);
    list->SetCellTextColor(3, 2, MakeRgb(255, 0, 0));

    bool busyDuringRewrite = false;
    // Records g_bListBusy when the model reports the rewritten layout, which must be while it is
    // set; after SortRows returns it must be clear again.
    QObject::connect(list->model(), &QAbstractItemModel::layoutChanged, list.get(),
                     [&] { busyDuringRewrite = g_bListBusy; });
    list->SortKeys() = {{3, 0}};  // sizes descending: c, B, b, a
    list->SortRows(0, 3, true);
    EXPECT_TRUE(busyDuringRewrite);
    EXPECT_FALSE(g_bListBusy);

    ASSERT_EQ(Names(), Strings({"c.mp3", "B.mp3", "b.mp3", "a.mp3"}));
    // c.mp3 kept selection and focus at row 0; b.mp3 kept its selection at row 2.
    EXPECT_EQ(list->GetRowStates(0), unsigned{ITEM_SELECTED | ITEM_FOCUSED | ITEM_UNCHECKED});
    EXPECT_EQ(list->GetRowStates(1), unsigned{ITEM_UNSELECTED | ITEM_UNFOCUSED | ITEM_UNCHECKED});
    EXPECT_EQ(list->GetRowStates(2), unsigned{ITEM_SELECTED | ITEM_UNFOCUSED | ITEM_UNCHECKED});
    EXPECT_EQ(list->GetRowStates(3), unsigned{ITEM_UNSELECTED | ITEM_UNFOCUSED | ITEM_UNCHECKED});
    EXPECT_EQ(list->GetCellTextColor(0, 2), MakeRgb(255, 0, 0));
    // B.mp3 at row 1 has the same default text colour as a.mp3 at row 3: the red stayed with
    // c.mp3.
    EXPECT_EQ(list->GetCellTextColor(1, 2), list->GetCellTextColor(3, 2));
}

TEST_F(SortTest, SortsOnlyTheGivenRange) {
    for (const char* name : {"d", "c", "b", "a", "0"}) Add({name, 1.0, "", 44100, 2});
    // Inclusive range 1 to 3: c, b, a become a, b, c, while d and 0 stay put though 0 would sort
    // first.
    list->SortRows(1, 3, false);
    EXPECT_EQ(Names(), Strings({"d", "a", "b", "c", "0"}));
    // A reversed range or one outside the list moves nothing.
    list->SortRows(3, 1, false);
    // A range past the last row is refused whole rather than clipped: clipping to 2..4 would have
    // moved 0.
    list->SortRows(2, 9, false);
    EXPECT_EQ(Names(), Strings({"d", "a", "b", "c", "0"}));
}

TEST_F(SortTest, ColourRowsPaintsInvalidOddEvenAndTheSortColumn) {
    Add(kFiles[0]);
    Add(kFiles[1]);
    FileRow bad = kFiles[2];
    bad.invalid = true;
    Add(bad);
    Add(kFiles[3]);
    // Dates ascending put the invalid a.mp3 at row 2.
    list->SortKeys() = {{4, 1}};  // c, B, a(invalid), b

    const ColourValue white = MakeRgb(255, 255, 255), odd = MakeRgb(244, 245, 252);
    const ColourValue evenSorted = MakeRgb(241, 242, 247), oddSorted = MakeRgb(227, 230, 242);
    const ColourValue invalid = MakeRgb(255, 225, 241);
    list->SortRows(0, 3, true);
    ASSERT_EQ(Names(), Strings({"c.mp3", "B.mp3", "a.mp3", "b.mp3"}));
    // Columns 3, 4 and 5 of each row: sort column 4 gets the darker tint of the row's parity, and
    // the invalid row is pink in all three.
    const std::vector<std::vector<ColourValue>> highlighted = {
        {white, evenSorted, white}, {odd, oddSorted, odd}, {invalid, invalid, invalid}, {odd, oddSorted, odd}};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list->GetCellBackColor(r, 3 + i), highlighted[static_cast<size_t>(r)][static_cast<size_t>(i)])
                << "row " << r << " column " << 3 + i;

    // Without the sort-column tint, column 4 of row 0 is plain white, while the odd tint and
    // invalid pink remain.
    list->ColourRows(false);
    EXPECT_EQ(list->GetCellBackColor(0, 4), white);
    EXPECT_EQ(list->GetCellBackColor(1, 4), odd);
    EXPECT_EQ(list->GetCellBackColor(2, 4), invalid);
}

TEST_F(SortTest, RowsWithoutRecordsAndUnorderedNumbersDoNotUpsetTheSort) {
    // NaN sizes compare as unordered with everything, and the row from InsertRow has no record to
    // read a size from; the sort must still neither lose nor duplicate a row.
    Add({"x", std::nan(""), "", 44100, 2});
    list->InsertRow(1, QStringLiteral("no record"));
    Add({"y", 1.0, "", 44100, 2});
    Add({"z", std::nan(""), "", 44100, 2});
    list->SortKeys() = {{3, 1}, {0, 1}};
    list->SortRows(0, 3, true);
    EXPECT_EQ(list->GetRowCount(), 4);
    // Every row is still there once.
    std::vector<QString> names = Names();
    // A sorted copy, so the check ignores whatever order the keys produced.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, Strings({"no record", "x", "y", "z"}));
}

}  // namespace
}  // namespace snipwell::test
