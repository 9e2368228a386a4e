/*
 * Saves and restores the file list's column layout and sort keys in the profile's "FileList"
 * section, and lets the Name column fill the list's spare width. InsertFileListColumns runs first,
 * then NameColumnFill takes its own width from the inserted Name column, then RestoreSortKeys
 * appends the saved keys. SaveFileListLayout writes both entries back, with the fill's own width
 * for Name instead of the stretched one.
 */
#include "ui/main/list_layout.h"

#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QString>
#include <QStyle>

#include <algorithm>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/profile_store.h"
#include "ui/framework/report_ctrl.h"
#include "ui/framework/report_header.h"
#include "ui/main/file_list_texts.h"

namespace snipwell {
namespace {

constexpr char kSection[] = "FileList";
constexpr char kColumnEntry[] = "Column";
constexpr char kSortEntry[] = "SortEx";
// Each saved entry is two 32-bit integers: in "Column" the shown flag then the width, in "SortEx"
// the column index then the ascending flag.
constexpr std::size_t kEntryBytes = 8;

// Least significant byte first, with no bounds check: the caller keeps at + 4 within bytes. E.g.
// 0x2C, 0x01, 0, 0 reads as 300.
std::int32_t ReadInt32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::int32_t>(std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                                     std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24);
}

// Writes the low byte first, so ReadInt32 reads the value back; a negative value goes through as
// its two's complement bits.
void AppendInt32(std::vector<std::uint8_t>& bytes, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

// The column must be from 0 to kFileListColumnCount - 1: it indexes the table unchecked.
int DefaultColumnWidth(const CReportCtrl& list, int column) {
    const int width = kFileListColumns[std::size_t(column)].width;
    if (column != kColModified) return width;
    // A date of wide digits and one of narrow ones (for fonts whose digits differ in width),
    // with the view's text margins and a little air.
    int text = 0;
    for (const QDateTime& sample : {QDateTime(QDate(2088, 8, 28), QTime(20, 58, 58)),
                                    QDateTime(QDate(2000, 10, 10), QTime(10, 10, 10))})
        text = std::max(text, list.fontMetrics().horizontalAdvance(LastModifiedText(sample)));
    // E.g. a focus-frame margin of 2 gives 2 * (2 + 1) + 8 = 14 pixels added to the widest sample.
    const int margins = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1) + 8;
    return std::max(width, text + margins);
}

void InsertFileListColumns(CReportCtrl& list, const ProfileStore& profile) {
    std::optional<std::vector<std::uint8_t>> saved = profile.GetProfileBinary(kSection, kColumnEntry);
    // A blob shorter than 64 bytes (eight entries of eight) is dropped whole, so every column gets
    // its default width and shows; bytes past 64 are ignored.
    if (saved && saved->size() < kEntryBytes * kFileListColumnCount) saved.reset();
    for (int c = 0; c < kFileListColumnCount; ++c) {
        const FileListColumn& column = kFileListColumns[std::size_t(c)];
        int width = DefaultColumnWidth(list, c);
        // A width the list cannot show (negative, or beyond what a header keeps) is not used.
        if (saved) {
            const std::int32_t stored = ReadInt32(*saved, std::size_t(c) * kEntryBytes + 4);
            // E.g. a stored 300 is used, while -1 or 70000 keep the default.
            if (stored >= 0 && stored <= 0xFFFF) width = stored;
        }
        list.InsertReportColumn(c, QString::fromUtf16(column.title), column.format, width);
    }
    if (!saved) return;
    // Only a flag of exactly 0 hides a column; any other value leaves it shown.
    for (int c = 0; c < kFileListColumnCount; ++c)
        if (ReadInt32(*saved, std::size_t(c) * kEntryBytes) == 0) list.ShowColumn(c, false);
}

void RestoreSortKeys(CReportCtrl& list, const ProfileStore& profile) {
    std::vector<ColumnSortInfo>& keys = list.SortKeys();
    if (const auto saved = profile.GetProfileBinary(kSection, kSortEntry)) {
        // Steps over whole 8-byte entries; a trailing partial entry is ignored.
        for (std::size_t at = 0; at + kEntryBytes <= saved->size(); at += kEntryBytes) {
            const std::int32_t column = ReadInt32(*saved, at);
            // A key naming no column of the list, or a column named twice, is dropped.
            if (column < 0 || column >= list.GetColumnCount()) continue;
            bool repeated = false;
            for (const ColumnSortInfo& key : keys) repeated |= key.column == column;
            // Keys already in the list count both for the repeat check and toward kMaxSortKeys.
            if (repeated || keys.size() >= std::size_t(CReportCtrl::kMaxSortKeys)) continue;
            keys.push_back(ColumnSortInfo{column, ReadInt32(*saved, at + 4) != 0 ? 1 : 0});
        }
    }
    // Sorting needs a key; without a usable one the list sorts by name.
    if (keys.empty()) keys.push_back(ColumnSortInfo{kColName, 1});
}

void SaveFileListLayout(const CReportCtrl& list, ProfileStore& profile, const NameColumnFill* fill) {
    std::vector<std::uint8_t> columns;
    for (int c = 0; c < list.GetColumnCount(); ++c) {
        const bool shown = list.IsColumnShown(c);
        AppendInt32(columns, shown ? 1 : 0);
        // With a fill, Name's present width may include room taken from the window, so the width
        // it keeps on its own is saved instead.
        if (c == kColName && fill != nullptr)
            AppendInt32(columns, fill->OwnWidth());
        else
            AppendInt32(columns, shown ? list.GetColumnWidth(c) : list.GetColumnState(c).savedWidth);
    }
    profile.WriteProfileBinary(kSection, kColumnEntry, columns);

    std::vector<std::uint8_t> keys;
    for (const ColumnSortInfo& key : list.SortKeys()) {
        AppendInt32(keys, key.column);
        AppendInt32(keys, key.ascending != 0 ? 1 : 0);
    }
    profile.WriteProfileBinary(kSection, kSortEntry, keys);
}

NameColumnFill::NameColumnFill(CReportCtrl& list)
    : QObject(&list), m_list(list), m_nOwnWidth(list.GetColumnWidth(kColName)) {
    // A hidden Name column starts from the width kept in its state.
    if (!list.IsColumnShown(kColName)) m_nOwnWidth = list.GetColumnState(kColName).savedWidth;
    list.viewport()->installEventFilter(this);
    connect(list.Header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // Resizes made by Apply itself are skipped, so they neither change the own width nor start
        // another Apply.
        if (m_bApplying) return;
        // Dragged by the user (or set by the program): that is the column's own width now.
        if (column == kColName && width > 0) m_nOwnWidth = width;
        Apply();
    });
    Apply();
}

void NameColumnFill::Apply() {
    if (m_bApplying || !m_list.IsColumnShown(kColName)) return;
    int others = 0;
    for (int c = 0; c < m_list.GetColumnCount(); ++c)
        if (c != kColName && m_list.IsColumnShown(c)) others += m_list.GetColumnWidth(c);
    // E.g. viewport 1000, other columns 600, own 150 gives 400; with a viewport of 700 it stays at
    // 150, not 100.
    const int width = std::max(m_nOwnWidth, m_list.viewport()->width() - others);
    if (width == m_list.GetColumnWidth(kColName)) return;
    // The flag holds while the width is set, since setting it raises sectionResized at once.
    m_bApplying = true;
    m_list.SetColumnWidth(kColName, width);
    m_bApplying = false;
}

bool NameColumnFill::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the list's viewport refit the column; every event still passes on
    // unfiltered.
    if (event->type() == QEvent::Resize && watched == m_list.viewport()) Apply();
    return QObject::eventFilter(watched, event);
}

}  // namespace snipwell
