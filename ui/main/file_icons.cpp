#include "ui/main/file_icons.h"

#include <QFileInfo>
#include <QIcon>

#include "platform/system_icons.h"
#include "ui/framework/image_list.h"

namespace snipwell {

FileIconCache::FileIconCache() : m_pImages(std::make_shared<CImageList>()) {}

int FileIconCache::IconIndex(const QString& path) {
    // Where the system keeps a list of small icons (Windows), its index names the icon: files
    // of one type share it, as in Explorer.
    const int systemIndex = SystemSmallIconIndex(path.toStdString());
    const QString systemKey = systemIndex >= 0 ? QStringLiteral("system#%1").arg(systemIndex) : QString();
    if (!systemKey.isEmpty()) {
        const auto found = m_byKey.constFind(systemKey);
        if (found != m_byKey.constEnd()) return found.value();
    }
    const QIcon icon = m_provider.icon(QFileInfo(path));
    if (icon.isNull()) return -1;
    // A theme icon is known by its name; any other by the icon's own key, which the provider
    // keeps for every file of one kind.
    const QString key = !systemKey.isEmpty() ? systemKey
                        : icon.name().isEmpty() ? QStringLiteral("#%1").arg(icon.cacheKey())
                                                : icon.name();
    const auto found = m_byKey.constFind(key);
    if (found != m_byKey.constEnd()) return found.value();
    const int index = m_pImages->Add(icon);
    m_byKey.insert(key, index);
    return index;
}

}  // namespace snipwell
