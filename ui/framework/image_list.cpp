/*
 * Holds the small icons a list and its header share, handing out indices in the order images are
 * added. SortImages builds the header's three sort images at 16 px: a transparent blank, then
 * painted up and down triangles.
 */
#include "ui/framework/image_list.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace snipwell {

// Returns the new image's index: the first image gets 0, the second 1.
int CImageList::Add(const QIcon& image) {
    m_images.append(image);
    return static_cast<int>(m_images.size()) - 1;
}

// An index outside the list gives a null icon rather than failing.
QIcon CImageList::Image(int index) const {
    if (index < 0 || index >= m_images.size()) return {};
    return m_images.at(index);
}

namespace {

// Draws a filled triangle in the 16 px square: its point is at the top for up, at the bottom for
// down.
QIcon Arrow(bool up) {
    QPixmap pixmap(CImageList::kImageSize, CImageList::kImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(96, 104, 128));
    QPainterPath path;
    if (up) {
        path.moveTo(3.5, 10.5);
        path.lineTo(12.5, 10.5);
        path.lineTo(8.0, 5.5);
    } else {
        path.moveTo(3.5, 5.5);
        path.lineTo(12.5, 5.5);
        path.lineTo(8.0, 10.5);
    }
    path.closeSubpath();
    painter.drawPath(path);
    return QIcon(pixmap);
}

}  // namespace

// The order fixes the indices that callers use: 0 blank, 1 ascending, 2 descending.
std::shared_ptr<CImageList> CImageList::SortImages() {
    auto list = std::make_shared<CImageList>();
    QPixmap blank(kImageSize, kImageSize);
    blank.fill(Qt::transparent);
    list->Add(QIcon(blank));
    list->Add(Arrow(true));
    list->Add(Arrow(false));
    return list;
}

}  // namespace snipwell
