#include <QApplication>
#include <QTextStream>
#include <cstdio>

#include "app/application.h"
#include "app/check.h"
#include "app/icon.h"
#include "host/core/platform.h"
#include "host/ui/qtdialogs.h"
#include "host/ui/waitingwindow.h"

int main(int argc, char** argv) {
    host::platform::readTimeZoneOnce();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const bool information = arguments.size() == 1 && asksForInformation(arguments);
    const bool check = asksForCheck(arguments);
    if (information || check)
        host::platform::useConsoleForAnswers();
    if (information) {
        // --version and --help answer without a window system, so they work on any terminal.
        QCoreApplication core(argc, argv);
        std::fputs(commandLineAnswer(arguments).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (check) {
        // The administrator's check runs without a window system too.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kavelrpt"));
        QTextStream out(stdout);
        return runSiteCheck(out, asksForJson(arguments) ? CheckFormat::JsonLines : CheckFormat::Text);
    }
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavelrpt"));
    QApplication::setWindowIcon(applicationIcon());
    host::QtDialogs dialogs;
    // Database calls run on the connection's thread while the windows go on painting.
    host::WaitingWindow::install();
    return runProgram(dialogs);
}
