#pragma once

#include <QSizeGrip>

namespace snipwell {

// The small triangular grip in the lower right corner of a resizable window (lower left in a
// right-to-left layout). Dragging it resizes the window from that corner; it lies beneath
// the window's other controls, takes no keyboard focus and is hidden while the window is
// maximised (the owner decides that through SetGripVisible and Reposition).
//
// Its size is the style's scroll bar extent in both directions, read again when the style
// changes; the lower right corner then stays where it was.
class CSizeGripExt : public QSizeGrip {
    Q_OBJECT
public:
    // Creates the grip as a child of parent (control id 0), shapes it as asked, stores
    // visible and repositions it. Returns nullptr without a parent.
    static CSizeGripExt* CreateGrip(QWidget* parent, bool visible, bool triangular);

    // On: the grip is cut to its lower-right triangle (mirrored in a right-to-left layout);
    // off: its whole rectangle shows.
    void SetTriangular(bool triangular);
    // Takes effect at the next Reposition.
    void SetGripVisible(bool visible);
    // Moves the grip, without resizing it, into the parent's lower right corner (lower left
    // in a right-to-left layout), beneath its siblings; shows or hides it as stored.
    void Reposition(QWidget* parent);

    bool IsGripVisible() const { return m_bVisible; }
    bool IsTriangular() const { return m_bTriangular; }
    // The corner the parent is resized from while the grip is dragged.
    Qt::Corner ResizeCorner() const;

protected:
    explicit CSizeGripExt(QWidget* parent);
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReadMetrics();
    void ApplyShape();
    bool MirroredLayout() const;

    bool m_bVisible = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bTriangular = false;
};

}  // namespace snipwell
