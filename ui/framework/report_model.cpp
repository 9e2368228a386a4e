/*
 * Stores the report's rows and columns and serves them to Qt views. Each row holds one cell per
 * column plus per-column text and back colours in its record. Every mutator brackets its change
 * with the matching begin/end calls or emits dataChanged, so views and persistent indices follow.
 * Check boxes live in each row's stateImage (1 clear, 2 set) and appear only in column 0 while
 * check boxes are on. ApplyOrder takes an order computed elsewhere and moves the rows in place,
 * reusing m_newRowOf and m_placed as scratch buffers across calls.
 */
#include "ui/framework/report_model.h"

#include <QColor>
#include <QIcon>

#include <algorithm>
#include <utility>

#include "ui/framework/image_list.h"
#include "ui/framework/prefetch.h"

namespace snipwell {

namespace {
// Beyond this many runs of marked rows, a removal resets the model instead of removing run by run.
constexpr size_t kMaxRemovalRuns = 64;
}  // namespace

// Any format other than right or centre is drawn left-aligned.
Qt::Alignment AlignmentOf(int format) {
    switch (format) {
    case kFormatRight: return Qt::AlignRight | Qt::AlignVCenter;
    case kFormatCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Only red, green and blue travel between the two forms: the QColor comes out opaque, and
// FromQColor drops alpha.
QColor ToQColor(ColourValue colour) {
    return QColor(static_cast<int>(RedOf(colour)), static_cast<int>(GreenOf(colour)), static_cast<int>(BlueOf(colour)));
}

ColourValue FromQColor(const QColor& colour) {
    return MakeRgb(static_cast<unsigned>(colour.red()), static_cast<unsigned>(colour.green()),
                   static_cast<unsigned>(colour.blue()));
}

int ReportModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ReportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !ValidRow(index.row()) || !ValidColumn(index.column())) return {};
    const ReportRow& row = Row(index.row());
    const auto column = static_cast<size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return row.cells[column].text;
    case Qt::DecorationRole:
        if (m_pSmallImages && row.cells[column].image >= 0) return m_pSmallImages->Image(row.cells[column].image);
        return {};
    case Qt::ForegroundRole:
        // The record's colour lists are indexed by column, like cells.
        return ToQColor(row.record.textColours[index.column()]);
    case Qt::BackgroundRole:
        return ToQColor(row.record.backColours[index.column()]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(AlignmentOf(m_columns[column].format));
    case Qt::CheckStateRole:
        // A state image of 2 or above reads as checked; anything lower reads as unchecked.
        if (m_bCheckBoxes && column == 0) return row.stateImage >= 2 ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool ReportModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the check box is changed through the model interface (a click on it).
    if (role != Qt::CheckStateRole || !m_bCheckBoxes || index.column() != 0 || !ValidRow(index.row())) return false;
    // Checked maps to state image 2, and any other state, partially checked included, maps to 1.
    SetStateImage(index.row(), value.value<Qt::CheckState>() == Qt::Checked ? 2 : 1);
    return true;
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || !ValidColumn(section)) return {};
    if (role == Qt::DisplayRole) return Column(section).title;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(Column(section).format));
    return {};
}

Qt::ItemFlags ReportModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_bCheckBoxes && index.column() == 0) result |= Qt::ItemIsUserCheckable;
    return result;
}

// An index past the end appends. The row's cells are resized to the current column count. With
// check boxes on, a row without a state image starts as clear (1).
int ReportModel::InsertRow(int index, ReportRow row) {
    const int count = static_cast<int>(m_rows.size());
    if (index > count) index = count;
    row.cells.resize(m_columns.size());
    if (m_bCheckBoxes && row.stateImage == 0) row.stateImage = 1;
    beginInsertRows({}, index, index);
    m_rows.insert(m_rows.begin() + index, std::move(row));
    endInsertRows();
    return index;
}

// first and last are inclusive and must lie inside the list.
void ReportModel::RemoveRows(int first, int last) {
    beginRemoveRows({}, first, last);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    endRemoveRows();
}

// Groups marked rows into runs of consecutive indices; for example, marks 0,1,1,0,1 give runs
// (1,2) and (4,4). Rows past the end of marks are kept. Returns true only when the model was
// reset, which invalidates persistent indices.
bool ReportModel::RemoveMarkedRows(const std::vector<char>& marks) {
    std::vector<std::pair<int, int>> runs;  // first, last
    for (int r = 0; r < static_cast<int>(marks.size()) && r < static_cast<int>(m_rows.size()); ++r) {
        if (!marks[static_cast<size_t>(r)]) continue;
        if (!runs.empty() && runs.back().second == r - 1)
            runs.back().second = r;
        else
            runs.emplace_back(r, r);
    }
    if (runs.size() <= kMaxRemovalRuns) {
        // Runs are removed back to front so that the indices of earlier runs stay valid.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) RemoveRows(it->first, it->second);
        return false;
    }
    beginResetModel();
    size_t kept = 0;
    // Compacts in one stable pass: kept rows keep their relative order.
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (r < marks.size() && marks[r]) continue;
        if (kept != r) m_rows[kept] = std::move(m_rows[r]);
        ++kept;
    }
    m_rows.resize(kept);
    endResetModel();
    return true;
}

