#pragma once

#include <QHeaderView>

#include <memory>

namespace snipwell {

class CImageList;
class ReportModel;

// The column header of a CReportCtrl: draws each column's title with the column's
// alignment and, where the column has one, a header image left or right of the title.
class ReportHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ReportHeader(QWidget* parent = nullptr);

    void SetImageList(std::shared_ptr<const CImageList> list);
    const std::shared_ptr<const CImageList>& ImageList() const { return m_pImages; }

    // The rectangle (in header coordinates) where the image of a column is drawn, or an empty
    // rectangle when the column shows none.
    QRect ImageRect(int logicalIndex) const;
    QSize ContentsSize(int logicalIndex) const { return sectionSizeFromContents(logicalIndex); }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    struct Layout {
        QRect text;
        QRect image;
    };
    Layout LayoutSection(const QRect& labelRect, int logicalIndex) const;
    const ReportModel* Model() const;

    std::shared_ptr<const CImageList> m_pImages;
};

}  // namespace snipwell
