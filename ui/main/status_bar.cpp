/*
 * A status bar that lays out panes from a list of right edges and draws, hit-tests and shows
 * tooltips for them. PaneRect is the one place where a pane's rectangle is derived: each pane
 * starts kPaneGap after the previous edge and stops at its own edge, clipped before the size grip.
 * Painting, PaneAt and tooltips all use it, so they always agree. The grip is placed again
 * whenever the bar resizes or the grip is shown or hidden.
 */
#include "ui/main/status_bar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

#include <algorithm>

namespace snipwell {
namespace {

// The largest pane count SetParts accepts.
constexpr int kMaxPanes = 256;
constexpr int kPaneGap = 2;      // between two panes
constexpr int kTextMargin = 4;   // inside a pane, left and right of the text

}  // namespace

CStatusBar::CStatusBar(QWidget* parent) : QWidget(parent), m_pGrip(new QSizeGrip(this)) {
    setAttribute(Qt::WA_MouseTracking, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // One pane that reaches to the end of the bar.
    SetParts({-1});
    PlaceGrip();
}

bool CStatusBar::SetParts(const std::vector<int>& rightEdges) {
    // Only the count is checked; edges need not be ordered, and out-of-order ones give empty
    // panes.
    if (rightEdges.empty() || rightEdges.size() > static_cast<std::size_t>(kMaxPanes)) return false;
    m_arrEdges = rightEdges;
    // Existing texts keep their indices; new panes start empty, and texts of dropped panes are
    // discarded.
    m_arrTexts.resize(rightEdges.size());
    m_arrTips.resize(rightEdges.size());
    update();
    return true;
}

bool CStatusBar::SetPaneText(int pane, const QString& text) {
    if (!ValidPane(pane)) return false;
    if (m_arrTexts[std::size_t(pane)] != text) {
        m_arrTexts[std::size_t(pane)] = text;
        // Only the changed pane is repainted.
        update(PaneRect(pane));
    }
    return true;
}

QString CStatusBar::PaneText(int pane) const { return ValidPane(pane) ? m_arrTexts[std::size_t(pane)] : QString(); }

bool CStatusBar::SetTipText(int pane, const QString& text) {
    if (!ValidPane(pane)) return false;
    m_arrTips[std::size_t(pane)] = text;
    return true;
}

QString CStatusBar::TipText(int pane) const { return ValidPane(pane) ? m_arrTips[std::size_t(pane)] : QString(); }

QRect CStatusBar::PaneRect(int pane) const {
    if (!ValidPane(pane)) return {};
    // The usable end of the bar stops before the grip while the grip is visible.
    const int end = width() - (IsGripVisible() ? m_pGrip->width() : 0);
    const auto edge = [&](int i) {
        const int e = m_arrEdges[std::size_t(i)];
        return e < 0 ? end : std::min(e, end);
    };
    // With edges {100, 250, -1}, a width of 400 and a 16-pixel grip, the end is 384, so pane 1
    // spans 102 to 250 and pane 2 spans 252 to 384.
    const int left = pane == 0 ? 0 : edge(pane - 1) + kPaneGap;
    const int right = edge(pane);
    // A pane whose left reaches past its right gets zero width instead of a negative one.
    return QRect(left, 2, std::max(0, right - left), std::max(0, height() - 3));
}

int CStatusBar::PaneAt(const QPoint& point) const {
    // Zero-width panes contain no point, so they are never hit.
    for (int pane = 0; pane < PaneCount(); ++pane)
        if (PaneRect(pane).contains(point)) return pane;
    return -1;
}

void CStatusBar::SetGripVisible(bool visible) {
    m_bGripVisible = visible;
    PlaceGrip();
    update();
}

bool CStatusBar::IsGripVisible() const { return m_bGripVisible; }

QSize CStatusBar::sizeHint() const { return {200, kHeight}; }

bool CStatusBar::event(QEvent* event) {
    // A pane without a tip hides any open tooltip. Otherwise the tip is tied to the pane's
    // rectangle and closes once the mouse leaves it.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int pane = PaneAt(help->pos());
        const QString tip = pane >= 0 ? m_arrTips[std::size_t(pane)] : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, PaneRect(pane));
        return true;
    }
    return QWidget::event(event);
}

void CStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    for (int pane = 0; pane < PaneCount(); ++pane) {
        const QRect area = PaneRect(pane);
        // Panes squeezed to nothing are not drawn at all.
        if (area.width() <= 0) continue;
        // A sunken pane, as the platform draws one; styles that draw none get a plain
        // divider after every pane but the last.
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = area;
        frame.lineWidth = 1;
        frame.midLineWidth = 0;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &frame, &painter, this);
        if (pane + 1 < PaneCount()) {
            painter.setPen(palette().color(QPalette::Mid));
            painter.drawLine(area.right(), area.top() + 2, area.right(), area.bottom() - 2);
        }
        const QRect textArea = area.adjusted(kTextMargin, 0, -kTextMargin, 0);
        // Tabs and line breaks would not show in one line; blanks are kept as they are.
        const QString text = fontMetrics().elidedText(m_arrTexts[std::size_t(pane)], Qt::ElideRight,
                                                      textArea.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}

void CStatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceGrip();
}

void CStatusBar::PlaceGrip() {
    const QSize size = m_pGrip->sizeHint();
    // The geometry is set even while hidden, so showing the grip later finds it in the corner.
    m_pGrip->setGeometry(width() - size.width(), height() - size.height(), size.width(), size.height());
    m_pGrip->setVisible(m_bGripVisible);
}

}  // namespace snipwell
