// The file list's look kept in the profile: columns, widths, sort keys.
#include <gtest/gtest.h>

#include <QDateTime>

#include <cstdint>
#include <vector>

#include "framework/profile_sandbox.h"
#include "ui/framework/report_ctrl.h"
#include "ui/main/file_list_texts.h"
#include "ui/main/list_layout.h"

namespace snipwell {
namespace {

using test::RecordingProfile;

// Entries packs each value as four bytes, low byte first, so that it matches the profile's stored
// binary values; for example, 150 becomes 150,0,0,0 and -1 becomes 255,255,255,255.
std::vector<std::uint8_t> Entries(std::initializer_list<std::int32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (std::int32_t v : values)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(std::uint8_t(std::uint32_t(v) >> shift));
    return bytes;
}

// The inner scope saves the layout from one list. A second list built from the same profile must
// then read back the hidden column, the widths, the sort keys and the width kept for the hidden
// column.
TEST(ListLayoutTest, LayoutSurvivesARestart) {
    RecordingProfile profile;
    {
        CReportCtrl list;
        InsertFileListColumns(list, profile);
        RestoreSortKeys(list, profile);
        list.SetColumnWidth(kColSize, 130);
        list.ShowColumn(kColSize, false);
        list.SetColumnWidth(kColPath, 222);
        list.SortKeys() = {{kColSize, 0}, {kColName, 1}};
        SaveFileListLayout(list, profile);
    }
    // The Modified width comes from the font's metrics, so the expected bytes ask for it instead
    // of fixing a number.
    const int modified = DefaultColumnWidth(CReportCtrl(), kColModified);
    // Each column stores a shown flag and a width, in column order. Path's 222 is the second pair,
    // and the hidden Size column is stored as 0 with its 130 kept.
    EXPECT_EQ(profile.binaries["FileList/Column"],
              Entries({1, 150, 1, 222, 1, 65, 0, 130, 1, modified, 1, 88, 1, 96, 1, 88}));
    // The sort keys are stored as column and direction pairs in key order, giving Size (3) then
    // Name (0).
    EXPECT_EQ(profile.binaries["FileList/SortEx"], Entries({3, 0, 0, 1}));

    CReportCtrl list;
    InsertFileListColumns(list, profile);
    RestoreSortKeys(list, profile);
    EXPECT_FALSE(list.IsColumnShown(kColSize));
    EXPECT_EQ(list.GetColumnWidth(kColPath), 222);
    EXPECT_EQ(list.SortKeys(), (std::vector<ColumnSortInfo>{{kColSize, 0}, {kColName, 1}}));
    list.ShowColumn(kColSize, true);
    EXPECT_EQ(list.GetColumnWidth(kColSize), 130) << "the width from before it was hidden";
}

TEST(ListLayoutTest, DefaultWidthsShowADateWhole) {
    CReportCtrl list;
    for (int col = 0; col < kFileListColumnCount; ++col)
        EXPECT_GE(DefaultColumnWidth(list, col), kFileListColumns[std::size_t(col)].width) << col;
    const QString date = LastModifiedText(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 48)));
    EXPECT_GT(DefaultColumnWidth(list, kColModified), list.fontMetrics().horizontalAdvance(date) + 8);
}

TEST(ListLayoutTest, MissingShortOrDamagedValuesGiveTheDefaults) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> column, sort;
    } cases[] = {
        {"absent", {}, {}},
        {"too short", Entries({0, 10, 0, 10, 0, 10}), Entries({})},
        {"sort keys naming no column", {}, Entries({8, 1, -1, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingProfile profile;
        if (!c.column.empty()) profile.binaries["FileList/Column"] = c.column;
        // The "absent" case leaves SortEx unset; the other cases store an empty value or columns
        // out of range (8 and -1).
        if (c.what != std::string("absent")) profile.binaries["FileList/SortEx"] = c.sort;
        CReportCtrl list;
        InsertFileListColumns(list, profile);
        RestoreSortKeys(list, profile);
        for (int col = 0; col < kFileListColumnCount; ++col) {
            EXPECT_TRUE(list.IsColumnShown(col));
            EXPECT_EQ(list.GetColumnWidth(col), DefaultColumnWidth(list, col));
        }
        // Every damaged case falls back to the single default key, Name with direction 1.
        EXPECT_EQ(list.SortKeys(), (std::vector<ColumnSortInfo>{{kColName, 1}}));
    }
}

TEST(ListLayoutTest, SavedKeysAreReadInOrderUpToSix) {
    RecordingProfile profile;
    // There are eight pairs here. Only the first six are kept, in the order given, so the eighth
    // pair's repeat of column 6 is never read.
    profile.binaries["FileList/SortEx"] = Entries({7, 1, 6, 0, 5, 1, 4, 1, 3, 1, 2, 0, 1, 1, 6, 1});
    CReportCtrl list;
    InsertFileListColumns(list, profile);
    RestoreSortKeys(list, profile);
    EXPECT_EQ(list.SortKeys(),
              (std::vector<ColumnSortInfo>{{7, 1}, {6, 0}, {5, 1}, {4, 1}, {3, 1}, {2, 0}}));
}

}  // namespace
}  // namespace snipwell
