/*
 * Provides the corner size grip of the resizable windows on top of QSizeGrip. CreateGrip builds
 * the grip, applies the triangular shape and the stored visibility, then calls Reposition to place
 * it in the parent's lower corner. The owner calls Reposition again as the parent changes. Style
 * and layout-direction changes resize or reshape the grip in place.
 */
#include "ui/framework/size_grip.h"

#include <QEvent>
#include <QPolygon>
#include <QRegion>
#include <QStyle>

#include "ui/framework/control_id.h"

namespace snipwell {

CSizeGripExt::CSizeGripExt(QWidget* parent) : QSizeGrip(parent) {
    setFocusPolicy(Qt::NoFocus);  // like a static control: no focus, no Tab stop
    SetControlId(this, 0);
    ReadMetrics();
    // The size is set here from the metrics; Reposition only moves the grip.
    resize(m_nWidth, m_nHeight);
}

CSizeGripExt* CSizeGripExt::CreateGrip(QWidget* parent, bool visible, bool triangular) {
    if (parent == nullptr) return nullptr;
    auto* grip = new CSizeGripExt(parent);
    grip->move(0, 0);
    grip->SetTriangular(triangular);
    grip->SetGripVisible(visible);
    grip->Reposition(parent);
    return grip;
}

void CSizeGripExt::ReadMetrics() {
    // The extents of a vertical scroll bar's width and a horizontal one's height.
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A style that reports no positive extent gets a 16-pixel square.
    m_nWidth = extent > 0 ? extent : 16;
    m_nHeight = m_nWidth;
}

bool CSizeGripExt::MirroredLayout() const {
    const QWidget* parent = parentWidget();
    return parent != nullptr && parent->layoutDirection() == Qt::RightToLeft;
}

Qt::Corner CSizeGripExt::ResizeCorner() const {
    return MirroredLayout() ? Qt::BottomLeftCorner : Qt::BottomRightCorner;
}

void CSizeGripExt::ApplyShape() {
    if (!m_bTriangular) {
        clearMask();
    } else {
        const int w = width();
        const int h = height();
        QPolygon triangle;
        // The triangle is the half below the diagonal that touches the resize corner; the other
        // half is masked out, so it neither paints nor takes clicks.
        if (MirroredLayout())
            triangle << QPoint(0, 0) << QPoint(0, h) << QPoint(w, h);
        else
            triangle << QPoint(0, h) << QPoint(w, h) << QPoint(w, 0);
        setMask(QRegion(triangle));
    }
    // A hidden grip is painted when it is shown, so no update is queued.
    if (isVisible()) update();
}

void CSizeGripExt::SetTriangular(bool triangular) {
    m_bTriangular = triangular;
    ApplyShape();
}

void CSizeGripExt::SetGripVisible(bool visible) { m_bVisible = visible; }

void CSizeGripExt::Reposition(QWidget* parent) {
    if (parent == nullptr) return;
    const QRect client = parent->rect();
    const int x = MirroredLayout() ? client.left() : client.left() + client.width() - width();
    const int y = client.top() + client.height() - height();
    move(x, y);
    // Stacks the grip beneath its siblings, so a control reaching into the corner stays on top.
    lower();
    // Showing a child never activates a window.
    setVisible(m_bVisible);
}

void CSizeGripExt::resizeEvent(QResizeEvent* event) {
    QSizeGrip::resizeEvent(event);
    // Rebuilds the mask from the new width and height.
    if (m_bTriangular) ApplyShape();
}

void CSizeGripExt::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange) {
        // The scroll bar size may have changed: resize, keeping the grip's outer corner.
        const QRect old = geometry();
        ReadMetrics();
        // Example: old x 384, width 16 and a new extent of 20 give left 380, so the right edge
        // stays at 400.
        const int left = MirroredLayout() ? old.left() : old.left() + old.width() - m_nWidth;
        const int top = old.top() + old.height() - m_nHeight;
        setGeometry(left, top, m_nWidth, m_nHeight);
        ApplyShape();
        update();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        ApplyShape();
    }
    // The base class still receives every event.
    QSizeGrip::changeEvent(event);
}

}  // namespace snipwell