void ReportModel::RemoveAllRows() {
    if (m_rows.empty()) return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// Every existing row gets an empty cell and the given colours at the new position, shifting later
// cells right.
void ReportModel::InsertColumn(int index, ReportColumn column, ColourValue text, ColourValue back) {
    const auto at = static_cast<size_t>(index);
    beginInsertColumns({}, index, index);
    m_columns.insert(m_columns.begin() + index, std::move(column));
    for (ReportRow& row : m_rows) {
        row.cells.insert(row.cells.begin() + static_cast<std::ptrdiff_t>(at), ReportCell{});
        row.record.textColours.insert(static_cast<qsizetype>(at), text);
        row.record.backColours.insert(static_cast<qsizetype>(at), back);
    }
    endInsertColumns();
}

void ReportModel::RemoveColumn(int column) {
    const auto at = static_cast<std::ptrdiff_t>(column);
    beginRemoveColumns({}, column, column);
    m_columns.erase(m_columns.begin() + at);
    for (ReportRow& row : m_rows) {
        row.cells.erase(row.cells.begin() + at);
        row.record.textColours.remove(column);
        row.record.backColours.remove(column);
    }
    endRemoveColumns();
}

void ReportModel::SetCellText(int row, int column, const QString& text) {
    ReportCell& cell = Row(row).cells[static_cast<size_t>(column)];
    // Unchanged text emits nothing, and the same holds for images and state images below.
    if (cell.text == text) return;
    cell.text = text;
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void ReportModel::SetCellImage(int row, int column, int image) {
    ReportCell& cell = Row(row).cells[static_cast<size_t>(column)];
    if (cell.image == image) return;
    cell.image = image;
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

void ReportModel::SetStateImage(int row, int stateImage) {
    if (Row(row).stateImage == stateImage) return;
    Row(row).stateImage = stateImage;
    // The state image is always stored, but views are told only when check boxes are shown and
    // column 0 exists.
    if (m_bCheckBoxes && !m_columns.empty()) {
        const QModelIndex at = index(row, 0);
        emit dataChanged(at, at, {Qt::CheckStateRole});
    }
}

void ReportModel::CellsChanged(int firstRow, int lastRow, int role) {
    // The empty-list and reversed-range guard lets callers pass 0 and rowCount-1 even when there
    // are no rows.
    if (m_rows.empty() || m_columns.empty() || firstRow > lastRow) return;
    emit dataChanged(index(firstRow, 0), index(lastRow, static_cast<int>(m_columns.size()) - 1), {role});
}

void ReportModel::HeaderChanged(int column) {
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// order[k] is the old absolute row that ends up at first+k. m_newRowOf inverts this: for first=2
// and order {4,2,3}, it becomes {3,4,2}, indexed by old row minus first.
void ReportModel::ApplyOrder(int first, const std::vector<int>& order) {
    const int count = static_cast<int>(order.size());
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    m_newRowOf.resize(static_cast<size_t>(count));  // by old row - first
    for (int k = 0; k < count; ++k) m_newRowOf[static_cast<size_t>(order[static_cast<size_t>(k)] - first)] = first + k;

    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // Persistent indices inside the range move to their rows' new places and others stay put. This
    // must happen between layoutAboutToBeChanged and layoutChanged.
    for (const QModelIndex& index : before) {
        const int row = index.row();
        if (row >= first && row < first + count)
            after.append(this->index(m_newRowOf[static_cast<size_t>(row - first)], index.column()));
        else
            after.append(index);
    }
    changePersistentIndexList(before, after);

    // In place, one cycle of the permutation at a time: every row is moved once.
    const auto at = [&](int k) -> ReportRow& { return m_rows[static_cast<size_t>(first + k)]; };
    m_placed.assign(static_cast<size_t>(count), 0);
    const auto next = [&](int k) { return order[static_cast<size_t>(k)] - first; };
    constexpr int kAhead = 6;  // rows asked for this many moves before theirs, so that the reads overlap
    // Follows each cycle of the permutation. Position k takes the row at order[k], and held keeps
    // the cycle's first row until the cycle closes. For relative order {2,0,1}: at(0)=at(2), then
    // at(2)=at(1), then at(1)=held.
    for (int start = 0; start < count; ++start) {
        if (m_placed[static_cast<size_t>(start)]) continue;
        ReportRow held = std::move(at(start));
        int k = start;
        int ahead = start;
        // ahead walks kAhead steps further along the same cycle. The prefetch hints touch that
        // future row in 64-byte steps, and results do not depend on them.
        for (int i = 0; i < kAhead; ++i) ahead = next(ahead);
        for (;;) {
            const auto* row = reinterpret_cast<const char*>(&at(ahead));
            for (size_t offset = 0; offset < sizeof(ReportRow); offset += 64) PrefetchHint(row + offset);
            ahead = next(ahead);
            m_placed[static_cast<size_t>(k)] = 1;
            const int from = order[static_cast<size_t>(k)] - first;
            if (from == start) {
                at(k) = std::move(held);
                break;
            }
            at(k) = std::move(at(from));
            k = from;
        }
    }

    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Announces a decoration change for every cell so that views fetch icons from the new list.
void ReportModel::SetSmallImageList(std::shared_ptr<const CImageList> list) {
    m_pSmallImages = std::move(list);
    CellsChanged(0, static_cast<int>(m_rows.size()) - 1, Qt::DecorationRole);
}

void ReportModel::SetCheckBoxes(bool on) {
    if (m_bCheckBoxes == on) return;
    m_bCheckBoxes = on;
    // Turning check boxes on gives every row lacking a state image a clear box. Turning them off
    // leaves state images as they are.
    if (on)
        for (ReportRow& row : m_rows)
            if (row.stateImage == 0) row.stateImage = 1;
    CellsChanged(0, static_cast<int>(m_rows.size()) - 1, Qt::CheckStateRole);
}

}  // namespace snipwell
