#include <QApplication>

#include "app/application.h"
#include "app/icon.h"
#include "app/screenshots.h"
#include "host/core/settings.h"
#include "host/ui/qtdialogs.h"

int main(int argc, char** argv) {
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
