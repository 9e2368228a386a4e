#pragma once

#include <QIcon>
#include <QList>
#include <QSize>

#include <memory>

namespace snipwell {

// A list of small images addressed by index, shared by a list and its header: the file icons
// of the rows and the sort images of the column headers. Indices are handed out in the order
// the images are added, starting at 0.
class CImageList {
public:
    static constexpr int kImageSize = 16;

    int Add(const QIcon& image);
    int Count() const { return static_cast<int>(m_images.size()); }
    // The image at index, or a null icon for an index outside the list.
    QIcon Image(int index) const;
    QSize ImageSize() const { return {kImageSize, kImageSize}; }

    // The three header images of a sortable list: 0 blank, 1 ascending (arrow up),
    // 2 descending (arrow down).
    static std::shared_ptr<CImageList> SortImages();

private:
    QList<QIcon> m_images;
};

}  // namespace snipwell
