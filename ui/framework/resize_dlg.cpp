/*
 * Runs a template-built dialog whose registered controls follow its edges as it is resized.
 * Initialisation happens once per showing: the first setVisible(true) calls OnInitDialog, which
 * records the client size and creates or re-shows the size grip, and done() undoes it through
 * OnDestroy, which saves the window placement. Each resize or window-state change goes to OnSize.
 * OnSize plans moves from the current, previous and initial client sizes, applies them in one
 * batch, and then resets the sizing edge that a press on the grip set. Layout records and their
 * widgets are held in two parallel arrays.
 */
#include "ui/framework/resize_dlg.h"

#include <QEvent>
#include <QResizeEvent>

#include "ui/framework/control_id.h"
#include "ui/framework/message_box.h"
#include "ui/framework/size_grip.h"

namespace snipwell {

CResizeDlg::CResizeDlg(int templateId, QWidget* parent, const ControlFactory& factory)
    : QDialog(parent), m_nTemplateId(templateId) {
    BuildDialog(this, templateId, factory);
}

CResizeDlg::~CResizeDlg() {
    // A window deleted while still open keeps its placement as well; there is no one left to
    // tell about a failure at this point.
    if (m_bInitialised && !m_strPlacementEntry.isEmpty()) SavePlacementNow();
}

// The flag is set before OnInitDialog runs, so a nested call made while it runs returns at once
// instead of initialising twice.
bool CResizeDlg::InitDialog() {
    if (m_bInitialised) return true;
    m_bInitialised = true;
    return OnInitDialog();
}

void CResizeDlg::setVisible(bool visible) {
    // Initialising before the widget is shown lets OnInitDialog record the layout's starting sizes
    // before the first resize event arrives.
    if (visible && !m_bInitialised) InitDialog();
    QDialog::setVisible(visible);
}

void CResizeDlg::done(int result) {
    QDialog::done(result);
    // Clearing the flag here keeps the destructor from saving the placement a second time, and
    // lets a reopened dialog initialise again.
    RunDestroy();
}

void CResizeDlg::RunDestroy() {
    if (!m_bInitialised) return;
    m_bInitialised = false;
    OnDestroy();
}

QRect CResizeDlg::ClientRectOnScreen() const { return QRect(mapToGlobal(QPoint(0, 0)), size()); }

bool CResizeDlg::OnInitDialog() {
    // Only the width and height of these rectangles are used in layout, as the initial and
    // previous client sizes.
    m_rcInitClient = ClientRectOnScreen();
    m_rcPrevClient = m_rcInitClient;
    if (m_pSizeGrip == nullptr) {
        m_pSizeGrip = CSizeGripExt::CreateGrip(this, true, true);
        m_pSizeGrip->installEventFilter(this);
    } else {
        m_pSizeGrip->SetGripVisible(true);
        m_pSizeGrip->Reposition(this);
    }
    return true;
}

LayoutRect CResizeDlg::ControlRect(const QWidget* control) const {
    // Returns the control's rectangle in dialog coordinates even when it sits inside a nested
    // child widget.
    const QPoint origin =
        control->parentWidget() == this ? control->pos() : control->mapTo(this, QPoint(0, 0));
    return {origin.x(), origin.y(), origin.x() + control->width(),
            origin.y() + control->height()};
}

void CResizeDlg::MoveControl(QWidget* control, const LayoutRect& rect) {
    QPoint topLeft(rect.left, rect.top);
    // Converts the dialog-coordinate rectangle back into the parent's coordinates; an inverted
    // rectangle gets zero size, so left 10 and right 5 give width 0.
    if (control->parentWidget() != this && control->parentWidget() != nullptr)
        topLeft = control->parentWidget()->mapFrom(this, topLeft);
    control->setGeometry(topLeft.x(), topLeft.y(), std::max(0, rect.right - rect.left),
                         std::max(0, rect.bottom - rect.top));
}

bool CResizeDlg::AddLayoutControl(int id, int leftMode, int rightMode, int topMode,
                                  int bottomMode, unsigned options, double hMoveRatio,
                                  double hSizeRatio, double vMoveRatio, double vSizeRatio) {
    QWidget* control = FindControl(this, id);
    if (control == nullptr) return false;
    const LayoutRecord record =
        MakeLayoutRecord(id, leftMode, rightMode, topMode, bottomMode, options,
                         ControlRect(control), width(), height(), hMoveRatio, hSizeRatio,
                         vMoveRatio, vSizeRatio);
    RegisterLayoutRecord(m_arrLayout, record);
    // New slots start as null; every layout entry with this id then points at the control.
    m_arrLayoutControls.resize(m_arrLayout.size());
    for (std::size_t i = 0; i < m_arrLayout.size(); ++i)
        if (m_arrLayout[i].id == id) m_arrLayoutControls[i] = control;

    // Keeping a control out of the background erase: on Windows this stops a control that
    // is redrawn often from flickering when the dialog erases beneath it. Qt paints through a
    // backing store, so there is no flicker to avoid; the nearest equivalent is to make the
    // control opaque, so that it fills its own rectangle and the dialog's paint region
    // leaves that rectangle out while the control is visible.
    if (record.excludeFromErase) control->setAutoFillBackground(true);
    return true;
}

void CResizeDlg::SetMinTrackSize(int width, int height) {
    m_nMinTrackWidth = std::max(0, width);
    m_nMinTrackHeight = std::max(0, height);
    ApplyMinMax();
}

void CResizeDlg::SetAllowResize(bool horizontal, bool vertical) {
    m_bAllowHorizontal = horizontal;
    m_bAllowVertical = vertical;
    ApplyMinMax();
}

void CResizeDlg::ApplyMinMax() {
    setMinimumSize(m_nMinTrackWidth, m_nMinTrackHeight);
    // A direction that may not grow has its maximum pinned to the minimum. For example,
    // SetMinTrackSize(300, 200) with vertical resizing off fixes the height at 200 but leaves the
    // width free from 300 up.
    setMaximumSize(m_bAllowHorizontal ? QWIDGETSIZE_MAX : m_nMinTrackWidth,
                   m_bAllowVertical ? QWIDGETSIZE_MAX : m_nMinTrackHeight);
}

void CResizeDlg::HideSizeGrip() {
    if (m_pSizeGrip == nullptr) return;
    m_pSizeGrip->SetGripVisible(false);
    m_pSizeGrip->Reposition(this);
}

SizeType CResizeDlg::CurrentSizeType() const {
    if (isMinimized()) return SizeType::Minimized;
    // Full screen counts as maximised, so the grip is hidden there too.
    if (isMaximized() || isFullScreen()) return SizeType::Maximized;
    return SizeType::Restored;
}

void CResizeDlg::OnSize(SizeType type) {
    if (!m_arrLayout.empty()) {
        const QRect client = ClientRectOnScreen();
        const SizeDecision decision = DecideMovedEdges(type, m_nSizingEdge);
        // Minimised: nothing changes, so a restore lays out against the size before.
        if (decision.ignore) return;
        if (decision.edges != 0) {
            const ClientSizes sizes{client.width(),        client.height(),
                                    m_rcPrevClient.width(), m_rcPrevClient.height(),
                                    m_rcInitClient.width(), m_rcInitClient.height()};
            std::vector<LayoutRect> actual(m_arrLayout.size());
            for (std::size_t i = 0; i < m_arrLayout.size(); ++i) {
                const QWidget* control = m_arrLayoutControls[i];
                // Controls without a widget use their recorded rectangle.
                actual[i] = control != nullptr ? ControlRect(control) : m_arrLayout[i].rect;
            }
            const std::vector<LayoutMove> moves =
                PlanLayoutPass(m_arrLayout, actual, decision.edges, sizes);

            // One batch: every control moves before the dialog paints again.
            std::vector<QRect> repaintAreas;
            const bool updates = updatesEnabled();
            setUpdatesEnabled(false);
            for (const LayoutMove& move : moves) {
                QWidget* control = m_arrLayoutControls[move.index];
                if (control == nullptr) continue;
                if (m_arrLayout[move.index].repaintOnMove) {
                    control->update();
                    repaintAreas.push_back(QRect(move.old.left, move.old.top,
                                                 move.old.right - move.old.left,
                                                 move.old.bottom - move.old.top));
                }
                MoveControl(control, move.target);
            }
            setUpdatesEnabled(updates);
            // These repaints happen after updates are enabled again, so that the old areas of
            // moved controls marked for repaint are redrawn at once.
            for (const QRect& area : repaintAreas) repaint(area);
        }
        // Updated even when no edge moved, so the next pass measures its change from this size.
        m_rcPrevClient = client;
    }
    // A grip press sets the edge for the resizes that follow it; clearing it after each pass makes
    // later resizes fall back to the default decided in DecideMovedEdges.
    m_nSizingEdge = 0;
    if (m_pSizeGrip != nullptr) {
        m_pSizeGrip->SetGripVisible(!isMaximized());
        m_pSizeGrip->Reposition(this);
    }
}

void CResizeDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Resize events that come before initialisation are ignored, because no starting sizes have
    // been recorded yet.
    if (m_bInitialised) OnSize(CurrentSizeType());
}

void CResizeDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A change of state without a change of size (maximising a window that already fills
    // the screen) still decides the grip.
    if (event->type() == QEvent::WindowStateChange && m_bInitialised) OnSize(CurrentSizeType());
}

bool CResizeDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pSizeGrip && event->type() == QEvent::MouseButtonPress)
        OnSizing(m_pSizeGrip->ResizeCorner() == Qt::BottomLeftCorner ? 7 : 8);
    return QDialog::eventFilter(watched, event);
}

bool CResizeDlg::SavePlacementNow() {
    return m_placement.SavePlacement(this, m_strPlacementEntry,
                                     WindowPlacementStore::DefaultSection());
}

void CResizeDlg::OnDestroy() {
    // An empty entry name means the dialog does not keep its placement.
    if (m_strPlacementEntry.isEmpty()) return;
    if (!SavePlacementNow())
        ShowMessageBox(parentWidget(), QStringLiteral("Fail to Save!"), MessageButtons::Ok);
}

}  // namespace snipwell
