/*
 * Runs the program from start to exit. runProgram wraps the given dialogs so that failures are
 * logged, loads the settings and registers the windows. It then drives a kavelrpt object through
 * create, open, the event loop and destroy, and restores the previous dialogs before returning.
 * open refuses to connect while the settings have errors; otherwise it connects the process-wide
 * transaction and opens w_main. The free functions read the command line for --check, --json,
 * version or help, and build the help text.
 */
#include "app/application.h"

#include "host/core/dialogs.h"
#include "host/core/log.h"
#include "host/core/platform.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/ui/registry.h"
#include "main/register.h"
#include "mould/register.h"
#include "porpt/register.h"
#include "reports/names.h"
#include "tools/register.h"
#include "tree/register.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include "app/screenshots.h"

// Caption of every failure box shown at startup, and the subject of the log lines that go with
// those boxes.
const QString kNotYetConnect = QStringLiteral("NOT YET CONNECT");

kavelrpt::kavelrpt() = default;
kavelrpt::~kavelrpt() = default;

void kavelrpt::create() {
    appname = QStringLiteral("kavelrpt");
    message = std::make_unique<Message>();
    // The transaction object lives for the whole process (host::sqlca()); it exists from here on.
    host::sqlca();
    sqlda = std::make_unique<DynamicArea>();
    sqlsa = std::make_unique<DynamicArea>();
    error = std::make_unique<ErrorObject>();
}

bool kavelrpt::open(const QString& commandline) {
    Q_UNUSED(commandline);
    // A failure to start carries the critical icon, as every failure message does.
    if (!settingsError.isEmpty()) {
        // The first mistake is shown; the log holds every one, so a site fixes them in one go.
        const QString more = settingsProblems.size() > 1
                                 ? QStringLiteral("\n(%1 more in the log %2)")
                                       .arg(settingsProblems.size() - 1)
                                       .arg(QDir::toNativeSeparators(host::failurelog::path()))
                                 : QString();
        // The box goes through the LoggingDialogs set up by runProgram, so this message is logged
        // with it. That is why the loop below starts at index 1.
        host::dialogs().failureBox(QString(), kNotYetConnect, host::Icon::StopSign, settingsError + more);
        for (qsizetype i = 1; i < settingsProblems.size(); ++i)
            host::failurelog::write(QString(), kNotYetConnect, settingsProblems[i]);
        return false;
    }
    host::Transaction& sqlca = host::sqlca();
    // The connection settings must be assigned before connect(), which reads them from sqlca.
    host::assignConnection(sqlca, host::settings());
    // Which password is in force is never a surprise; the password itself is never written.
    host::failurelog::write(QStringLiteral("connect"),
                            QStringLiteral("Connecting with DBMS=%1; the password comes from %2")
                                .arg(host::settings().dbms, host::settings().passwordSource()));
    sqlca.connect();
    // Any nonzero SQLCode counts as failure: w_main is not opened, and runProgram then returns 1
    // without entering the event loop.
    if (sqlca.SQLCode != 0) {
        // The driver's own words and the settings files that led there go into the details,
        // never the password.
        host::dialogs().failureBox(QString(), kNotYetConnect, host::Icon::StopSign,
                                   sqlca.SQLErrText + QLatin1Char('\n') + host::settings().filesInUse());
        return false;
    }
    host::WindowRegistry::instance().open(windows::w_main);
    return true;
}

void kavelrpt::destroy() {
    sqlda.reset();
    sqlsa.reset();
    error.reset();
    message.reset();
}

bool asksForCheck(const QStringList& arguments) {
    // True only for exactly ["--check"] or ["--check", "--json"]. A single ["--json"] passes the
    // size test but fails the front test.
    return (arguments.size() == 1 || asksForJson(arguments)) && arguments.front() == QLatin1String("--check");
}

bool asksForJson(const QStringList& arguments) {
    return arguments.size() == 2 && arguments.front() == QLatin1String("--check") &&
           arguments.back() == QLatin1String("--json");
}

