// kavelrpt-icons DIR: writes the program's icon as DIR/<size>x<size>/apps/kavelrpt.png for the
// sizes desktops look up, so the installed icon is the one the program draws. Run by the build.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "app/icon.h"

int main(int argc, char** argv) {
    // Drawing needs no window system.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavelrpt-icons DIR\n");
        return 2;
    }
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(dir) || !applicationIconImage(size).save(dir + QStringLiteral("/kavelrpt.png"))) {
            std::fprintf(stderr, "kavelrpt-icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
