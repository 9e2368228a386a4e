/*
 * Builds the icon for a numbered icon resource, either by drawing its SVG into square pixmaps of
 * several sizes or by loading PNGs rendered at build time, and keeps each result in a
 * function-local hash keyed by id. AppIcon is simply resource 128.
 */
#include "ui/main/app_icon.h"

#include "ui/framework/dialog_template.h"

#include <QDir>
#include <QHash>
#if SNIPWELL_SVG_ICONS
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#endif

namespace snipwell {

QIcon ResourceIcon(int id) {
    static QHash<int, QIcon> s_icons;
    // Null icons are cached as well, so a missing resource is looked up only once per id.
    if (const auto found = s_icons.constFind(id); found != s_icons.cend()) return *found;
    QIcon icon;
#if SNIPWELL_SVG_ICONS
    QSvgRenderer renderer(QStringLiteral(":/resources/icons/%1.svg").arg(id));
    if (renderer.isValid()) {
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            QPixmap pixmap(size, size);
            // A new QPixmap's contents are undefined, so it is cleared to transparent before
            // drawing.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // With no bounds given, the SVG is scaled to fill the whole pixmap at each size.
            renderer.render(&painter);
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
#else
    // Rendered at build time, one PNG per size.
    if (QDir(QStringLiteral(":/resources/icons/%1").arg(id)).exists()) icon = LoadIconResource(id);
#endif
    s_icons.insert(id, icon);
    return icon;
}

QIcon AppIcon() { return ResourceIcon(128); }

}  // namespace snipwell
