/*
 * Implements two small controls. The first is an up-down pair of auto-repeating arrow buttons that
 * step an integer mirrored in a buddy QLineEdit. The second is a QSlider that can paint a
 * highlighted selection band along its groove. The up-down control treats the buddy's text as the
 * current value: every read or step parses the text back first, and every SetPos writes the
 * clamped number into it. Neither the up-down control nor its buttons take focus, so typing stays
 * in the buddy.
 */
#include "ui/framework/common_controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace snipwell {

CUpDownCtrl::CUpDownCtrl(QWidget* parent)
    : QWidget(parent), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this)) {
    setFocusPolicy(Qt::NoFocus);
    for (QToolButton* button : {m_pUp, m_pDown}) {
        // While a button is held, it repeats clicked, and each click is one Step.
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    connect(m_pUp, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CUpDownCtrl::resizeEvent(QResizeEvent*) {
    // For example, a height of 21 gives the up button 10 pixels and the down button 11.
    const int half = height() / 2;
    m_pUp->setGeometry(0, 0, width(), half);
    m_pDown->setGeometry(0, half, width(), height() - half);
}

void CUpDownCtrl::SetBuddy(QLineEdit* buddy) {
    // The filter is removed from the old buddy so its arrow keys no longer step this control.
    if (m_pBuddy != nullptr) m_pBuddy->removeEventFilter(this);
    m_pBuddy = buddy;
    if (m_pBuddy != nullptr) {
        m_pBuddy->installEventFilter(this);
        if (m_bSetBuddyInt) m_pBuddy->setText(QString::number(m_nPos));
    }
}

void CUpDownCtrl::SetRange(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
}

void CUpDownCtrl::SetPos(int pos) {
    // The range may be given either way round; for example, with SetRange(10, 0), SetPos(15)
    // stores 10.
    const int lo = std::min(m_nLower, m_nUpper);
    const int hi = std::max(m_nLower, m_nUpper);
    m_nPos = std::clamp(pos, lo, hi);
    if (m_pBuddy != nullptr && m_bSetBuddyInt) m_pBuddy->setText(QString::number(m_nPos));
}

void CUpDownCtrl::SyncFromBuddy() const {
    // It is const but updates the mutable m_nPos. Text that is not a number, or is out of range,
    // is ignored: with range 1..60, the text "99" keeps the last position.
    if (m_pBuddy == nullptr || !m_bSetBuddyInt) return;
    bool ok = false;
    const int value = m_pBuddy->text().trimmed().toInt(&ok);
    const int lo = std::min(m_nLower, m_nUpper);
    const int hi = std::max(m_nLower, m_nUpper);
    if (ok && value >= lo && value <= hi) m_nPos = value;
}

int CUpDownCtrl::GetPos() const {
    SyncFromBuddy();
    return m_nPos;
}

void CUpDownCtrl::Step(int delta) {
    SyncFromBuddy();
    // "Up" moves toward the upper end of the range, whichever way round it is given.
    const int direction = m_nUpper >= m_nLower ? delta : -delta;
    const int before = m_nPos;
    SetPos(m_nPos + direction);
    // The signal is sent only when the position moved, so a step at either end emits nothing;
    // SetPos alone never emits.
    if (m_nPos != before) emit positionChanged(m_nPos);
}

bool CUpDownCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pBuddy && m_bArrowKeys && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            // Returning true consumes the key, so the edit does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

CTrackBarCtrl::CTrackBarCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 100);
    setTickPosition(QSlider::TicksBothSides);
    setTickInterval(1);
    // Page keys and clicks on the groove move one unit, like the arrow keys.
    setPageStep(1);
    setSingleStep(1);
}

void CTrackBarCtrl::SetSelectionEnabled(bool on) {
    m_bSelectionEnabled = on;
    update();
}

void CTrackBarCtrl::SetSelection(int start, int end, bool redraw) {
    // The ends are clamped to the range as it is now; a later setRange does not clamp them again.
    m_nSelStart = std::clamp(start, minimum(), maximum());
    m_nSelEnd = std::clamp(end, minimum(), maximum());
    if (redraw) update();
}

void CTrackBarCtrl::ClearSelection(bool redraw) {
    m_nSelStart = m_nSelEnd = minimum();
    if (redraw) update();
}

void CTrackBarCtrl::paintEvent(QPaintEvent* event) {
    // With no band to draw, the plain QSlider painting is used.
    if (!m_bSelectionEnabled || m_nSelEnd <= m_nSelStart || maximum() <= minimum()) {
        QSlider::paintEvent(event);
        return;
    }
    // Groove and ticks, then the selection as a band along the groove between the handle
    // centres of its two ends, then the handle on top.
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    if (isSliderDown()) option.state |= QStyle::State_Sunken;
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle centre travels groove width minus handle width pixels, starting half a handle in
    // from the groove's left edge.
    const int span = groove.width() - handle.width();
    const auto centreOf = [&](int value) {
        return groove.left() + handle.width() / 2 +
               QStyle::sliderPositionFromValue(minimum(), maximum(), value, span,
                                               option.upsideDown);
    };
    const int x1 = centreOf(m_nSelStart);
    const int x2 = centreOf(m_nSelEnd);
    // The band is at least 4 pixels high and about half the groove's height, centred on the
    // groove.
    const int bandHeight = std::max(4, groove.height() / 2);
    painter.fillRect(QRect(std::min(x1, x2), groove.center().y() - bandHeight / 2 + 1,
                           std::abs(x2 - x1), bandHeight),
                     palette().color(QPalette::Highlight));

    // The handle is painted after the band, so it covers the band where they meet.
    option.subControls = QStyle::SC_SliderHandle;
    if (isSliderDown()) option.activeSubControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

}  // namespace snipwell
