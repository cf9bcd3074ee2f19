#include "host/core/servercancel.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <thread>

#include "host/core/connectionthread.h"
#include "host/core/serverrules.h"

#ifdef KAVELRPT_HAVE_LIBPQ
#include <libpq-fe.h>
#endif
#ifdef KAVELRPT_HAVE_SQLITE3
#include <sqlite3.h>
#endif
#ifdef KAVELRPT_HAVE_ODBC
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#endif

namespace host {

ServerCancel::~ServerCancel() {
    detach();
}

void ServerCancel::attach(const QSqlDatabase& db, ServerKind route, ServerKind server) {
    detach();
    std::lock_guard lock(mutex_);
    route_ = route;
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    switch (route) {
        case ServerKind::PostgreSQL:
#ifdef KAVELRPT_HAVE_LIBPQ
            // Qt names the type by its struct: "pg_conn*".
            if (auto* conn = static_cast<PGconn*>(driverHandle(handle, "pg_conn*"))) {
                pgCancel_ = PQgetCancel(conn);
                pgPid_ = PQbackendPID(conn);
                pgHost_ = PQhost(conn);
                pgPort_ = PQport(conn);
                pgDb_ = PQdb(conn);
                pgUser_ = PQuser(conn);
                pgPass_ = PQpass(conn);
            }
#endif
            break;
        case ServerKind::SQLite:
#ifdef KAVELRPT_HAVE_SQLITE3
            if (auto* lite = static_cast<sqlite3*>(driverHandle(handle, "sqlite3*"))) {
                sqlite_ = lite;
                // SQLite's own busy timeout cannot be told to give up; a busy handler that waits as
                // long as the timeout set for the session (PRAGMA busy_timeout tells it) can.
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next())
                    sqliteTimeoutMs_ = q.value(0).toInt();
                sqlite3_busy_handler(lite, &ServerCancel::sqliteBusy, this);
            }
#endif
            break;
        case ServerKind::ODBC:
        case ServerKind::Oracle:
            break;
    }
    server_ = server;
}

void ServerCancel::detach() {
    std::scoped_lock lock(mutex_, probeMutex_);
#ifdef KAVELRPT_HAVE_LIBPQ
    if (pgCancel_)
        PQfreeCancel(static_cast<PGcancel*>(pgCancel_));
    if (probe_)
        PQfinish(static_cast<PGconn*>(probe_));
#endif
    probe_ = nullptr;
    pgPid_ = 0;
    pgPass_.fill('\0');
    pgHost_.clear(), pgPort_.clear(), pgDb_.clear(), pgUser_.clear(), pgPass_.clear();
    pgCancel_ = nullptr;
    sqlite_ = nullptr;
    odbcStmt_ = nullptr;
}

void ServerCancel::statementPrepared(const QSqlQuery& q) {
    // SQLite's ODBC driver frees the statement under a step still running on the connection's
    // thread when SQLCancel comes from another (the program crashed in SQLite): through it a cancel
    // only stops the call before its next statement or at the next rows it reads.
    if (route_ != ServerKind::ODBC || server_ == ServerKind::SQLite)
        return;
    void* stmt = driverHandle(q.result() ? q.result()->handle() : QVariant(), "SQLHANDLE");
    std::lock_guard lock(mutex_);
    odbcStmt_ = stmt;
}

void ServerCancel::setRunning(Call* c) {
    std::lock_guard lock(mutex_);
    running_.store(c, std::memory_order_release);
    if (!c)
        odbcStmt_ = nullptr;  // freed with its query by now
}

void ServerCancel::cancel(const Call* c) {
    std::lock_guard lock(mutex_);
    // A call still queued fails as it starts; one already over must not stop the next one's work.
    if (running_.load(std::memory_order_acquire) != c)
        return;
#ifdef KAVELRPT_HAVE_LIBPQ
    if (pgCancel_) {
        // A request the server gets while the session is idle is ignored there.
        char error[256];
        PQcancel(static_cast<PGcancel*>(pgCancel_), error, sizeof error);
    }
#endif
#ifdef KAVELRPT_HAVE_SQLITE3
    // A no-op when nothing runs; the busy handler sees the running call's cancel by itself.
    if (sqlite_)
        sqlite3_interrupt(static_cast<sqlite3*>(sqlite_));
#endif
#ifdef KAVELRPT_HAVE_ODBC
    // The driver manager checks the handle: one whose query is already gone is refused, not used.
    if (odbcStmt_)
        SQLCancel(static_cast<SQLHSTMT>(odbcStmt_));
#endif
}

bool ServerCancel::canTellLockWait() const {
    return route_ == ServerKind::PostgreSQL && pgPid_ != 0;
}

bool ServerCancel::sessionWaitsForLock() {
    std::lock_guard lock(probeMutex_);
#ifdef KAVELRPT_HAVE_LIBPQ
    if (pgPid_ == 0)
        return false;
    auto* probe = static_cast<PGconn*>(probe_);
    if (!probe || PQstatus(probe) != CONNECTION_OK) {
        if (probe)
            PQfinish(probe);
        // A server that does not answer soon leaves the question open rather than the window waiting.
        const char* keys[] = {
            "host", "port", "dbname", "user", "password", "connect_timeout", "application_name", nullptr};
        const char* values[] = {pgHost_.constData(),   pgPort_.constData(),
                                pgDb_.constData(),     pgUser_.constData(),
                                pgPass_.constData(),   "2",
                                "kavelrpt lock watch", nullptr};
        probe = PQconnectdbParams(keys, values, 0);
        probe_ = probe;
        if (PQstatus(probe) != CONNECTION_OK)
            return false;
    }
    const QByteArray pid = QByteArray::number(pgPid_);
    const char* params[] = {pid.constData()};
    PGresult* r = PQexecParams(probe, "select wait_event_type = 'Lock' from pg_stat_activity where pid = $1",
                               1, nullptr, params, nullptr, nullptr, 0);
    const bool waits =
        PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && qstrcmp(PQgetvalue(r, 0, 0), "t") == 0;
    PQclear(r);
    return waits;
#else
    return false;
#endif
}

int ServerCancel::sqliteBusy(void* self, int count) {
    auto* me = static_cast<ServerCancel*>(self);
    Call* call = me->running_.load(std::memory_order_acquire);
    if (call && call->cancelRequested())
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        me->busySince_ = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - me->busySince_).count();
    if (waited >= me->sqliteTimeoutMs_)
        return 0;
    if (call)
        call->setWaitingForLock(true);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::min<long long>(10, me->sqliteTimeoutMs_ - waited)));
    return 1;
}

}  // namespace host
