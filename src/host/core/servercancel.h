#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "host/core/serverrules.h"

class QSqlQuery;

namespace host {

class Call;

// Stops what a session runs, from another thread than the connection's, each server its own way
// (ServerRules::cancelWay): PostgreSQL through a side session of the same login
// (pg_cancel_backend), SQLite's interrupt and a busy handler that gives up a lock wait when told,
// ODBC's statement cancel (SQLCancel, which ODBC allows from another thread, sent only while the
// statement's exec runs: before and after it the handle may be gone), MySQL and MariaDB through ODBC
// by a side ODBC session of the same login that stops the session's statement on the server. Qt's
// Oracle driver offers no way, nor does SQLite's ODBC driver safely: there a cancel waits for the
// statement to end and stops the call before its next one (a long read at its next rows).
//
// Nothing here makes its caller wait for the network: whatever talks to the server (the cancel
// request, the lock-wait question) runs on a side thread of its own, each step within a time limit
// (on a socket the program polls itself; through ODBC, the driver's login and connection timeouts),
// so a server that does not answer costs the side thread at most that limit and the caller nothing. When a
// cancel goes unanswered, giveUp() drops the session (PostgreSQL: its socket is shut down): the statement
// ends at once with a lost session and the server rolls back whatever the session had begun.
//
// The connection thread attaches it to a session once the session is set up and detaches it before
// the session closes; cancel(), giveUp() and askLockWait() may come from any thread at any time.
class ServerCancel final : public StatementWatch {
public:
    ServerCancel();
    ~ServerCancel();
    ServerCancel(const ServerCancel&) = delete;
    ServerCancel& operator=(const ServerCancel&) = delete;

    // On the connection thread.
    void attach(const QSqlDatabase& db, const ServerRules& rules);
    void detach();
    // Through ODBC a cancel goes to the statement whose exec runs now (ServerRules::exec tells).
    void statementStarts(void* hstmt) override;
    bool statementEnds() override;
    // The call the session runs now (nullptr between calls). Waits while a stop meant for the call
    // before is being sent (at most the side session's limits).
    void setRunning(Call* c);

    // Any thread, returning at once: asks the server to stop the statement the session runs for
    // call `c`.
    void cancel(const Call* c);
    // Any thread, returning at once: drops the session running call `c` where the route allows it
    // (PostgreSQL), so that a statement the server does not stop ends now.
    void giveUp(const Call* c);
    // Whether the server says the session waits for a lock another session holds. PostgreSQL tells
    // it in pg_stat_activity, asked over the side session; elsewhere (SQLite's busy handler sets the
    // running call's mark itself) nothing is asked. askLockWait() returns at once; the answer is
    // set on `c` (Call::setWaitingForLock) when it comes, if `c` still runs then.
    bool canTellLockWait() const;
    void askLockWait(const std::shared_ptr<Call>& c);

    // On the connection thread, after its session was lost at COMMIT: what a new session of the same
    // login says of transaction `xid` ("committed", "aborted", "in progress"), or nothing when it
    // could not be asked within the side session's limits.
    QByteArray transactionStatus(const QByteArray& xid);

    // How long one step of the side session may take (connecting, one question).
    static constexpr std::chrono::milliseconds kSideConnectLimit{2000};
    static constexpr std::chrono::milliseconds kSideQueryLimit{1000};

    // What the side session connects to: the attached session's server and login, and its process.
    struct PgTarget {
        QByteArray host, port, db, user, pass;
        int pid = 0;
        ServerRules::SideQuestions asks;
        ~PgTarget() { pass.fill('\0'); }
    };

    // What a side ODBC session connects with (the attached session's own settings) and says to stop
    // the attached session's statement.
    struct OdbcTarget {
        QString driver, database, user, password, host;
        int port = -1;
        QString stop;
        ~OdbcTarget() { password.fill(QLatin1Char('\0')); }
    };

private:
    class SideThread;
    void stopThroughOdbc(quint64 run, const OdbcTarget& t);
    // Whether the call whose id (Call::id) is `run` runs now.
    bool runs(quint64 run) const;
    static int sqliteBusy(void* self, int count);
    void cancelOnSide(quint64 run);
    bool askOnSide(quint64 run, QByteArray ServerRules::SideQuestions::*question, bool* answer, bool stops);
    std::shared_ptr<const PgTarget> target(quint64 run);

    // The handles below, against a cancel while they change; never held across a network call.
    mutable std::mutex mutex_;
    ServerRules::CancelWay way_ = ServerRules::CancelWay::None;
    void* sqlite_ = nullptr;  // sqlite3*
    int pgSocket_ = -1;       // a duplicate of the session's socket, to shut it down
    std::shared_ptr<const PgTarget> pgTarget_;
    std::shared_ptr<const OdbcTarget> odbcTarget_;
    std::atomic<Call*> running_{nullptr};
    std::atomic<quint64> runningId_{0};  // its id: the checks of a side thread's job compare this
    // Held while a stop goes to the server, and by setRunning (see askOnSide).
    std::mutex sending_;
    // ODBC's statement handle while its exec runs, against the exec's end (after which the query and
    // its handle may go) while SQLCancel, which may wait for the driver, runs on the side thread.
    std::mutex odbcMutex_;
    void* odbcStmt_ = nullptr;    // SQLHSTMT
    bool odbcCancelled_ = false;  // SQLCancel went to it
    // The side thread's own: its session and the target it was made for.
    void* side_ = nullptr;  // PGconn*
    std::shared_ptr<const PgTarget> sideTarget_;
    std::atomic<bool> probePending_{false};
    // SQLite's lock wait, kept by the busy handler on the connection thread.
    int sqliteTimeoutMs_ = 0;
    std::chrono::steady_clock::time_point busySince_;
    std::unique_ptr<SideThread> thread_;  // last: ends before what its jobs use goes
};

}  // namespace host
