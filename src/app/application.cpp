#include "app/application.h"

#include "host/core/dialogs.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/ui/registry.h"
#include "main/register.h"
#include "mould/register.h"
#include "porpt/register.h"
#include "reports/names.h"
#include "tools/register.h"
#include "tree/register.h"

#include <QDir>
#include <QFileInfo>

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
    host::Transaction& sqlca = host::sqlca();
    host::assignConnection(sqlca, host::settings());
    sqlca.connect();
    if (sqlca.SQLCode != 0) {
        // The driver's own words go into the details, never the password.
        host::dialogs().messageBox(QString(), kNotYetConnect, host::Icon::Information, sqlca.SQLErrText);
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

bool asksForInformation(const QStringList& arguments) {
    static const QStringList options = {QStringLiteral("--version"), QStringLiteral("-v"),
                                        QStringLiteral("--help"), QStringLiteral("-h")};
    return arguments.size() == 1 && options.contains(arguments.front());
}

QString commandLineAnswer(const QStringList& arguments) {
    if (!asksForInformation(arguments))
        return QString();
    const QString& a = arguments.front();
    if (a == QLatin1String("--version") || a == QLatin1String("-v"))
        return QStringLiteral("kavelrpt %1\n").arg(QStringLiteral(KAVELRPT_VERSION));
    const QString file = host::Settings::standardPath();
    const bool found = QFileInfo(file).isFile();
    const host::Settings s = host::Settings::load(file);
    return QStringLiteral(
               "Usage: kavelrpt [--help | --version]\n"
               "\n"
               "The reports-and-tools client of the order and stock database. Any other command line\n"
               "is accepted and ignored.\n"
               "\n"
               "Settings file: %1 (%2)\n"
               "  the file named by the environment variable KAVELRPT_SETTINGS, else kavelrpt.ini in\n"
               "  the user's config folder; a key the file lacks keeps its built-in value.\n"
               "Report definitions: %3\n"
               "\n"
               "  -h, --help     Shows this help.\n"
               "  -v, --version  Shows the version.\n")
        .arg(QDir::toNativeSeparators(file), found ? QStringLiteral("found") : QStringLiteral("not found"),
             QDir::toNativeSeparators(s.definitions));
}

void registerAllWindows() {
    registerMainWindows();
    registerPorptWindows();
    registerToolsWindows();
    registerMouldWindows();
    registerTreeWindows();
}
