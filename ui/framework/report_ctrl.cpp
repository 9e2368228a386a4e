/*
 * A QTreeView-based report list over a ReportModel and a ReportHeader. It adds row states as flag
 * bits, show and hide per column, multi-key sorting through RowSorter, row colouring and in-place
 * editing with one line-edit editor. m_nEditRow and m_nEditColumn name the cell being edited; the
 * model's signal handlers move them as rows come and go. m_selCache mirrors the selection until a
 * selection or model signal invalidates it. Cell edits and finished sorts are reported to
 * m_pNotifyWnd as events.
 */
#include "ui/framework/report_ctrl.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/classic_format.h"
#include "platform/tick_count.h"
#include "ui/framework/image_list.h"
#include "ui/framework/prefetch.h"
#include "ui/framework/report_header.h"
#include "ui/framework/report_model.h"
#include "ui/framework/report_sort.h"

namespace snipwell {

// True only while SortRows runs. It is atomic, so it can be read from another thread without a
// data race.
std::atomic<bool> g_bListBusy{false};

namespace {

// Row backgrounds after a sort.
constexpr ColourValue kInvalidRowColour = MakeRgb(255, 225, 241);
// ColourRows gives every cell of a row whose record is invalid kInvalidRowColour. Other rows
// alternate between the odd and even colours, and the primary sort column gets the darker Sort
// variant when highlighting is on.
constexpr ColourValue kOddRowColour = MakeRgb(244, 245, 252);
constexpr ColourValue kOddSortColour = MakeRgb(227, 230, 242);
constexpr ColourValue kEvenRowColour = MakeRgb(255, 255, 255);
constexpr ColourValue kEvenSortColour = MakeRgb(241, 242, 247);

// Columns whose header menu item is greyed: they cannot be hidden.
constexpr int kFixedColumns = 2;
// The menu item before which the header menu has its separator.
constexpr int kMenuSeparatorBefore = 3;
// Each empty-list tip is shown for 6000 ms, so the four tips cycle every 24 seconds.
constexpr int kHintPeriodMs = 6000;

// Selection of the given rows as runs of consecutive rows.
QItemSelection RowRuns(const QAbstractItemModel* model, const std::vector<int>& rows) {
    // Rows should be ascending for neighbours to merge: {2, 3, 4, 7} gives the ranges 2–4 and 7–7,
    // each spanning every column. Without columns there is nothing to select, and the selection
    // stays empty.
    QItemSelection selection;
    const int lastColumn = model->columnCount() - 1;
    if (lastColumn < 0) return selection;
    size_t i = 0;
    while (i < rows.size()) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        selection.append(QItemSelectionRange(model->index(rows[i], 0), model->index(rows[j], lastColumn)));
        i = j + 1;
    }
    return selection;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

CReportCtrl::CReportCtrl(QWidget* parent)
    : QTreeView(parent),
      m_pModel(new ReportModel(this)),
      m_pHeader(new ReportHeader(this)),
      m_pSorter(std::make_unique<RowSorter>()) {
    setHeader(m_pHeader);
    setModel(m_pModel);

    // A report view: full-row selection of several rows, no tree, no built-in editing.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setIconSize(QSize(CImageList::kImageSize, CImageList::kImageSize));
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    m_pHeader->setSectionsMovable(true);
    m_pHeader->setFirstSectionMovable(true);
    m_pHeader->setSectionsClickable(true);
    m_pHeader->setStretchLastSection(false);
    m_pHeader->setHighlightSections(false);
    m_pHeader->setSortIndicatorShown(false);
    m_pHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pHeader->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see presses on the header, so that grabbing a divider ends an edit.
    m_pHeader->viewport()->installEventFilter(this);

    // A divider double-click fits the contents only (the view's own handler also fits the title).
    disconnect(m_pHeader, SIGNAL(sectionHandleDoubleClicked(int)), this, nullptr);
    connect(m_pHeader, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int column) { HandleHeaderDividerDblClick(column); });
    // A header click sorts through HandleColumnClick, and a drag goes through OnSectionMoved. A
    // resize re-places the editor over its cell's new bounds.
    connect(m_pHeader, &QHeaderView::sectionClicked, this, [this](int column) { HandleColumnClick(column); });
    connect(m_pHeader, &QHeaderView::sectionMoved, this, &CReportCtrl::OnSectionMoved);
    connect(m_pHeader, &QHeaderView::sectionResized, this, [this] { PlaceEditor(); });
    connect(m_pHeader, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        HandleContextMenu(m_pHeader, m_pHeader->viewport()->mapToGlobal(pos));
    });

    // The user scrolling ends an edit without committing it.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { FinishCellEdit(false); });
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { FinishCellEdit(false); });

    // One handler for all of these: IsRowSelected rebuilds the cache the next time it is asked.
    const auto invalidate = [this] { m_bSelCacheValid = false; };
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, invalidate);
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this, invalidate);
    connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, invalidate);
    connect(m_pModel, &QAbstractItemModel::layoutChanged, this, invalidate);
    connect(m_pModel, &QAbstractItemModel::modelReset, this, invalidate);

    // An edit stays on the row it began on while rows come and go above it; it ends, without
    // committing, only when its own row goes.
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // Rows inserted at or above the edit row push it down by their count. With the edit on row
        // 5, inserting rows 2 to 3 moves it to 7.
        if (m_nEditRow < 0 || m_nEditRow < first) return;
        m_nEditRow += last - first + 1;
        PlaceEditor();
    });
    connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        // A removal covering the edit row drops the edit. A removal above it moves it up: with the
        // edit on row 9, removing rows 2 to 4 moves it to 6.
        if (m_nEditRow < 0 || m_nEditRow < first) return;
        if (m_nEditRow <= last) {
            DropCellEdit();
            return;
        }
        m_nEditRow -= last - first + 1;
        PlaceEditor();
    });
    connect(m_pModel, &QAbstractItemModel::modelReset, this, [this] {
        if (m_nEditRow >= 0) DropCellEdit();
    });
}

// Unlike FinishCellEdit, it neither reads the editor's text nor notifies the owner, because the
// edited row is already gone. The focus returns to the list before the editor hides, so it does
// not jump to another control.
void CReportCtrl::DropCellEdit() {
    if (m_pEditor) {
        if (m_pEditor->hasFocus()) setFocus(Qt::OtherFocusReason);
        m_pEditor->hide();
    }
    m_nEditRow = -1;
    m_nEditColumn = -1;
}

