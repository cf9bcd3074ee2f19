/*
 * Turns a failed database call into what the user sees. lastFailure wraps the transaction's last
 * error text as a Result and marks an expired lock wait as RecordInUse. showFailure picks the box
 * text from that cause and from the server's words, and passes those words on as details.
 */
#include "host/core/failuremessage.h"

namespace host {

const QString kRecordInUse = QStringLiteral("The record is in use by another user. Try again later.");
const QString kReportNotRead = QStringLiteral("The report could not be read from the database.");

const QString kDatabaseReadOnly = QStringLiteral("The database is read-only: nothing can be saved in it.");

bool refusedAsReadOnly(const QString& serverWords) {
    // SQLite: a file or connection opened read-only; PostgreSQL: a read-only session or a standby.
    return serverWords.contains(QLatin1String("attempt to write a readonly database"), Qt::CaseInsensitive) ||
           serverWords.contains(QLatin1String("in a read-only transaction"), Qt::CaseInsensitive);
}

void showFailure(const QString& what, const Result& failed, Icon icon) {
    const bool inUse = failed.cause() == Result::Cause::RecordInUse;
    // A lock that is in use takes precedence over read-only: a RecordInUse failure shows only
    // kRecordInUse, even when its words also say the database is read-only.
    const QString text = inUse                               ? kRecordInUse
                         : refusedAsReadOnly(failed.error()) ? what + QLatin1Char('\n') + kDatabaseReadOnly
                                                             : what;
    dialogs().failureBox(QString(), text, icon, failed.error());
}

Result lastFailure(const Transaction& t) {
    return Result::failure(t.SQLErrText,
                           t.lockWaitExpired() ? Result::Cause::RecordInUse : Result::Cause::Other);
}

}  // namespace host