bool asksForInformation(const QStringList& arguments) {
    static const QStringList options = {QStringLiteral("--version"), QStringLiteral("-v"),
                                        QStringLiteral("--help"), QStringLiteral("-h")};
    // Takes exactly one argument, so "--help --version" is not an information request and
    // commandLineAnswer returns an empty string for it.
    return arguments.size() == 1 && options.contains(arguments.front());
}

QString commandLineAnswer(const QStringList& arguments) {
    if (!asksForInformation(arguments))
        return QString();
    const QString& a = arguments.front();
    if (a == QLatin1String("--version") || a == QLatin1String("-v"))
        return QStringLiteral("kavelrpt %1\n").arg(QStringLiteral(KAVELRPT_VERSION));
    // The settings are loaded here again so the help can name the files that would be read. The
    // four-argument arg() call fills %1 to %4 in number order, which places %4 directly after %1
    // in the text.
    const host::SettingsLoad loaded = host::Settings::loadStandard();
    return QStringLiteral(
               "Usage: kavelrpt [--help | --version | --check [--json]]\n"
               "\n"
               "The reports-and-tools client of the order and stock database. Any other command line\n"
               "is accepted and ignored.\n"
               "\n"
               "%1"
               "%4"
               "  the file named by the environment variable KAVELRPT_SETTINGS, when set, is the one\n"
               "  file read. A key no file holds keeps its built-in value; a file that exists but cannot\n"
               "  be read is an error.\n"
               "Report definitions: %2\n"
               "Log file: %3\n"
               "  failure messages and runtime errors the program showed, kept under 1 MB.\n"
               "\n"
               "  -h, --help     Shows this help.\n"
               "  -v, --version  Shows the version.\n"
               "  --check        Checks the site without a window: settings files, password source,\n"
               "                 server and driver, connection, tables and columns, privileges,\n"
               "                 definitions, sketches, the tools shown. One line per check,\n"
               "                 \"ok|FAILED|skip SUBJECT: WORDS\"; --json: one JSON object per line.\n"
               "                 Exit status 0 when all pass, else the sum of the classes that failed:\n"
               "                 2 settings, 4 connect, 8 tables and privileges, 16 definitions,\n"
               "                 32 folders.\n")
        .arg(loaded.helpLines(), QDir::toNativeSeparators(loaded.settings.definitions),
             QDir::toNativeSeparators(host::failurelog::path()), host::platform::settingsFoldersHelp());
}

int runProgram(host::Dialogs& shown) {
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVELRPT_VERSION));  // About names it
    // Saved so it can be restored at the end. The LoggingDialogs below is a local, so it must stop
    // being current before this function returns.
    host::Dialogs* const before = &host::dialogs();
    host::LoggingDialogs logged(shown);
    host::setDialogs(&logged);
    host::failurelog::setEnabled(true);
    // Log entries name the active window's objectName, or an empty string when no window is
    // active. The namer is cleared before the function returns, because it must not outlive the
    // run.
    host::failurelog::setWindowNamer([] {
        const QWidget* w = QApplication::activeWindow();
        return w ? w->objectName() : QString();
    });
    const host::SettingsLoad loaded = host::Settings::loadStandard();
    host::setSettings(loaded.settings);
    registerAllWindows();

    kavelrpt app;
    app.create();
    // These fields must be set before open(), because open() checks them first and skips the
    // connection when settingsError is not empty.
    app.settingsError = loaded.error;
    for (const host::SettingsProblem& p : loaded.problems)
        app.settingsProblems.append(p.message());
    // Joins the arguments with spaces, skipping the program name; open() ignores the result.
    const bool running = app.open(QApplication::arguments().mid(1).join(QLatin1Char(' ')));
    // Screenshots are scheduled only when w_main actually opened.
    if (running)
        scheduleScreenshots();
    // A start that ended at "NOT YET CONNECT" is a failure to the caller too.
    const int rc = running ? QApplication::exec() : 1;
    app.destroy();
    host::failurelog::setWindowNamer(nullptr);
    host::setDialogs(before);
    return rc;
}

void registerAllWindows() {
    registerMainWindows();
    registerPorptWindows();
    registerToolsWindows();
    registerMouldWindows();
    registerTreeWindows();
}