// The notify window is cleared first, so no event is sent or posted from the teardown.
CReportCtrl::~CReportCtrl() {
    // Nothing reaches this object's handlers while its bases and children are torn down.
    m_pNotifyWnd = nullptr;
    m_pHeader->viewport()->removeEventFilter(this);
    if (m_pEditor) m_pEditor->removeEventFilter(this);
    disconnect(m_pHeader, nullptr, this, nullptr);
    disconnect(m_pModel, nullptr, this, nullptr);
    disconnect(selectionModel(), nullptr, this, nullptr);
    disconnect(verticalScrollBar(), nullptr, this, nullptr);
    disconnect(horizontalScrollBar(), nullptr, this, nullptr);
}

// Sets the "controlId" property only, not an object name. Without a rect, the control fills its
// parent.
bool CReportCtrl::CreateReport(QWidget* parent, int id, const QRect* rect) {
    if (!parent) return false;
    setParent(parent);
    setProperty("controlId", id);
    setGeometry(rect ? *rect : parent->rect());
    show();
    return true;
}

void CReportCtrl::SetRedraw(bool on) {
    setUpdatesEnabled(on);
    if (on) viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Rows

bool CReportCtrl::ValidRow(int row) const { return m_pModel->ValidRow(row); }
bool CReportCtrl::ValidColumn(int column) const { return m_pModel->ValidColumn(column); }
int CReportCtrl::GetRowCount() const { return m_pModel->rowCount(); }

// Converts the palette's current text or base colour into the ColourValue the rows store.
ColourValue CReportCtrl::SystemColour(bool text) const {
    return FromQColor(palette().color(text ? QPalette::Text : QPalette::Base));
}

// Each row's colour vectors are sized to the current column count and filled with palette colours.
// Only cell 0 receives the text and image. States are applied at the index the model reports,
// which is also the return value; a negative index gives -1 and inserts nothing.
int CReportCtrl::InsertRow(int index, const QString& text, FileRecord* data, int image, unsigned states) {
    if (index < 0) return -1;
    const size_t columns = m_pModel->Columns().size();
    ReportRow row;
    row.record.userData = data;
    row.record.textColours.resize(static_cast<qsizetype>(columns));
    row.record.backColours.resize(static_cast<qsizetype>(columns));
    std::fill(row.record.textColours.begin(), row.record.textColours.end(), SystemColour(true));
    std::fill(row.record.backColours.begin(), row.record.backColours.end(), SystemColour(false));
    row.cells.resize(columns);
    if (columns > 0) {
        row.cells[0].text = text;
        row.cells[0].image = image;
    }
    const int at = m_pModel->InsertRow(index, std::move(row));
    if (states != 0) SetRowStates(at, states);
    return at;
}

// An edit on this row ends without committing before the validity check. With selectNext, the
// following row is selected before the removal, so it ends up selected at the deleted row's index.
bool CReportCtrl::DeleteRow(int row, bool selectNext) {
    if (row == m_nEditRow) FinishCellEdit(false);
    if (!ValidRow(row)) return false;
    if (selectNext && ValidRow(row + 1)) SetRowStates(row + 1, ITEM_SELECTED);
    m_pModel->RemoveRows(row, row);
    return true;
}

// A filter of 0 or an empty list still ends any edit and returns 0. ITEM_ALL clears the model in
// one call; any other filter marks the matching rows, evaluated before anything is removed.
int CReportCtrl::DeleteRows(unsigned filter) {
    const int count = GetRowCount();
    if (filter == 0 || count == 0) {
        FinishCellEdit(false);
        return 0;
    }
    if (filter & ITEM_ALL) {
        FinishCellEdit(false);
        const bool updates = updatesEnabled();
        setUpdatesEnabled(false);
        m_pModel->RemoveAllRows();
        setUpdatesEnabled(updates);
        return count;
    }
    std::vector<char> marks(static_cast<size_t>(count), 0);
    for (int r = 0; r < count; ++r) marks[static_cast<size_t>(r)] = RowMatches(r, filter) ? 1 : 0;
    return DeleteMarkedRows(marks);
}

// The selection and focus of the kept rows are recorded by their new index, then reapplied after
// the model removes the marked rows. Rows beyond the end of marks are kept. With 5 rows, marks {0,
// 1, 0, 1} and focus on row 4, rows 0, 2 and 4 remain as 0, 1 and 2, and the focus goes to 2.
int CReportCtrl::DeleteMarkedRows(const std::vector<char>& marks) {
    FinishCellEdit(false);
    const int count = GetRowCount();
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    int deleted = 0;
    std::vector<char> keptSelected;  // by new row
    int keptFocus = -1;
    const int focused = FocusedRow();
    for (int r = 0; r < count; ++r) {
        if (static_cast<size_t>(r) < marks.size() && marks[static_cast<size_t>(r)]) {
            ++deleted;
            continue;
        }
        if (r == focused) keptFocus = static_cast<int>(keptSelected.size());
        keptSelected.push_back(IsRowSelected(r) ? 1 : 0);
    }
    if (deleted > 0 && m_pModel->RemoveMarkedRows(marks)) RestoreSelection(keptSelected, keptFocus);
    setUpdatesEnabled(updates);
    return deleted;
}

// Selects the kept rows as runs in one call, then sets the focus without touching the selection.
void CReportCtrl::RestoreSelection(const std::vector<char>& selected, int focused) {
    std::vector<int> rows;
    for (size_t r = 0; r < selected.size(); ++r)
        if (selected[r]) rows.push_back(static_cast<int>(r));
    if (!rows.empty()) selectionModel()->select(RowRuns(m_pModel, rows), QItemSelectionModel::Select);
    if (focused >= 0) SetFocusedRow(focused);
}

QString CReportCtrl::GetCellText(int row, int column) const {
    if (!ValidRow(row) || !ValidColumn(column)) return {};
    return m_pModel->Row(row).cells[static_cast<size_t>(column)].text;
}

bool CReportCtrl::SetCellText(int row, int column, const QString& text) {
    if (!ValidRow(row) || !ValidColumn(column)) return false;
    m_pModel->SetCellText(row, column, text);
    return true;
}

// With decimals below 0 it prints "%f" (six places), then trims trailing zeros and a bare point:
// "2.500000" becomes "2.5" and "3.000000" becomes "3".
bool CReportCtrl::SetCellNumber(int row, int column, double value, int decimals) {
    // C's printf, so that halves round as the C library rounds them; with a decimal point
    // whatever the user's locale.
    const auto format = [value](int places) {
        return QString::fromStdString(places >= 0 ? FormatClassic("%.*f", places, value)
                                                  : FormatClassic("%f", value));
    };
    QString text = format(decimals);
    if (decimals < 0 && text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    return SetCellText(row, column, text);
}

bool CReportCtrl::SetCellImage(int row, int column, int image) {
    if (!ValidRow(row) || !ValidColumn(column)) return false;
    m_pModel->SetCellImage(row, column, image);
    return true;
}

int CReportCtrl::GetCellImage(int row, int column) const {
    if (!ValidRow(row) || !ValidColumn(column)) return -1;
    return m_pModel->Row(row).cells[static_cast<size_t>(column)].image;
}

FileRecord* CReportCtrl::GetRowData(int row) const {
    return ValidRow(row) ? m_pModel->Row(row).record.userData : nullptr;
}

bool CReportCtrl::SetRowData(int row, FileRecord* data) {
    if (!ValidRow(row)) return false;
    m_pModel->Row(row).record.userData = data;
    return true;
}

// The cache is rebuilt lazily from the selection ranges, clamped to the row count, and reused
// until an invalidating signal arrives. The caller must pass a row within the list.
bool CReportCtrl::IsRowSelected(int row) const {
    if (!m_bSelCacheValid) {
        m_selCache.assign(static_cast<size_t>(GetRowCount()), 0);
        for (const QItemSelectionRange& range : selectionModel()->selection()) {
            if (!range.isValid()) continue;
            for (int r = std::max(range.top(), 0); r <= range.bottom() && r < GetRowCount(); ++r)
                m_selCache[static_cast<size_t>(r)] = 1;
        }
        m_bSelCacheValid = true;
    }
    return m_selCache[static_cast<size_t>(row)] != 0;
}

int CReportCtrl::FocusedRow() const {
    const QModelIndex current = selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// NoUpdate leaves the selection as it is. A row of -1 clears the current index.
void CReportCtrl::SetFocusedRow(int row) {
    // Moving the focus from code does not scroll the list; the owner scrolls where it wants.
    const bool scroll = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(row >= 0 ? m_pModel->index(row, 0) : QModelIndex(),
                                      QItemSelectionModel::NoUpdate);
    setAutoScroll(scroll);
}

// Each state pair contributes exactly one bit. Only state image 2 counts as checked; SetRowStates
// writes 2 for checked and 1 for unchecked.
unsigned CReportCtrl::GetRowStates(int row) const {
    if (!ValidRow(row)) return 0;
    unsigned states = IsRowSelected(row) ? ITEM_SELECTED : ITEM_UNSELECTED;
    states |= m_pModel->Row(row).stateImage >= 2 ? ITEM_CHECKED : ITEM_UNCHECKED;
    states |= FocusedRow() == row ? ITEM_FOCUSED : ITEM_UNFOCUSED;
    return states;
}

// Every bit of the filter must be present: SELECTED|CHECKED matches only rows that are both. Since
// each pair is exclusive, SELECTED|UNSELECTED never matches.
bool CReportCtrl::RowMatches(int row, unsigned filter) const {
    if (filter == 0) return false;
    if (filter & ITEM_ALL) return true;
    return (GetRowStates(row) & filter) == filter;
}

// Only an exact ITEM_ALL is answered without a scan; a filter that combines ITEM_ALL with other
// bits still matches every row through RowMatches.
int CReportCtrl::CountRows(unsigned filter) const {
    if (filter == ITEM_ALL) return GetRowCount();
    int count = 0;
    for (int r = 0; r < GetRowCount(); ++r)
        if (RowMatches(r, filter)) ++count;
    return count;
}

// An after of -1 or less starts the search at row 0; -1 means no match.
int CReportCtrl::FindNextRow(unsigned filter, int after) const {
    for (int r = std::max(after + 1, 0); r < GetRowCount(); ++r)
        if (RowMatches(r, filter)) return r;
    return -1;
}

// Flags are applied in this order. SELECTED together with UNSELECTED leaves the row deselected,
// and FOCUSED together with UNFOCUSED leaves no focus.
bool CReportCtrl::SetRowStates(int row, unsigned flags) {
    if (flags == 0 || !ValidRow(row)) return false;
    const QModelIndex index = m_pModel->index(row, 0);
    if (flags & ITEM_SELECTED) selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (flags & ITEM_UNSELECTED)
        selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    if (flags & ITEM_CHECKED) m_pModel->SetStateImage(row, 2);
    if (flags & ITEM_UNCHECKED) m_pModel->SetStateImage(row, 1);
    if (flags & ITEM_FOCUSED) SetFocusedRow(row);
    if ((flags & ITEM_UNFOCUSED) && FocusedRow() == row) SetFocusedRow(-1);
    return true;
}

// Matching rows are collected before anything changes, so the changes made here cannot alter which
// rows match. FOCUSED lands on the last matching row. binary_search works because the rows were
// collected in ascending order.
int CReportCtrl::ApplyRowStates(unsigned filter, unsigned flags) {
    if (flags == 0 || filter == 0) return 0;
    std::vector<int> rows;
    for (int r = 0; r < GetRowCount(); ++r)
        if (RowMatches(r, filter)) rows.push_back(r);
    if (rows.empty()) return 0;
    // One selection change for all rows rather than one per row.
    if (flags & ITEM_SELECTED) selectionModel()->select(RowRuns(m_pModel, rows), QItemSelectionModel::Select);
    if (flags & ITEM_UNSELECTED) selectionModel()->select(RowRuns(m_pModel, rows), QItemSelectionModel::Deselect);
    for (int r : rows) {
        if (flags & ITEM_CHECKED) m_pModel->SetStateImage(r, 2);
        if (flags & ITEM_UNCHECKED) m_pModel->SetStateImage(r, 1);
    }
    if (flags & ITEM_FOCUSED) SetFocusedRow(rows.back());
    if ((flags & ITEM_UNFOCUSED) && std::binary_search(rows.begin(), rows.end(), FocusedRow())) SetFocusedRow(-1);
    return static_cast<int>(rows.size());
}

// An invalid row or column means every row or every column. kSystemColour is replaced by the
// palette's colour at the time of the call, not tracked afterwards.
void CReportCtrl::SetCellColour(int row, int column, ColourValue colour, bool text, bool redraw) {
    if (colour == kSystemColour) colour = SystemColour(text);
    const int rowCount = GetRowCount();
    const int columnCount = GetColumnCount();
    const bool allRows = !ValidRow(row);
    const bool allColumns = !ValidColumn(column);
    for (int r = allRows ? 0 : row; r < (allRows ? rowCount : row + 1); ++r) {
        ItemRecord& record = m_pModel->Row(r).record;
        ItemRecord::Colours& colours = text ? record.textColours : record.backColours;
        for (int c = allColumns ? 0 : column; c < (allColumns ? columnCount : column + 1); ++c)
            colours[static_cast<size_t>(c)] = colour;
    }
    if (redraw) viewport()->update();
}

void CReportCtrl::SetCellTextColor(int row, int column, ColourValue colour, bool redraw) {
    SetCellColour(row, column, colour, true, redraw);
}

void CReportCtrl::SetCellBackColor(int row, int column, ColourValue colour, bool redraw) {
    SetCellColour(row, column, colour, false, redraw);
}

ColourValue CReportCtrl::GetCellTextColor(int row, int column) const {
    if (!ValidRow(row) || !ValidColumn(column)) return kSystemColour;
    return m_pModel->Row(row).record.textColours[static_cast<size_t>(column)];
}

ColourValue CReportCtrl::GetCellBackColor(int row, int column) const {
    if (!ValidRow(row) || !ValidColumn(column)) return kSystemColour;
    return m_pModel->Row(row).record.backColours[static_cast<size_t>(column)];
}

// Overwrites every background colour and leaves text colours alone. The sort column is the primary
// key's logical column, or -1 when there are no keys. Records 16 rows ahead are prefetched,
// because reading each record's invalid flag follows a pointer.
void CReportCtrl::ColourRows(bool highlight) {
    SetRedraw(false);
    const int sortColumn = m_arrSortKeys.empty() ? -1 : m_arrSortKeys.front().column;
    const int rowCount = GetRowCount();
    constexpr int kAhead = 16;  // the owner's records lie all over the heap: ask for them early
    for (int r = 0; r < rowCount; ++r) {
        if (r + kAhead < rowCount) PrefetchHint(m_pModel->Row(r + kAhead).record.userData);
        ItemRecord& record = m_pModel->Row(r).record;
        const bool invalid = record.userData && record.userData->invalid != 0;
        const bool odd = (r % 2) != 0;
        for (qsizetype c = 0; c < record.backColours.size(); ++c) {
            const bool sorted = highlight && c == sortColumn;
            if (invalid)
                record.backColours[c] = kInvalidRowColour;
            else if (odd)
                record.backColours[c] = sorted ? kOddSortColour : kOddRowColour;
            else
                record.backColours[c] = sorted ? kEvenSortColour : kEvenRowColour;
        }
    }
    SetRedraw(true);
}

// scrollTo may also scroll sideways toward column 0; restoring the horizontal value undoes that.
void CReportCtrl::EnsureRowVisible(int row) {
    if (!ValidRow(row)) return;
    // Vertically only: the horizontal position stays where it is.
    const int horizontal = horizontalScrollBar()->value();
    scrollTo(m_pModel->index(row, 0), QAbstractItemView::EnsureVisible);
    horizontalScrollBar()->setValue(horizontal);
}

void CReportCtrl::SetCheckBoxes(bool on) { m_pModel->SetCheckBoxes(on); }

// ---------------------------------------------------------------------------------------------
// Columns

int CReportCtrl::GetColumnCount() const { return m_pHeader->count(); }

QString CReportCtrl::GetColumnTitle(int column) const {
    return ValidColumn(column) ? m_pModel->Column(column).title : QString();
}

int CReportCtrl::GetColumnFormat(int column) const {
    return ValidColumn(column) ? m_pModel->Column(column).format : kFormatLeft;
}

// The edit is committed first, because column indices shift. The index is clamped to the column
// count. A negative width stores 0 and sizes the section from the header's size hint.
int CReportCtrl::InsertReportColumn(int index, const QString& title, int format, int width) {
    FinishCellEdit(true);
    if (index < 0) return -1;
    index = std::min(index, GetColumnCount());
    ReportColumn column;
    column.title = title;
    column.format = format;
    m_pModel->InsertColumn(index, std::move(column), SystemColour(true), SystemColour(false));
    m_arrColumnStates.insert(m_arrColumnStates.begin() + index, ColumnState{true, std::max(width, 0), -1});
    m_pHeader->resizeSection(index, width >= 0 ? width : m_pHeader->sectionSizeHint(index));
    return index;
}

// The edit commits unless it is in the removed column. Editable columns and sort keys above the
// removed one shift down: deleting column 2 turns editable {1, 2, 4} into {1, 3}.
bool CReportCtrl::DeleteColumn(int column) {
    if (!ValidColumn(column)) return false;
    FinishCellEdit(column != m_nEditColumn);
    m_pModel->RemoveColumn(column);
    m_arrColumnStates.erase(m_arrColumnStates.begin() + column);
    // Editable columns and sort keys keep naming the same columns.
    std::erase(m_arrEditableColumns, column);
    for (int& c : m_arrEditableColumns)
        if (c > column) --c;
    std::erase_if(m_arrSortKeys, [column](const ColumnSortInfo& key) { return key.column == column; });
    for (ColumnSortInfo& key : m_arrSortKeys)
        if (key.column > column) --key.column;
    return true;
}

int CReportCtrl::GetColumnWidth(int column) const {
    return ValidColumn(column) ? m_pHeader->sectionSize(column) : 0;
}

// Hidden columns refuse a width; ShowColumn restores the width each had when it was hidden.
bool CReportCtrl::SetColumnWidth(int column, int width) {
    // Nothing but ShowColumn widens a hidden column.
    if (!ValidColumn(column) || !m_arrColumnStates[static_cast<size_t>(column)].shown || width < 0) return false;
    m_pHeader->resizeSection(column, width);
    return true;
}

// The logical column at each visual position, left to right.
std::vector<int> CReportCtrl::GetColumnOrder() const {
    std::vector<int> order;
    for (int v = 0; v < GetColumnCount(); ++v) order.push_back(m_pHeader->logicalIndex(v));
    return order;
}

// Accepts only a permutation of 0 to n-1 for the current n: {2, 0, 1} is taken, while {0, 0, 1} or
// a list of the wrong length is refused.
bool CReportCtrl::SetColumnOrder(const std::vector<int>& order) {
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i] != static_cast<int>(i)) return false;
    if (static_cast<int>(order.size()) != GetColumnCount()) return false;
    ApplyColumnOrder(order);
    PlaceEditor();
    return true;
}

// Moves each wanted column into place from left to right; positions already filled stay put. The
// flag keeps OnSectionMoved from treating these moves as the user's.
void CReportCtrl::ApplyColumnOrder(const std::vector<int>& order) {
    m_bMovingColumns = true;
    for (int v = 0; v < static_cast<int>(order.size()); ++v) {
        const int from = m_pHeader->visualIndex(order[static_cast<size_t>(v)]);
        if (from != v) m_pHeader->moveSection(from, v);
    }
    m_bMovingColumns = false;
}

// A hidden column is parked at the front of the visual order, and its width is saved before
// hideSection makes it 0. restoreLimit keeps the column count at hiding time.
bool CReportCtrl::ShowColumn(int column, bool show) {
    if (!ValidColumn(column)) return false;
    ColumnState& state = m_arrColumnStates[static_cast<size_t>(column)];
    // Hiding a hidden column would forget its width; showing a shown one would reset it.
    if (state.shown == show) return true;

    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    std::vector<int> order = GetColumnOrder();
    const int n = static_cast<int>(order.size());
    if (!show) {
        if (column == m_nEditColumn) FinishCellEdit(false);
        // To the front of the display order, the others keeping theirs.
        order.erase(std::find(order.begin(), order.end(), column));
        order.insert(order.begin(), column);
        state.restoreLimit = n;
        ApplyColumnOrder(order);
        state.savedWidth = m_pHeader->sectionSize(column);
        m_pHeader->hideSection(column);
        state.shown = false;
    } else {
        // Back past every later position up to the limit, and past hidden columns beyond it.
        int at = -1;
        // When shown again, the column is swapped forward past every position up to restoreLimit
        // and past any hidden column. With the limit at the count, it reaches the last position:
        // order {3, 0, 1, 2} showing 3 becomes {0, 1, 2, 3}.
        for (int i = 0; i < n; ++i) {
            if (order[static_cast<size_t>(i)] == column) {
                at = i;
                continue;
            }
            if (at < 0) continue;
            if (i <= state.restoreLimit || !m_arrColumnStates[static_cast<size_t>(order[static_cast<size_t>(i)])].shown) {
                std::swap(order[static_cast<size_t>(at)], order[static_cast<size_t>(i)]);
                at = i;
            }
        }
        ApplyColumnOrder(order);
        state.shown = true;
        m_pHeader->showSection(column);
        m_pHeader->resizeSection(column, state.savedWidth & 0xFFFF);
    }
    setUpdatesEnabled(updates);
    viewport()->update();
    PlaceEditor();
    return true;
}

bool CReportCtrl::IsColumnShown(int column) const {
    return ValidColumn(column) && m_arrColumnStates[static_cast<size_t>(column)].shown;
}

ColumnState CReportCtrl::GetColumnState(int column) const {
    return ValidColumn(column) ? m_arrColumnStates[static_cast<size_t>(column)] : ColumnState{};
}

// Returns -1 for an empty list; the column must be valid. The text advance (plus an icon) only
// picks the widest row, and the delegate's size hint for that one cell gives the exact width.
int CReportCtrl::ContentsWidth(int column) const {
    const int rowCount = GetRowCount();
    if (rowCount == 0) return -1;
    // The widest text picks the row; the delegate then measures that row's cell exactly.
    const QFontMetrics metrics(font());
    const bool images = m_pModel->SmallImageList() != nullptr;
    int widest = 0;
    int widestWidth = -1;
    for (int r = 0; r < rowCount; ++r) {
        const ReportCell& cell = m_pModel->Row(r).cells[static_cast<size_t>(column)];
        const int width = metrics.horizontalAdvance(cell.text) + (images && cell.image >= 0 ? iconSize().width() : 0);
        if (width > widestWidth) {
            widestWidth = width;
            widest = r;
        }
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = m_pModel->index(widest, column);
    return itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// Column -1 sizes every column. A hidden column keeps its width, because SetColumnWidth refuses
// it.
bool CReportCtrl::AutoSizeColumn(int column, bool useHeader) {
    if (column == -1) {
        for (int c = 0; c < GetColumnCount(); ++c) AutoSizeColumn(c, useHeader);
        return true;
    }
    if (!ValidColumn(column)) return false;
    int width = ContentsWidth(column);
    if (useHeader) width = std::max(width, m_pHeader->sectionSizeHint(column));
    // An empty list has no contents to fit: the width stays.
    if (width >= 0) SetColumnWidth(column, width);
    return true;
}

// Positions are in content pixels. With a 300 px viewport at 0 and a column from 250 to 400, the
// column fits but ends past the view, so it scrolls by 400 - 300 - 0 = 100. A column wider than
// the view, or one starting left of it, is aligned by its left edge.
bool CReportCtrl::EnsureColumnVisible(int column, bool partOk) {
    if (!ValidColumn(column)) return false;
    const int left = m_pHeader->sectionPosition(column);
    const int right = left + m_pHeader->sectionSize(column);
    const int position = horizontalScrollBar()->value();
    const int width = viewport()->width();
    if (partOk && left - position < width && right - position > 0) return true;
    int delta = 0;
    if (right - left > width || left - position < 0)
        delta = left - position;
    else if (right - position <= width)
        return true;
    else
        delta = right - width - position;
    if (delta != 0) horizontalScrollBar()->setValue(position + delta);
    return true;
}

// Refused when the header was explicitly hidden, since there are no headers to click.
bool CReportCtrl::EnableHeaderSorting(bool enable) {
    if (isHeaderHidden() && m_pHeader->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
    m_pHeader->setSectionsClickable(enable);
    m_pHeader->viewport()->update();
    return true;
}

// Rebuilds the order as it was before the drag, to count the hidden columns at the front. If
// hidden column 4 sits at visual 0 and the user drops column 2 at 0, firstShown is 1 and column 2
// is moved to position 1.
void CReportCtrl::OnSectionMoved(int logical, int oldVisual, int newVisual) {
    if (m_bMovingColumns) return;
    // A column dragged by the user: the edit ends, and the column lands after the hidden ones.
    FinishCellEdit(false);
    std::vector<int> before = GetColumnOrder();
    before.erase(before.begin() + newVisual);
    before.insert(before.begin() + oldVisual, logical);
    int firstShown = 0;
    while (firstShown < static_cast<int>(before.size()) && !IsColumnShown(before[static_cast<size_t>(firstShown)]))
        ++firstShown;
    if (newVisual < firstShown && firstShown < GetColumnCount()) {
        m_bMovingColumns = true;
        m_pHeader->moveSection(newVisual, firstShown);
        m_bMovingColumns = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Sorting

void CReportCtrl::HandleColumnClick(int column) {
    // With keys [(2, asc), (5, desc)], clicking 2 puts (2, desc) first, and clicking 5 puts (5,
    // desc) first with its own direction. A column not yet among the keys starts ascending. Older
    // keys beyond kMaxSortKeys fall off. The keys change even when the header cannot sort, but
    // rows are sorted only when it can.
    bool ascending = true;
    const auto found = std::find_if(m_arrSortKeys.begin(), m_arrSortKeys.end(),
                                    [column](const ColumnSortInfo& key) { return key.column == column; });
    if (found != m_arrSortKeys.end()) {
        // Only the primary key turns round; an older key comes back with its own direction.
        ascending = found == m_arrSortKeys.begin() ? found->ascending == 0 : found->ascending != 0;
        m_arrSortKeys.erase(found);
    }
    m_arrSortKeys.insert(m_arrSortKeys.begin(), ColumnSortInfo{column, ascending ? 1 : 0});
    while (m_arrSortKeys.size() > static_cast<size_t>(kMaxSortKeys)) m_arrSortKeys.pop_back();

    FinishCellEdit(true);
    const bool header = !(isHeaderHidden() && m_pHeader->testAttribute(Qt::WA_WState_ExplicitShowHide));
    if (column >= 0 && column < GetColumnCount() && header && m_pHeader->sectionsClickable())
        SortRows(0, GetRowCount() - 1, true);
}

// Rows are reordered only for a range with first < last inside the list; colours are applied in
// every case.
void CReportCtrl::SortRows(int first, int last, bool highlight) {
    g_bListBusy = true;
    SetRedraw(false);
    if (!m_arrSortKeys.empty()) {
        if (first >= 0 && first < last && last < GetRowCount()) {
            // The sorter gives the source rows in their new order for positions first to last. An
            // edited row is found in it: with first 0, order {3, 0, 1, 2} and the edit on row 0,
            // the edit moves to row 1.
            const std::vector<int>& order = m_pSorter->Sort(m_pModel->Rows(), first, last, m_arrSortKeys);
            // A cell being edited travels with its row.
            int editRow = m_nEditRow;
            if (IsEditingCell() && editRow >= first && editRow <= last)
                editRow = first + static_cast<int>(std::find(order.begin(), order.end(), m_nEditRow) - order.begin());
            m_pModel->ApplyOrder(first, order);
            if (editRow != m_nEditRow) {
                m_nEditRow = editRow;
                PlaceEditor();
            }
        }
        const ColumnSortInfo& primary = m_arrSortKeys.front();
        // Posted rather than sent, so the owner sees the primary key after the sort has finished.
        if (m_pNotifyWnd)
            QCoreApplication::postEvent(m_pNotifyWnd, new ReportSortedEvent(primary.column, primary.ascending != 0));
    }
    ColourRows(highlight);
    g_bListBusy = false;
}

// ---------------------------------------------------------------------------------------------
// Painting, hints and menus

void CReportCtrl::SetShowEmptyHint(bool show) {
    m_bShowEmptyHint = show;
    viewport()->update();
}

// Tick count / 6000, modulo 4, picks the tip: 13000 ms gives 2, the sorting tip.
QString CReportCtrl::EmptyHintText(std::uint32_t ticks) {
    switch ((ticks / kHintPeriodMs) % 4) {
    case 0: return QStringLiteral("Load your files by clicking the \"Add Files\" toolbar button");
    case 1:
        return QStringLiteral(
            "Right click items in the file list, then click the floating popup menu to perform various file operations");
    case 2: return QStringLiteral("Click the column header to sort the file list");
    default:
        return QStringLiteral("Right click the column header, then click the floating popup menu to show/hide columns");
    }
}

// The first listed family installed is used, and a sans-serif otherwise.
QFont CReportCtrl::EmptyHintFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Trebuchet MS"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(15.6);
    return font;
}

void CReportCtrl::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (m_bShowEmptyHint && GetRowCount() == 0) PaintEmptyHint();
}

// When the tip changes, the whole viewport is invalidated so that no part keeps the old text.
void CReportCtrl::PaintEmptyHint() {
    const QString text = EmptyHintText(TickCount());
    if (text != m_strLastHint) {
        // A new tip replaces the old one everywhere, not only in the part being repainted.
        m_strLastHint = text;
        viewport()->update();
    }
    QPainter painter(viewport());
    // The whole control, borders included, below the header.
    const QRect area = viewport()->geometry();
    // The rect is in viewport coordinates but covers the whole control, borders included.
    QRect rect(-area.left(), -area.top(), width(), height());
    if (!isHeaderHidden()) rect.setTop(rect.top() + m_pHeader->height());
    painter.setFont(EmptyHintFont());
    const int lineHeight = painter.fontMetrics().height();
    // The first line ends at the middle.
    rect.setTop(rect.top() + rect.height() / 2 - lineHeight);
    painter.setPen(ToQColor(kHintColour));
    painter.setBackground(QColor(Qt::white));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip, text);
}

// Without an image list of its own, the header borrows the model's small image list, where the
// image index is looked up.
bool CReportCtrl::SetHeaderSortImage(int column, int image, bool imageLeft) {
    if (!ValidColumn(column)) return false;
    if (!m_pHeader->ImageList()) m_pHeader->SetImageList(m_pModel->SmallImageList());
    ReportColumn& item = m_pModel->Column(column);
    item.headerImage = true;
    item.imageOnRight = !imageLeft;
    item.headerImageIndex = image;
    m_pModel->HeaderChanged(column);
    m_pHeader->viewport()->update();
    return true;
}

int CReportCtrl::GetHeaderSortImage(int column) const {
    if (!ValidColumn(column)) return -1;
    const ReportColumn& item = m_pModel->Column(column);
    return item.headerImage ? item.headerImageIndex : -1;
}

void CReportCtrl::SetHeaderImageList(std::shared_ptr<const CImageList> list) { m_pHeader->SetImageList(std::move(list)); }

void CReportCtrl::SetSmallImageList(std::shared_ptr<const CImageList> list) {
    m_pModel->SetSmallImageList(std::move(list));
}

int CReportCtrl::ApplyExplorerTheme() {
    return ApplyListTheme(this, QStringLiteral("ListView"), QStringLiteral("Explorer"), nullptr);
}

// Returns 0 when the Explorer style was applied and 1 otherwise. The style is parented to the
// window, so it is deleted with it.
int ApplyListTheme(QWidget* window, const QString& classList, const QString& subAppName, const QString* idList) {
    Q_UNUSED(classList);
    Q_UNUSED(idList);
#ifdef Q_OS_WIN
    // Qt's lists are not the shell's list controls, but its "windowsvista" style draws item views
    // with the system's Explorer theme (the rounded selection and the hover highlight): the
    // nearest thing to giving a list control Explorer's look.
    if (window && subAppName.compare(QStringLiteral("Explorer"), Qt::CaseInsensitive) == 0) {
        if (QStyle* explorer = QStyleFactory::create(QStringLiteral("windowsvista"))) {
            explorer->setParent(window);
            window->setStyle(explorer);
            window->setAttribute(Qt::WA_Hover);
            if (auto* view = qobject_cast<QAbstractItemView*>(window)) view->viewport()->setAttribute(Qt::WA_Hover);
            return 0;
        }
    }
#else
    // No platform list theme exists here: the list keeps the style it has.
    Q_UNUSED(window);
    Q_UNUSED(subAppName);
#endif
    return 1;
}

// One checkable action per logical column, carrying its index as data. The first kFixedColumns
// actions are disabled. The separator goes before the fourth item, or at the end when there are
// fewer.
std::unique_ptr<QMenu> CReportCtrl::BuildHeaderMenu() {
    auto menu = std::make_unique<QMenu>(this);
    QList<QAction*> items;
    for (int c = 0; c < GetColumnCount(); ++c) {
        QAction* item = menu->addAction(GetColumnTitle(c));
        item->setData(c);
        item->setCheckable(true);
        item->setChecked(IsColumnShown(c));
        item->setEnabled(c >= kFixedColumns);
        items.append(item);
    }
    if (items.size() > kMenuSeparatorBefore)
        menu->insertSeparator(items.at(kMenuSeparatorBefore));
    else
        menu->addSeparator();
    return menu;
}

void CReportCtrl::HandleContextMenu(QWidget* window, const QPoint& screenPos) {
    Q_UNUSED(window);
    // The menu appears only for a point inside a visible header. m_fnRunMenu, when set, runs the
    // menu in place of exec.
    if (screenPos == QPoint(-1, -1)) return;  // the menu key: no position, no menu
    if (isHeaderHidden()) return;
    if (!m_pHeader->rect().contains(m_pHeader->mapFromGlobal(screenPos))) return;
    const std::unique_ptr<QMenu> menu = BuildHeaderMenu();
    QAction* chosen = m_fnRunMenu ? m_fnRunMenu(*menu, screenPos) : menu->exec(screenPos);
    if (chosen && chosen->data().isValid()) HandleColumnToggle(chosen->data().toInt());
}

void CReportCtrl::HandleColumnToggle(int column) {
    if (!ValidColumn(column)) return;
    ShowColumn(column, !IsColumnShown(column));
}

void CReportCtrl::HandleHeaderDividerDblClick(int column) { AutoSizeColumn(column, false); }

void CReportCtrl::keyPressEvent(QKeyEvent* event) {
    // Space neither selects nor toggles.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    HandleKeyDown(event);
}

void CReportCtrl::HandleKeyDown(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Ctrl with the keypad's plus sizes every column to its contents.
    if (event->key() == Qt::Key_Plus && (mods & Qt::ControlModifier) && (mods & Qt::KeypadModifier)) {
        AutoSizeColumn(-1, false);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// x is in header viewport coordinates. Visible sections are scanned in logical order, and the
// first whose right edge lies within the grip margin of x wins.
int CReportCtrl::HeaderDividerAt(int x) const {
    const int grip = m_pHeader->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, m_pHeader);
    for (int c = 0; c < GetColumnCount(); ++c) {
        if (m_pHeader->isSectionHidden(c)) continue;
        const int edge = m_pHeader->sectionViewportPosition(c) + m_pHeader->sectionSize(c);
        if (x > edge - grip && x < edge + grip) return c;
    }
    return -1;
}

// Watches three objects: the window (installed by BeginCellEdit), the editor and the header's
// viewport.
bool CReportCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::WindowBlocked) {
        // A modal window opens over the list: the edit is dropped, so that nothing typed or
        // clicked while that window is up, or after it, can commit a half-made text.
        FinishCellEdit(false);
    } else if (m_pEditor && watched == m_pEditor && IsEditingCell()) {
        // Accepting ShortcutOverride keeps window shortcuts from taking these keys from the
        // editor. Only KeyPress acts, so each key is handled once.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
            case Qt::Key_Up:
            case Qt::Key_Down:
                event->accept();
                if (event->type() == QEvent::KeyPress) EditorKey(key);
                return true;
            default:
                break;
            }
        }
    } else if (watched == m_pHeader->viewport() && event->type() == QEvent::MouseButtonPress) {
        // Tracking a divider ends an edit without committing it.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && HeaderDividerAt(mouse->position().toPoint().x()) >= 0)
            FinishCellEdit(false);
    }
    return QTreeView::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// In-place editing

namespace {

// The editor keeps every key it is given, so that keys it has no use for (Page Down, F5, ...)
// do not reach the list behind it while a cell is being edited.
class CellEditBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // The key is handled by the line edit, then accepted, so it does not propagate to the list.
    void keyPressEvent(QKeyEvent* event) override {
        QLineEdit::keyPressEvent(event);
        event->accept();
    }
};

}  // namespace

