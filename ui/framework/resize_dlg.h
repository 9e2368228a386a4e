#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QString>

#include <vector>

#include "ui/framework/dialog_template.h"
#include "ui/framework/resize_layout.h"
#include "ui/framework/window_placement.h"

namespace snipwell {

class CSizeGripExt;

// The base of the resizable windows. A derived window registers its controls with
// AddLayoutControl, giving for each edge how it follows a change of the client size
// (resize_layout.h); on every size change all registered controls move in one batch. The
// base also keeps a minimum tracking size, shows a size grip in the lower right corner and,
// when the window goes away, saves its placement under the entry the derived class chose.
//
// Life cycle under Qt: the constructor builds the dialog from its template; OnInitDialog runs
// once before the window is first shown (or through InitDialog); OnDestroy runs when the
// window ends (done(), so also accept / reject / the close box), and a later show starts
// again with OnInitDialog, as a newly created window would.
class CResizeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CResizeDlg(int templateId, QWidget* parent = nullptr,
                        const ControlFactory& factory = {});
    ~CResizeDlg() override;

    // Registers a control by id (options: kLayoutExcludeFromErase, kLayoutRepaintOnMove).
    // A repeated id replaces the earlier registration. False when no such control exists.
    bool AddLayoutControl(int id, int leftMode, int rightMode, int topMode, int bottomMode,
                          unsigned options = 0, double hMoveRatio = 1.0, double hSizeRatio = 1.0,
                          double vMoveRatio = 1.0, double vSizeRatio = 1.0);
    void SetMinTrackSize(int width, int height);
    QSize MinTrackSize() const { return {m_nMinTrackWidth, m_nMinTrackHeight}; }
    // Without horizontal (vertical) resizing the width (height) is pinned to the minimum,
    // also when maximised.
    void SetAllowResize(bool horizontal, bool vertical);
    void SetPlacementEntry(const QString& entry) { m_strPlacementEntry = entry; }
    const QString& PlacementEntry() const { return m_strPlacementEntry; }
    // Hides the grip until the next layout pass decides again.
    void HideSizeGrip();

    WindowPlacementStore& PlacementStore() { return m_placement; }
    CSizeGripExt* SizeGrip() const { return m_pSizeGrip; }
    const std::vector<LayoutRecord>& LayoutRecords() const { return m_arrLayout; }
    int TemplateId() const { return m_nTemplateId; }

    // Runs OnInitDialog unless it has run for this showing of the window.
    bool InitDialog();

    void setVisible(bool visible) override;
    void done(int result) override;

protected:
    // Records the initial client rectangle and creates the grip. Derived windows call it
    // first, then register their controls and restore their placement.
    virtual bool OnInitDialog();
    // A size event of the given type (WM_SIZE); derived windows call this one first.
    virtual void OnSize(SizeType type);
    // A border drag reported its edge (1 left ... 8 bottom-right).
    void OnSizing(int edge) { m_nSizingEdge = edge; }
    // The window is going away: saves the placement when an entry is set and reports
    // "Fail to Save!" when that fails. Derived windows call this one first.
    virtual void OnDestroy();

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect ClientRectOnScreen() const;
    LayoutRect ControlRect(const QWidget* control) const;
    void MoveControl(QWidget* control, const LayoutRect& rect);
    void ApplyMinMax();
    void RunDestroy();
    SizeType CurrentSizeType() const;
    bool SavePlacementNow();

    WindowPlacementStore m_placement;
    QString m_strPlacementEntry;
    std::vector<LayoutRecord> m_arrLayout;
    std::vector<QPointer<QWidget>> m_arrLayoutControls;  // the control of each record
    QRect m_rcPrevClient;
    QRect m_rcInitClient;
    int m_nMinTrackWidth = 0;
    int m_nMinTrackHeight = 0;
    bool m_bAllowHorizontal = true;
    bool m_bAllowVertical = true;
    int m_nSizingEdge = 0;
    CSizeGripExt* m_pSizeGrip = nullptr;

    int m_nTemplateId;
    bool m_bInitialised = false;
};

}  // namespace snipwell
