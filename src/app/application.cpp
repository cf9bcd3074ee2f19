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

void registerAllWindows() {
    registerMainWindows();
    registerPorptWindows();
    registerToolsWindows();
    registerMouldWindows();
    registerTreeWindows();
}