// Duplicates and unknown columns are refused. The order of adding is the order in which Tab moves
// between columns.
bool CReportCtrl::AddEditableColumn(int column) {
    if (column < 0 || column >= GetColumnCount() || IsEditableColumn(column)) return false;
    m_arrEditableColumns.push_back(column);
    return true;
}

bool CReportCtrl::IsEditableColumn(int column) const {
    return std::find(m_arrEditableColumns.begin(), m_arrEditableColumns.end(), column) != m_arrEditableColumns.end();
}

void CReportCtrl::EnableCellEditing(bool enable) {
    if (!enable) FinishCellEdit(true);
    m_bEditingEnabled = enable;
}

bool CReportCtrl::IsEditingCell() const { return ValidRow(m_nEditRow) && ValidColumn(m_nEditColumn); }

// If the row is 16 px tall and the text 15, height becomes 21. The top moves up by (5 + 1) / 2 =
// 3, so 3 pixels go above and 2 below.
QRect CReportCtrl::EditorRect(int row, int column) const {
    QRect rect = visualRect(m_pModel->index(row, column));
    // Over the label: the cell's image stays visible.
    if (m_pModel->SmallImageList() && m_pModel->Row(row).cells[static_cast<size_t>(column)].image >= 0)
        rect.setLeft(rect.left() + iconSize().width() + 4);
    // Rows without images are only as tall as the text: the box grows around the row, so that
    // its frame does not cut into what is typed. An odd pixel goes above, which keeps the
    // box's centre (rounded down, as QRect rounds it) on the row's.
    const int height = std::max(rect.height(), fontMetrics().height() + 6);
    rect.adjust(0, -(height - rect.height() + 1) / 2, 0, 0);
    rect.setHeight(height);
    return rect;
}

