#pragma once

#include <QPointer>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/framework/report_types.h"

class QAction;
class QLineEdit;
class QMenu;

namespace snipwell {

class CImageList;
class ReportHeader;
class ReportModel;
class RowSorter;

// The report list of the main window: rows with per-cell colours and owner data, columns that
// can be hidden and shown again, sorting by up to six keys from header clicks, hints in an
// empty list, a header menu to hide and show columns, and in-place editing of cells.
//
// Rows, cells and columns are addressed by index: a column index is the column's place in
// insertion order (its logical index), independent of where it is displayed. Window thread only.
class CReportCtrl : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kMaxSortKeys = 6;

    explicit CReportCtrl(QWidget* parent = nullptr);
    ~CReportCtrl() override;

    // Places the list in parent as control id over rect, or over the parent's whole area.
    bool CreateReport(QWidget* parent, int id, const QRect* rect = nullptr);
    // Receives WM_REPORT_SORTED and WM_REPORT_CELLEDITED; not owned.
    void SetNotifyWindow(QObject* window) { m_pNotifyWnd = window; }
    QObject* NotifyWindow() const { return m_pNotifyWnd; }
    // Switches painting off and on again (on repaints everything).
    void SetRedraw(bool on);

    // ---- rows (those that say so end a cell edit in progress first)
    // Inserts a row (index beyond the end appends) whose first cell holds text; an edit in
    // progress stays open on its row. Returns the new row's index, or -1.
    int InsertRow(int index, const QString& text, FileRecord* data = nullptr, int image = -1,
                  unsigned states = 0);
    // Discards an edit of this row (an edit of another row stays open); with selectNext,
    // selects the row below first.
    bool DeleteRow(int row, bool selectNext = false);
    // Discards an edit; deletes every row matching the filter. Returns how many.
    int DeleteRows(unsigned filter);
    // Deletes in one pass every row whose mark is set (marks[row]); the others keep their
    // selection and focus. Returns the number deleted.
    int DeleteMarkedRows(const std::vector<char>& marks);
    int GetRowCount() const;
    QString GetCellText(int row, int column) const;
    bool SetCellText(int row, int column, const QString& text);
    // decimals >= 0: that many decimals; < 0: "%f" less trailing zeros and point.
    bool SetCellNumber(int row, int column, double value, int decimals);
    bool SetCellImage(int row, int column, int image);
    int GetCellImage(int row, int column) const;
    FileRecord* GetRowData(int row) const;
    bool SetRowData(int row, FileRecord* data);
    int CountRows(unsigned filter) const;
    // The first row after `after` that matches the filter, or -1.
    int FindNextRow(unsigned filter, int after = -1) const;
    unsigned GetRowStates(int row) const;
    bool SetRowStates(int row, unsigned flags);
    int ApplyRowStates(unsigned filter, unsigned flags);
    // A row outside the list means every row; a column outside, every column.
    void SetCellTextColor(int row, int column, ColourValue colour, bool redraw = true);
    void SetCellBackColor(int row, int column, ColourValue colour, bool redraw = true);
    ColourValue GetCellTextColor(int row, int column) const;
    ColourValue GetCellBackColor(int row, int column) const;
    void ColourRows(bool highlight);
    void EnsureRowVisible(int row);
    // Check boxes in the first column (state images 1 clear, 2 set).
    void SetCheckBoxes(bool on);

    // ---- columns
    // Ends an edit, committing it. width < 0: none asked for (the column fits its title).
    int InsertReportColumn(int index, const QString& title, int format = kFormatLeft, int width = -1);
    bool DeleteColumn(int column);
    int GetColumnCount() const;
    QString GetColumnTitle(int column) const;
    int GetColumnFormat(int column) const;
    int GetColumnWidth(int column) const;
    // Refused while the column is hidden.
    bool SetColumnWidth(int column, int width);
    // Column indices in display order, left to right.
    std::vector<int> GetColumnOrder() const;
    bool SetColumnOrder(const std::vector<int>& order);
    bool ShowColumn(int column, bool show);
    bool IsColumnShown(int column) const;
    ColumnState GetColumnState(int column) const;
    bool AutoSizeColumn(int column = -1, bool useHeader = false);
    bool EnsureColumnVisible(int column, bool partOk);
    bool EnableHeaderSorting(bool enable);
    void SortRows(int first, int last, bool highlight);
    // The sort keys, primary first; the owner reads and writes them directly.
    std::vector<ColumnSortInfo>& SortKeys() { return m_arrSortKeys; }
    const std::vector<ColumnSortInfo>& SortKeys() const { return m_arrSortKeys; }

