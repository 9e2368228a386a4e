/*
 * Drives CSizeGripExt on real dialogs. CreateGrip attaches a grip in the window's resize corner,
 * Reposition keeps it there after a resize and applies a pending visibility change, and the mask
 * shapes it into a triangle facing that corner. The corner follows the layout direction: lower
 * right for left-to-right, lower left for right-to-left. Dragging the grip resizes the owning
 * window, and its size follows the style's scroll bar extent.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QTest>

#include "framework/mouse_drag.h"
#include "ui/framework/control_id.h"
#include "ui/framework/size_grip.h"

namespace snipwell {
namespace {

// Proxy style that changes only the scroll bar extent, to show the grip taking its size from that
// metric.
class WideScrollBars : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_ScrollBarExtent) return 30;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

TEST(SizeGrip, SitsInTheCornerBeneathOtherControlsWithoutFocus) {
    QDialog dlg;
    dlg.resize(300, 200);
    auto* button = new QPushButton(QStringLiteral("over the corner"), &dlg);
    button->setGeometry(250, 170, 50, 30);
    CSizeGripExt* grip = CSizeGripExt::CreateGrip(&dlg, true, true);
    ASSERT_NE(grip, nullptr);
    dlg.show();
    // QRect::bottomRight is inclusive, so a 300 x 200 dialog's last pixel is 299,199.
    EXPECT_EQ(grip->geometry().bottomRight(), QPoint(299, 199));
    EXPECT_EQ(ControlId(grip), 0);
    EXPECT_EQ(grip->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(grip->isVisible());
    // The control overlapping the corner is on top.
    EXPECT_EQ(dlg.childAt(297, 197), button);
    EXPECT_EQ(grip->ResizeCorner(), Qt::BottomRightCorner);

    const QSize size = grip->size();
    dlg.resize(420, 260);
    grip->Reposition(&dlg);
    EXPECT_EQ(grip->geometry().bottomRight(), QPoint(419, 259));
    EXPECT_EQ(grip->size(), size);  // moved, not resized

    grip->SetGripVisible(false);
    EXPECT_TRUE(grip->isVisible());  // only at the next Reposition
    grip->Reposition(&dlg);
    EXPECT_FALSE(grip->isVisible());
    // A null parent yields no grip.
    EXPECT_EQ(CSizeGripExt::CreateGrip(nullptr, true, true), nullptr);
}

TEST(SizeGrip, TheTriangleCoversOnlyTheLowerRightHalf) {
    QDialog dlg;
    dlg.resize(200, 100);
    CSizeGripExt* grip = CSizeGripExt::CreateGrip(&dlg, true, true);
    const int w = grip->width(), h = grip->height();
    EXPECT_TRUE(grip->mask().contains(QPoint(w - 1, h - 1)));
    // w - 2, 2 lies just inside the diagonal near the top right, while 1,1 at the top left lies
    // outside it.
    EXPECT_TRUE(grip->mask().contains(QPoint(w - 2, 2)));
    EXPECT_FALSE(grip->mask().contains(QPoint(1, 1)));
    grip->SetTriangular(false);
    // An empty mask leaves the whole rectangle visible and clickable.
    EXPECT_TRUE(grip->mask().isEmpty());
}

TEST(SizeGrip, AStyleWithOtherScrollBarsResizesItInItsCorner) {
    QDialog dlg;
    dlg.resize(300, 200);
    CSizeGripExt* grip = CSizeGripExt::CreateGrip(&dlg, true, true);
    dlg.show();
    const QPoint corner = grip->geometry().bottomRight();
    WideScrollBars style;
    // setStyle alone resizes the grip and keeps it anchored at the same corner, with no call to
    // Reposition.
    grip->setStyle(&style);
    EXPECT_EQ(grip->size(), QSize(30, 30));
    EXPECT_EQ(grip->geometry().bottomRight(), corner);
    EXPECT_TRUE(grip->mask().contains(QPoint(29, 29)));
    EXPECT_FALSE(grip->mask().contains(QPoint(1, 1)));
    // The style is a local destroyed before the dialog, so the grip is switched back to the
    // application style first.
    grip->setStyle(nullptr);
}

TEST(SizeGrip, DraggingResizesTheWindowFromItsCorner) {
    struct Case {
        Qt::LayoutDirection direction;
        QPoint delta;
        QRect expected;  // from 100,100 300x200
    };
    const Case cases[] = {
        {Qt::LeftToRight, {40, 30}, QRect(100, 100, 340, 230)},
        {Qt::RightToLeft, {-30, 20}, QRect(70, 100, 330, 220)},  // from the lower left
    };
    for (const Case& c : cases) {
        QDialog dlg;
        dlg.setLayoutDirection(c.direction);
        dlg.setGeometry(100, 100, 300, 200);
        CSizeGripExt* grip = CSizeGripExt::CreateGrip(&dlg, true, true);
        dlg.show();
        // The short wait lets the shown window reach its final geometry before the drag.
        QTest::qWait(10);
        if (c.direction == Qt::RightToLeft) {
            EXPECT_EQ(grip->ResizeCorner(), Qt::BottomLeftCorner);
            EXPECT_EQ(grip->geometry().bottomLeft(), QPoint(0, 199));
            EXPECT_TRUE(grip->mask().contains(QPoint(0, grip->height() - 1)));
            EXPECT_FALSE(grip->mask().contains(QPoint(grip->width() - 1, 1)));
        }
        // Presses at mid-width two pixels above the grip's bottom, a point inside the triangle for
        // either corner, then drags by delta.
        test::DragWithMouse(grip, QPoint(grip->width() / 2, grip->height() - 2), c.delta);
        QTest::qWait(10);
        // Right-to-left, the grip pulls the left edge: x goes from 100 to 70 and the width grows
        // by the 30 moved.
        EXPECT_EQ(dlg.geometry(), c.expected) << (c.direction == Qt::RightToLeft ? "rtl" : "ltr");
    }
}

}  // namespace
}  // namespace snipwell