void CReportCtrl::PlaceEditor() {
    if (m_pEditor && IsEditingCell()) m_pEditor->setGeometry(EditorRect(m_nEditRow, m_nEditColumn));
}

// Editing the cell already being edited changes nothing. Any other edit commits first, and the
// owner's handling of that commit can change the rows, so the cell is checked again.
bool CReportCtrl::BeginCellEdit(int row, int column) {
    if (!ValidRow(row) || !ValidColumn(column)) return false;
    // A hidden column has no room for an editor.
    if (!IsColumnShown(column)) return false;
    if (IsEditingCell() && row == m_nEditRow && column == m_nEditColumn) return true;
    FinishCellEdit(true);
    // The owner's answer to a committed edit may have changed the rows.
    if (!ValidRow(row) || !ValidColumn(column)) return false;

    m_nEditRow = row;
    m_nEditColumn = column;
    selectionModel()->select(m_pModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    SetFocusedRow(row);

    const int format = m_pModel->Column(column).format;
    const int align = format == kFormatCenter ? 1 : (format == kFormatRight ? 2 : 0);
    if (!m_pEditor) {
        m_pEditor = new CellEditBox(viewport());
        m_pEditor->setObjectName(QStringLiteral("cellEditor"));
        m_pEditor->setFrame(true);
        m_pEditor->hide();
        m_pEditor->installEventFilter(this);
    }
    m_nEditorAlign = align;
    m_pEditor->setAlignment(align == 1 ? Qt::AlignHCenter : (align == 2 ? Qt::AlignRight : Qt::AlignLeft));
    m_pEditor->setFont(font());

    // The row comes into view, so that what is typed can be seen.
    EnsureRowVisible(row);
    const QString text = GetCellText(row, column);
    m_pEditor->setGeometry(EditorRect(row, column));
    m_pEditor->setText(text);
    m_pEditor->show();
    // The text up to the last dot is selected: in "report.txt" that is "report", while a text
    // without a dot is selected whole.
    const qsizetype dot = text.lastIndexOf(u'.');
    m_pEditor->setSelection(0, static_cast<int>(dot < 0 ? text.size() : dot));
    m_pEditor->setFocus(Qt::OtherFocusReason);
    m_pEditor->setGeometry(EditorRect(row, column));
    // m_strEditStart keeps the starting text of edits in column 0 only.
    if (column == 0) m_strEditStart = text;
    // The window is watched for a modal window opening over it (the list may have moved to
    // another window since the last edit; a filter installed twice still runs once).
    window()->installEventFilter(this);
    return true;
}

// m_bFinishingEdit blocks a second finish while the owner handles the notification. Returns true
// only for a commit whose text differs from the cell's.
bool CReportCtrl::FinishCellEdit(bool commit) {
    // While the owner handles the notification (a message box runs its own event loop), the
    // edit is ending already: nothing commits it a second time.
    if (m_bFinishingEdit || !IsEditingCell() || !m_pEditor) return false;
    const int row = m_nEditRow;
    const int column = m_nEditColumn;
    const QString text = m_pEditor->text();
    const bool changed = commit && text != GetCellText(row, column);
    if (changed) {
        m_pModel->SetCellText(row, column, text);
        if (m_pNotifyWnd) {
            // Delivered now, while the list still names the edited cell.
            ReportCellEditedEvent edited(row, column, this);
            m_bFinishingEdit = true;
            QCoreApplication::sendEvent(m_pNotifyWnd, &edited);
            m_bFinishingEdit = false;
        }
    }
    // The focus goes back to the list rather than to the next control of the window.
    if (m_pEditor->hasFocus()) setFocus(Qt::OtherFocusReason);
    m_pEditor->hide();
    m_nEditRow = -1;
    m_nEditColumn = -1;
    return changed;
}

// Tab cycles forward through the editable columns and Backtab or Shift+Tab backward: with m = 3
// and the current column at 0, back gives ((3 + 0 - 1) % 3 + 3) % 3 = 2, the last.
void CReportCtrl::EditorKey(QKeyEvent* event) {
    const int row = m_nEditRow;
    const int column = m_nEditColumn;
    const int rowCount = GetRowCount();
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const int m = static_cast<int>(m_arrEditableColumns.size());
        int next = column;  // without editable columns the same cell is edited again
        if (m > 0) {
            int k = -1;
            for (int i = 0; i < m; ++i)
                if (m_arrEditableColumns[static_cast<size_t>(i)] == column) k = i;
            const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
            const int position = back ? ((m + k - 1) % m + m) % m : (k + 1) % m;
            next = m_arrEditableColumns[static_cast<size_t>(position)];
        }
        FinishCellEdit(true);
        EnsureColumnVisible(next, false);
        BeginCellEdit(row, next);
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FinishCellEdit(true);
        break;
    case Qt::Key_Escape:
        FinishCellEdit(false);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Up and Down wrap around: with 5 rows, Up on row 0 edits row 4 and Down on row 4 edits
        // row 0.
        const int target = event->key() == Qt::Key_Up ? (rowCount + row - 1) % rowCount : (row + 1) % rowCount;
        FinishCellEdit(true);
        EnsureRowVisible(target);
        BeginCellEdit(target, column);
        break;
    }
    default:
        break;
    }
}

