#pragma once

// Types shared by the report list control, its model and its owner.

#include <QEvent>
#include <QVarLengthArray>

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/file_record.h"

namespace snipwell {

class CReportCtrl;

// Set while a sort rewrites the rows of a report list, so that the owner ignores the row
// changes the rewrite causes. Window thread only.
extern std::atomic<bool> g_bListBusy;

// A colour value: red in the low byte, then green, then blue.
using ColourValue = std::uint32_t;
constexpr ColourValue MakeRgb(unsigned red, unsigned green, unsigned blue) {
    return (red & 0xFFu) | ((green & 0xFFu) << 8) | ((blue & 0xFFu) << 16);
}
constexpr unsigned RedOf(ColourValue c) { return c & 0xFFu; }
constexpr unsigned GreenOf(ColourValue c) { return (c >> 8) & 0xFFu; }
constexpr unsigned BlueOf(ColourValue c) { return (c >> 16) & 0xFFu; }
// As a colour argument: the system's window-text colour (text) or window colour (background).
constexpr ColourValue kSystemColour = 0xFFFFFFFFu;

// Row states, both as a filter and as the states to set.
enum RowState : unsigned {
    ITEM_ALL = 1,
    ITEM_SELECTED = 2,
    ITEM_UNSELECTED = 4,
    ITEM_CHECKED = 8,
    ITEM_UNCHECKED = 16,
    ITEM_FOCUSED = 32,
    ITEM_UNFOCUSED = 64,
};

// Text alignment of a column (its header and its cells).
enum ColumnFormat : int {
    kFormatLeft = 0,
    kFormatRight = 1,
    kFormatCenter = 2,
};

// One sort key; 8 bytes, the form in which the owner saves the keys.
struct ColumnSortInfo {
    std::int32_t column = 0;
    std::int32_t ascending = 1;  // non-zero: ascending
    friend bool operator==(const ColumnSortInfo&, const ColumnSortInfo&) = default;
};
static_assert(sizeof(ColumnSortInfo) == 8);

// Visibility of one column, kept so that hidden columns can be shown again.
struct ColumnState {
    bool shown = true;
    std::int32_t savedWidth = 0;     // width when last hidden; until then the width asked for at insertion
    std::int32_t restoreLimit = -1;  // -1 until first hidden; then the column count at that moment
};

// The control's own record of one row: the owner's data and the colours of every cell. The
// colours of a file list's eight columns are held in place, so that recolouring every row after
// a sort writes consecutive memory.
struct ItemRecord {
    using Colours = QVarLengthArray<ColourValue, 8>;
    FileRecord* userData = nullptr;  // not owned
    Colours textColours;
    Colours backColours;
};

// Messages to the notify window; the numbers are the event types.
constexpr int WM_REPORT_SORTED = 0xA711;
constexpr int WM_REPORT_CELLEDITED = 0xA712;

// Posted after every sort: the primary key.
class ReportSortedEvent : public QEvent {
public:
    ReportSortedEvent(int column, bool ascending)
        : QEvent(static_cast<QEvent::Type>(WM_REPORT_SORTED)), m_nColumn(column), m_bAscending(ascending) {}
    int column() const { return m_nColumn; }
    bool ascending() const { return m_bAscending; }

private:
    int m_nColumn;
    bool m_bAscending;
};

// Sent (delivered before the edit ends) when a committed edit changed a cell. While it is
// handled the list still reports the cell as being edited.
class ReportCellEditedEvent : public QEvent {
public:
    ReportCellEditedEvent(int row, int column, CReportCtrl* list)
        : QEvent(static_cast<QEvent::Type>(WM_REPORT_CELLEDITED)), m_nRow(row), m_nColumn(column), m_pList(list) {}
    int row() const { return m_nRow; }
    int column() const { return m_nColumn; }
    CReportCtrl* list() const { return m_pList; }

private:
    int m_nRow;
    int m_nColumn;
    CReportCtrl* m_pList;
};

}  // namespace snipwell
