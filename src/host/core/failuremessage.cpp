#include "host/core/failuremessage.h"

namespace host {

const QString kRecordInUse = QStringLiteral("The record is in use by another user. Try again later.");
const QString kReportNotRead = QStringLiteral("The report could not be read from the database.");

void showFailure(const QString& what, const Result& failed, Icon icon) {
    const bool inUse = failed.cause() == Result::Cause::RecordInUse;
    dialogs().failureBox(QString(), inUse ? kRecordInUse : what, icon, failed.error());
}

Result lastFailure(const Transaction& t) {
    return Result::failure(t.SQLErrText,
                           t.lockWaitExpired() ? Result::Cause::RecordInUse : Result::Cause::Other);
}

}  // namespace host
