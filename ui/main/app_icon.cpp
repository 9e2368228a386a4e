#include "ui/main/app_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace snipwell {

QIcon AppIcon() {
    static const QIcon icon = [] {
        QIcon result;
        QSvgRenderer renderer(QStringLiteral(":/resources/icons/128.svg"));
        if (!renderer.isValid()) return result;
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
            painter.end();
            result.addPixmap(pixmap);
        }
        return result;
    }();
    return icon;
}

}  // namespace snipwell
