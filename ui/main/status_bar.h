#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QSizeGrip;

namespace snipwell {

// The main window's status bar: panes side by side, each with a text and a tooltip of its
// own, and a size grip in the corner. A pane ends at its right edge (pixels from the bar's
// left side); -1 means the end of the bar.
class CStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 25;

    explicit CStatusBar(QWidget* parent = nullptr);

    // One right edge per pane; at most 256 panes. Texts and tooltips of the panes that remain
    // stay. False for an empty list or too many panes.
    bool SetParts(const std::vector<int>& rightEdges);
    const std::vector<int>& Parts() const { return m_arrEdges; }
    int PaneCount() const { return static_cast<int>(m_arrEdges.size()); }

    bool SetPaneText(int pane, const QString& text);
    QString PaneText(int pane) const;
    bool SetTipText(int pane, const QString& text);
    QString TipText(int pane) const;
    // Where a pane lies in the bar (the last one stops before the grip).
    QRect PaneRect(int pane) const;
    // The pane at a point of the bar, or -1.
    int PaneAt(const QPoint& point) const;

    void SetGripVisible(bool visible);
    bool IsGripVisible() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool ValidPane(int pane) const { return pane >= 0 && pane < PaneCount(); }
    void PlaceGrip();

    std::vector<int> m_arrEdges;
    std::vector<QString> m_arrTexts;
    std::vector<QString> m_arrTips;
    QSizeGrip* m_pGrip;
    bool m_bGripVisible = true;
};

}  // namespace snipwell
