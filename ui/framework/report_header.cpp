/*
 * Paints each header section itself so that a column can show its title next to an image from a
 * shared image list. LayoutSection splits the style's label rectangle into a text rectangle and an
 * image rectangle. paintSection draws the bare section background and then the elided title and
 * the image into those rectangles. ImageRect runs the same layout at the section's current
 * viewport position, and sectionSizeFromContents widens the fitting width to make room for the
 * image. Title, format, image flag and image side come from the attached model, which must be a
 * ReportModel for any image to appear.
 */
#include "ui/framework/report_header.h"

#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>
#include <cmath>

#include "ui/framework/image_list.h"
#include "ui/framework/report_model.h"

namespace snipwell {

namespace {
constexpr int kImageGap = 4;  // between title and image
}

ReportHeader::ReportHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void ReportHeader::SetImageList(std::shared_ptr<const CImageList> list) {
    m_pImages = std::move(list);
    viewport()->update();
}

const ReportModel* ReportHeader::Model() const { return qobject_cast<const ReportModel*>(model()); }

// Returns the label unchanged, with a null image rectangle, when there is no ReportModel, no such
// column, no header image or no image list. paintSection treats that null image as "use the
// column's own alignment".
ReportHeader::Layout ReportHeader::LayoutSection(const QRect& label, int logicalIndex) const {
    const ReportModel* model = Model();
    if (!model || !model->ValidColumn(logicalIndex)) return {label, {}};
    const ReportColumn& column = model->Column(logicalIndex);
    if (!column.headerImage || !m_pImages) return {label, {}};

    const int imageWidth = CImageList::kImageSize;
    // Room is the label width minus the image and the gap, clamped at zero. Clipping the text to
    // it keeps the text, gap and image block inside the label unless the label is narrower than
    // the image plus the gap.
    const int room = std::max(0, label.width() - imageWidth - kImageGap);
    // Rounded up: a title as wide as its room is not elided.
    const int advance = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(column.title)));
    const int textWidth = std::min(advance, room);
    const int total = textWidth + kImageGap + imageWidth;
    int left = label.left();
    // Right alignment makes the block's right edge meet the label's right edge, and centre
    // alignment splits the leftover evenly. The max below stops an oversized block from starting
    // left of the label.
    if (column.format == kFormatRight)
        left = label.right() + 1 - total;
    else if (column.format == kFormatCenter)
        left = label.left() + (label.width() - total) / 2;
    left = std::max(left, label.left());

    // The image is a square of kImageSize, centred vertically in the label.
    const int imageTop = label.top() + (label.height() - imageWidth) / 2;
    Layout layout;
    if (column.imageOnRight) {
        layout.text = QRect(left, label.top(), textWidth, label.height());
        layout.image = QRect(left + textWidth + kImageGap, imageTop, imageWidth, imageWidth);
    } else {
        layout.image = QRect(left, imageTop, imageWidth, imageWidth);
        layout.text = QRect(left + imageWidth + kImageGap, label.top(), textWidth, label.height());
    }
    return layout;
}

void ReportHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    QStyleOptionHeaderV2 opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    const QString title = opt.text;
    const Qt::Alignment alignment = opt.textAlignment;
    // Text, icon and sort indicator are cleared so that the style draws only the section
    // background; the title is drawn afterwards into layout.text.
    opt.text.clear();
    opt.icon = QIcon();
    opt.sortIndicator = QStyleOptionHeader::None;

    painter->save();
    painter->setClipRect(rect);
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
    const Layout layout = LayoutSection(label, logicalIndex);
    const QString shown = opt.fontMetrics.elidedText(title, Qt::ElideRight, layout.text.width());
    // With an image, LayoutSection has already positioned the whole block, so the text is
    // left-aligned inside its own rectangle.
    const Qt::Alignment textAlignment =
        layout.image.isNull() ? alignment : (Qt::AlignLeft | Qt::AlignVCenter);
    style()->drawItemText(painter, layout.text, static_cast<int>(textAlignment), opt.palette,
                          (opt.state & QStyle::State_Enabled) != 0, shown, QPalette::ButtonText);
    if (!layout.image.isNull()) {
        const ReportModel* model = Model();
        // Model() is non-null here because LayoutSection yields an image rectangle only when a
        // model and column exist.
        const QIcon image = m_pImages->Image(model->Column(logicalIndex).headerImageIndex);
        if (!image.isNull()) image.paint(painter, layout.image);
    }
    painter->restore();
}

QRect ReportHeader::ImageRect(int logicalIndex) const {
    // Out-of-range or hidden sections have no image rectangle.
    if (logicalIndex < 0 || logicalIndex >= count() || isSectionHidden(logicalIndex)) return {};
    QStyleOptionHeaderV2 opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    // Builds the same section rectangle paintSection receives, so the result is in header viewport
    // coordinates and follows scrolling.
    opt.rect = QRect(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height());
    const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
    return LayoutSection(label, logicalIndex).image;
}

QSize ReportHeader::sectionSizeFromContents(int logicalIndex) const {
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    const ReportModel* model = Model();
    // Widens the fitting size only when paintSection would actually draw an image.
    if (m_pImages && model && model->ValidColumn(logicalIndex) && model->Column(logicalIndex).headerImage)
        size.rwidth() += CImageList::kImageSize + kImageGap;
    return size;
}

}  // namespace snipwell
