#pragma once

#include <QSqlDatabase>
#include <atomic>
#include <chrono>
#include <mutex>

#include "host/core/statements.h"

class QSqlQuery;

namespace host {

class Call;

// Stops what a session runs, from another thread than the connection's, each server its own way:
// PostgreSQL's cancel request (libpq's PQcancel, made for exactly this), SQLite's interrupt and a
// busy handler that gives up a lock wait when told, ODBC's statement cancel (SQLCancel, which ODBC
// allows from another thread; Oracle through ODBC goes this way too). Qt's Oracle driver offers no
// way, nor does SQLite's ODBC driver safely: there a cancel waits for the statement to end and
// stops the call before its next one (a long read at its next rows).
//
// The connection thread attaches it to a session once the session is set up and detaches it before
// the session closes; cancel() may come from any thread at any time in between.
class ServerCancel {
public:
    ServerCancel() = default;
    ~ServerCancel();
    ServerCancel(const ServerCancel&) = delete;
    ServerCancel& operator=(const ServerCancel&) = delete;

    // On the connection thread.
    void attach(const QSqlDatabase& db, ServerKind route, ServerKind server);
    void detach();
    // Through ODBC the cancel goes to a statement: the one prepared last.
    void statementPrepared(const QSqlQuery& q);
    // The call the session runs now (nullptr between calls).
    void setRunning(Call* c);

    // Any thread: asks the server to stop the statement the session runs for call `c`.
    void cancel(const Call* c);
    // Any thread but the window's (it waits for the server): whether the server says the session
    // waits for a lock another session holds. PostgreSQL tells it in pg_stat_activity, asked over a
    // second connection of the same login made for it; elsewhere (SQLite's busy handler sets the
    // running call's mark itself) false.
    bool canTellLockWait() const;
    bool sessionWaitsForLock();

private:
    static int sqliteBusy(void* self, int count);

    std::mutex mutex_;  // the handles below, against a cancel while they change
    ServerKind route_ = ServerKind::Oracle;
    ServerKind server_ = ServerKind::Oracle;
    void* pgCancel_ = nullptr;  // PGcancel*
    void* sqlite_ = nullptr;    // sqlite3*
    void* odbcStmt_ = nullptr;  // SQLHSTMT
    std::atomic<Call*> running_{nullptr};
    // PostgreSQL: the session's server process and its login, for the lock-wait question.
    std::mutex probeMutex_;  // the question's connection
    int pgPid_ = 0;
    QByteArray pgHost_, pgPort_, pgDb_, pgUser_, pgPass_;
    void* probe_ = nullptr;  // PGconn* asking it
    // SQLite's lock wait, kept by the busy handler on the connection thread.
    int sqliteTimeoutMs_ = 0;
    std::chrono::steady_clock::time_point busySince_;
};

}  // namespace host
