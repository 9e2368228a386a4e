#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <memory>
#include <vector>

#include "ui/framework/report_types.h"

namespace snipwell {

class CImageList;

// One column of a report list: its header and the look of its cells.
struct ReportColumn {
    QString title;
    int format = kFormatLeft;
    bool headerImage = false;     // the header shows an image
    bool imageOnRight = false;    // ... to the right of its text
    int headerImageIndex = -1;
};

struct ReportCell {
    QString text;
    int image = -1;  // index into the small image list; -1 none
};

struct ReportRow {
    ItemRecord record;
    std::vector<ReportCell> cells;  // one per column
    int stateImage = 0;             // check box: 0 none, 1 clear, 2 set
};

// The rows and columns behind a CReportCtrl. The control is its only writer; views read it
// through the ordinary model interface.
class ReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<ReportRow>& Rows() const { return m_rows; }
    const std::vector<ReportColumn>& Columns() const { return m_columns; }
    bool ValidRow(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }
    bool ValidColumn(int column) const { return column >= 0 && column < static_cast<int>(m_columns.size()); }
    ReportRow& Row(int row) { return m_rows[static_cast<size_t>(row)]; }
    const ReportRow& Row(int row) const { return m_rows[static_cast<size_t>(row)]; }
    ReportColumn& Column(int column) { return m_columns[static_cast<size_t>(column)]; }
    const ReportColumn& Column(int column) const { return m_columns[static_cast<size_t>(column)]; }

    // Inserts a row at index (clamped to the end) with one default cell per column; returns its index.
    int InsertRow(int index, ReportRow row);
    // Removes rows first..last.
    void RemoveRows(int first, int last);
    // Removes every row whose mark is set. Few runs of marked rows go one run at a time;
    // many are removed in one model reset, and then the result is true: selection and focus
    // are gone and the caller restores them.
    bool RemoveMarkedRows(const std::vector<char>& marks);
    void RemoveAllRows();
    void InsertColumn(int index, ReportColumn column, ColourValue text, ColourValue back);
    void RemoveColumn(int column);

    void SetCellText(int row, int column, const QString& text);
    void SetCellImage(int row, int column, int image);
    void SetStateImage(int row, int stateImage);
    // Tells the views that cells of rows first..last changed in the given role.
    void CellsChanged(int firstRow, int lastRow, int role);
    void HeaderChanged(int column);

    // Puts rows first, first+1, ... in the order given (order[k] is the row that goes to
    // first + k); persistent indexes (selection, focus) travel with their rows.
    void ApplyOrder(int first, const std::vector<int>& order);

    void SetSmallImageList(std::shared_ptr<const CImageList> list);
    const std::shared_ptr<const CImageList>& SmallImageList() const { return m_pSmallImages; }
    void SetCheckBoxes(bool on);
    bool CheckBoxes() const { return m_bCheckBoxes; }

private:
    std::vector<ReportRow> m_rows;
    std::vector<ReportColumn> m_columns;
    std::shared_ptr<const CImageList> m_pSmallImages;
    bool m_bCheckBoxes = false;
    std::vector<int> m_newRowOf;  // working memory of ApplyOrder, kept between sorts
    std::vector<char> m_placed;
};

Qt::Alignment AlignmentOf(int format);
QColor ToQColor(ColourValue colour);
ColourValue FromQColor(const QColor& colour);

}  // namespace snipwell
