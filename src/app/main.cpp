#include <QApplication>
#include <cstdio>

#include "app/application.h"
#include "app/icon.h"
#include "app/screenshots.h"
#include "host/core/settings.h"
#include "host/ui/qtdialogs.h"

int main(int argc, char** argv) {
    if (argc == 2 && asksForInformation({QString::fromLocal8Bit(argv[1])})) {
        // --version and --help answer without a window system, so they work on any terminal.
        QCoreApplication core(argc, argv);
        std::fputs(commandLineAnswer({QString::fromLocal8Bit(argv[1])}).toLocal8Bit().constData(), stdout);
        return 0;
    }
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavelrpt"));
    QApplication::setWindowIcon(applicationIcon());
    host::QtDialogs dialogs;
    host::setDialogs(&dialogs);
    host::setSettings(host::Settings::load());
    registerAllWindows();

    kavelrpt app;
    app.create();
    const bool running = app.open(QApplication::arguments().mid(1).join(QLatin1Char(' ')));
    if (running)
        scheduleScreenshots();
    const int rc = running ? QApplication::exec() : 0;
    app.destroy();
    host::setDialogs(nullptr);
    return rc;
}
