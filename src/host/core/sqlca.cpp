#include "host/core/sqlca.h"

#include <QCoreApplication>

namespace host {

Transaction& sqlca() {
    static Transaction t;
    // The connection and its thread end with the application object, while Qt's SQL drivers and
    // connection registry still exist: the static transaction itself is destroyed only after both
    // are gone.
    static const bool endsWithApplication = [] {
        qAddPostRoutine([] { sqlca().end(); });
        return true;
    }();
    Q_UNUSED(endsWithApplication);
    return t;
}

void assignConnection(Transaction& t, const Settings& s) {
    t.DBMS = s.dbms;
    t.LogPass = s.logPass;
    t.ServerName = s.serverName;
    t.LogId = s.logId;
    t.AutoCommit = false;
    t.DBParm = s.dbParm;
    t.Database = s.database;
    t.LockWait = s.lockWaitSeconds();
    t.NetworkTimeout = s.networkTimeoutSeconds();
}

}  // namespace host
