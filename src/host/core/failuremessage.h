#pragma once

#include <QString>

#include "host/core/dialogs.h"
#include "host/core/result.h"
#include "host/core/transaction.h"

namespace host {

// What the user is told when another session held a record longer than the program waits.
extern const QString kRecordInUse;
// What the report control says when its rows could not be read.
extern const QString kReportNotRead;

// Said after a window's own failure text when the server refused a write because the database is
// read-only.
extern const QString kDatabaseReadOnly;
// Whether the server's words say the database (or the session) is read-only.
bool refusedAsReadOnly(const QString& serverWords);

// Tells the user that `what` failed, the server's words under details: a failure box with `icon`.
// A wait for another session's lock that ran out says kRecordInUse instead of `what`; a write the
// database refused as read-only says kDatabaseReadOnly after it.
void showFailure(const QString& what, const Result& failed, Icon icon = Icon::StopSign);
// The failure of the statement `t` ran last, as a Result.
Result lastFailure(const Transaction& t);

}  // namespace host
