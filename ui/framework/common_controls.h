#pragma once

#include <QSlider>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace snipwell {

// An up-down control: two arrow buttons that step a number held by a buddy edit box.
// The position is read back from the buddy's text, as the window code expects; text that is
// not a number in range keeps the last good position.
class CUpDownCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CUpDownCtrl(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return m_pBuddy; }
    void SetRange(int lower, int upper);
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }
    // Clamped to the range; written into the buddy when the control sets its buddy's number.
    void SetPos(int pos);
    int GetPos() const;
    // Whether the buddy's up and down keys step the position too.
    void SetArrowKeys(bool on) { m_bArrowKeys = on; }
    void SetBuddyInt(bool on) { m_bSetBuddyInt = on; }

    // One step up (+1) or down (-1), clamped to the range.
    void Step(int delta);

signals:
    void positionChanged(int pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SyncFromBuddy() const;

    QToolButton* m_pUp;
    QToolButton* m_pDown;
    QLineEdit* m_pBuddy = nullptr;
    int m_nLower = 0;
    int m_nUpper = 100;
    mutable int m_nPos = 0;
    bool m_bArrowKeys = true;
    bool m_bSetBuddyInt = true;
};

// A trackbar: a horizontal slider with ticks and an optional selection range drawn along its
// groove. The range starts at 0 to 100.
class CTrackBarCtrl : public QSlider {
    Q_OBJECT
public:
    explicit CTrackBarCtrl(QWidget* parent = nullptr);

    void SetSelectionEnabled(bool on);
    bool SelectionEnabled() const { return m_bSelectionEnabled; }
    // The selection, clamped to the range; redraw false defers the repaint.
    void SetSelection(int start, int end, bool redraw = true);
    void ClearSelection(bool redraw = true);
    int SelectionStart() const { return m_nSelStart; }
    int SelectionEnd() const { return m_nSelEnd; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bSelectionEnabled = false;
    int m_nSelStart = 0;
    int m_nSelEnd = 0;
};

}  // namespace snipwell
