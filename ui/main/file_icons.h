#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QString>

#include <memory>

namespace snipwell {

class CImageList;

// The small icons of the listed files: one image list shared with the file list, and the
// index of a file's icon in it. A file's icon comes from the desktop (its type's icon; on
// Windows the shell's, keyed by its index in the system's small-icon list); files of one type
// share one entry. Window thread only.
class FileIconCache {
public:
    FileIconCache();

    const std::shared_ptr<CImageList>& ImageList() const { return m_pImages; }
    // The index of the icon of the file at path, added to the list on first use; -1 when
    // the desktop has no icon for it.
    int IconIndex(const QString& path);

private:
    std::shared_ptr<CImageList> m_pImages;
    QFileIconProvider m_provider;
    QHash<QString, int> m_byKey;
};

}  // namespace snipwell
