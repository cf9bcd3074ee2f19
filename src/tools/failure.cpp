/*
 * Builds the stop-sign message for a failed database change: the caller's text, a read-only notice
 * when the error text shows that refusal, then the error text itself.
 */
#include "tools/failure.h"

#include "host/core/dialogs.h"
#include "host/core/failuremessage.h"

namespace tools {

void reportFailure(const QString& what, const host::Result& failed) {
    if (failed.cause() == host::Result::Cause::RecordInUse) {
        host::showFailure(what, failed);
        return;
    }
    const QString& errText = failed.error();
    const QString said =
        host::refusedAsReadOnly(errText) ? what + QLatin1Char('\n') + host::kDatabaseReadOnly : what;
    const QString text = errText.isEmpty() ? said : said + QLatin1Char('\n') + errText;
    host::dialogs().messageBox(QString(), text, host::Icon::StopSign);
}

}  // namespace tools
