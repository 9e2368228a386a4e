// Renders an SVG icon into PNGs for the icon theme's fixed-size folders, or into a Windows icon
// file holding one PNG per size. Used by the build:
//   snipwell-render-icon IN.svg OUT.png SIZE
//   snipwell-render-icon IN.svg OUT.ico SIZE...
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <vector>

namespace {

QImage Render(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, size, size));
    return image;
}

void PutLe(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An .ico file: the directory of images (6 bytes, then 16 per image), then each image as a PNG,
// which Windows reads at every size since Vista.
QByteArray IcoFile(QSvgRenderer& svg, const std::vector<int>& sizes) {
    std::vector<QByteArray> pngs;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        Render(svg, size).save(&buffer, "PNG");
        pngs.push_back(png);
    }
    QByteArray out;
    PutLe(out, 0, 2);  // reserved
    PutLe(out, 1, 2);  // an icon, not a cursor
    PutLe(out, static_cast<quint32>(sizes.size()), 2);
    quint32 offset = 6 + 16 * static_cast<quint32>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const quint32 side = sizes[i] >= 256 ? 0 : static_cast<quint32>(sizes[i]);  // 0 means 256
        PutLe(out, side, 1);
        PutLe(out, side, 1);
        PutLe(out, 0, 1);   // no palette
        PutLe(out, 0, 1);   // reserved
        PutLe(out, 1, 2);   // colour planes
        PutLe(out, 32, 2);  // bits per pixel
        PutLe(out, static_cast<quint32>(pngs[i].size()), 4);
        PutLe(out, offset, 4);
        offset += static_cast<quint32>(pngs[i].size());
    }
    for (const QByteArray& png : pngs) out.append(png);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // A build step: no display is needed or wanted.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool ico = args.size() >= 3 && args[2].endsWith(QStringLiteral(".ico"));
    std::vector<int> sizes;
    bool sizesOk = args.size() >= 4;
    for (int i = 3; sizesOk && i < args.size(); ++i) {
        const int size = args[i].toInt(&sizesOk);
        sizesOk = sizesOk && size >= 1 && size <= (ico ? 256 : 4096);
        sizes.push_back(size);
    }
    if (!sizesOk || (!ico && sizes.size() != 1)) {
        std::fprintf(stderr, "usage: snipwell-render-icon IN.svg OUT.png SIZE\n"
                             "       snipwell-render-icon IN.svg OUT.ico SIZE... (up to 256)\n");
        return 2;
    }
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    bool written = false;
    if (ico) {
        QFile file(args[2]);
        written = file.open(QIODevice::WriteOnly) && file.write(IcoFile(svg, sizes)) >= 0 && file.flush();
    } else {
        written = Render(svg, sizes.front()).save(args[2], "PNG");
    }
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
