// kavelrpt-icons DIR: writes the program's icon as DIR/<size>x<size>/apps/kavelrpt.png for the
// sizes desktops look up, and all of them as DIR/kavelrpt.ico for the Windows program's resources,
// so the installed icon is the one the program draws. Run by the build.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtEndian>
#include <cstdio>

#include "app/icon.h"

namespace {
// An .ico file whose images are PNG data, as Windows reads them since Vista. Written here because
// Qt's ICO writer puts a single image in a file, and Windows picks the size it needs from many.
QByteArray iconFile(const QList<QByteArray>& pngs, const QList<int>& sizes) {
    QByteArray out;
    auto put = [&out](auto v) {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    const auto put16 = [&put](quint16 v) { put(v); };
    const auto put32 = [&put](quint32 v) { put(v); };
    put16(0);  // reserved
    put16(1);  // an icon
    put16(quint16(pngs.size()));
    quint32 offset = 6 + 16 * quint32(pngs.size());
    for (qsizetype i = 0; i < pngs.size(); ++i) {
        const int size = sizes.at(i);
        out.append(char(size >= 256 ? 0 : size));  // 0 stands for 256
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0));  // no palette
        out.append(char(0));  // reserved
        put16(1);             // colour planes
        put16(32);            // bits per pixel
        put32(quint32(pngs.at(i).size()));
        put32(offset);
        offset += quint32(pngs.at(i).size());
    }
    for (const QByteArray& png : pngs)
        out.append(png);
    return out;
}
}  // namespace

int main(int argc, char** argv) {
    // Drawing needs no window system.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavelrpt-icons DIR\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QList<int> sizes{16, 24, 32, 48, 64, 128, 256};
    QList<QByteArray> pngs;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        QFile file(dir + QStringLiteral("/kavelrpt.png"));
        if (!applicationIconImage(size).save(&buffer, "PNG") || !QDir().mkpath(dir) ||
            !file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
            std::fprintf(stderr, "kavelrpt-icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
        pngs.append(png);
    }
    QFile ico(root + QStringLiteral("/kavelrpt.ico"));
    const QByteArray data = iconFile(pngs, sizes);
    if (!ico.open(QIODevice::WriteOnly) || ico.write(data) != data.size()) {
        std::fprintf(stderr, "kavelrpt-icons: cannot write %s\n", qPrintable(ico.fileName()));
        return 1;
    }
    return 0;
}
