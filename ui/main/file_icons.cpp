#include "ui/main/file_icons.h"

#include <QFileInfo>
#include <QIcon>

#include "ui/framework/image_list.h"

namespace snipwell {

FileIconCache::FileIconCache() : m_pImages(std::make_shared<CImageList>()) {}

int FileIconCache::IconIndex(const QString& path) {
    const QIcon icon = m_provider.icon(QFileInfo(path));
    if (icon.isNull()) return -1;
    // A theme icon is known by its name; any other by the icon's own key, which the provider
    // keeps for every file of one kind.
    const QString key = icon.name().isEmpty() ? QStringLiteral("#%1").arg(icon.cacheKey()) : icon.name();
    const auto found = m_byKey.constFind(key);
    if (found != m_byKey.constEnd()) return found.value();
    const int index = m_pImages->Add(icon);
    m_byKey.insert(key, index);
    return index;
}

}  // namespace snipwell