// Other buttons commit any edit and then get the default handling.
void CReportCtrl::Click(QMouseEvent* event, const std::function<void()>& byDefault) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton) {
        FinishCellEdit(true);
        byDefault();
        return;
    }
    // A click on a row that already was selected and focused edits the cell under it.
    const int row = index.isValid() ? index.row() : -1;
    // Whether the row was selected and focused is read after the commit but before the default
    // handling changes the selection. A click that ends an edit never starts another.
    const bool wasEditing = IsEditingCell();
    FinishCellEdit(true);
    const bool selectedAndFocused = ValidRow(row) && IsRowSelected(row) && FocusedRow() == row;
    byDefault();
    if (m_bEditingEnabled && !wasEditing && selectedAndFocused && IsEditableColumn(index.column()))
        BeginCellEdit(row, index.column());
}

void CReportCtrl::mousePressEvent(QMouseEvent* event) {
    Click(event, [this, event] { QTreeView::mousePressEvent(event); });
}

void CReportCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    Click(event, [this, event] { QTreeView::mouseDoubleClickEvent(event); });
}

// The wheel scrolls the editor's cell away, so the edit ends without committing.
void CReportCtrl::wheelEvent(QWheelEvent* event) {
    FinishCellEdit(false);
    QTreeView::wheelEvent(event);
}

}  // namespace snipwell