    // ---- painting, hints and menus
    void SetShowEmptyHint(bool show);
    bool IsShowingEmptyHint() const { return m_bShowEmptyHint; }
    // The hint painted into an empty list at the given tick count.
    static QString EmptyHintText(std::uint32_t ticks);
    static QFont EmptyHintFont();
    static constexpr ColourValue kHintColour = MakeRgb(106, 106, 255);
    bool SetHeaderSortImage(int column, int image, bool imageLeft);
    // The header image of a column as SetHeaderSortImage set it; -1 for none or no column.
    int GetHeaderSortImage(int column) const;
    void SetHeaderImageList(std::shared_ptr<const CImageList> list);
    void SetSmallImageList(std::shared_ptr<const CImageList> list);
    int ApplyExplorerTheme();
    ReportHeader* Header() const { return m_pHeader; }

    // Shows the header menu and returns the chosen item (or null). Replaceable so that the
    // menu can be inspected and answered without a modal loop.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& screenPos)>;
    void SetMenuRunner(MenuRunner runner) { m_fnRunMenu = std::move(runner); }

    // ---- in-place editing
    bool AddEditableColumn(int column);
    bool IsEditableColumn(int column) const;
    void EnableCellEditing(bool enable);
    bool IsCellEditingEnabled() const { return m_bEditingEnabled; }
    bool IsEditingCell() const;
    int EditRow() const { return m_nEditRow; }
    int EditColumn() const { return m_nEditColumn; }
    // A modal window opening over the list's window ends the edit without committing it.
    bool BeginCellEdit(int row, int column);
    // Ends the edit; returns whether the cell changed.
    bool FinishCellEdit(bool commit);
    // The first cell's text when its edit began.
    const QString& GetEditStartText() const { return m_strEditStart; }
    QLineEdit* CellEditor() const { return m_pEditor; }

protected:
    // Overridable handlers.
    virtual void HandleKeyDown(QKeyEvent* event);
    virtual void HandleColumnClick(int column);
    virtual void HandleHeaderDividerDblClick(int column);
    virtual void HandleContextMenu(QWidget* window, const QPoint& screenPos);
    virtual void HandleColumnToggle(int column);

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ValidRow(int row) const;
    bool ValidColumn(int column) const;
    bool RowMatches(int row, unsigned filter) const;
    bool IsRowSelected(int row) const;
    int FocusedRow() const;
    void SetFocusedRow(int row);
    void SetCellColour(int row, int column, ColourValue colour, bool text, bool redraw);
    ColourValue SystemColour(bool text) const;
    void PaintEmptyHint();
    std::unique_ptr<QMenu> BuildHeaderMenu();
    void OnSectionMoved(int logical, int oldVisual, int newVisual);
    void ApplyColumnOrder(const std::vector<int>& order);
    int HeaderDividerAt(int x) const;
    int ContentsWidth(int column) const;
    void EditorKey(QKeyEvent* event);
    void Click(QMouseEvent* event, const std::function<void()>& byDefault);
    QRect EditorRect(int row, int column) const;
    void PlaceEditor();
    // Ends an edit without committing it and without touching the rows (its row is gone).
    void DropCellEdit();
    void RestoreSelection(const std::vector<char>& selected, int focused);

    ReportModel* m_pModel;
    ReportHeader* m_pHeader;
    std::unique_ptr<RowSorter> m_pSorter;
    QPointer<QObject> m_pNotifyWnd;
    std::vector<ColumnSortInfo> m_arrSortKeys;
    bool m_bShowEmptyHint = false;
    std::vector<ColumnState> m_arrColumnStates;
    std::vector<int> m_arrEditableColumns;
    QString m_strEditStart;
    QLineEdit* m_pEditor = nullptr;
    bool m_bEditingEnabled = false;
    int m_nEditRow = -1;
    bool m_bFinishingEdit = false;  // the owner is being told of a committed edit
    int m_nEditColumn = -1;
    int m_nEditorAlign = 0;

    MenuRunner m_fnRunMenu;
    bool m_bMovingColumns = false;  // the control itself rearranges the display order
    QString m_strLastHint;          // the empty-list hint painted last
    mutable std::vector<char> m_selCache;  // selected flag per row, rebuilt on demand
    mutable bool m_bSelCacheValid = false;
};

// Gives a list the platform's list theme where there is one (on Windows, Explorer's through
// Qt's "windowsvista" style) and returns 0; 1 where there is none (the list keeps its plain look).
int ApplyListTheme(QWidget* window, const QString& classList, const QString& subAppName,
                   const QString* idList = nullptr);

}  // namespace snipwell
