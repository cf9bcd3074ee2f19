#include "host/core/servercancel.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <condition_variable>
#include <deque>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "host/core/connectionthread.h"
#include "host/core/serverrules.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#endif
#ifdef KAVELRPT_HAVE_LIBPQ
#include "host/core/libpq.h"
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

using Clock = std::chrono::steady_clock;

// The thread that talks to the server for others: jobs run one at a time in the order posted (a
// cancel goes first). Jobs still waiting when it ends are dropped; the running one sees stopping()
// and ends within a poll's slice.
class ServerCancel::SideThread {
public:
    SideThread() : thread_([this] { loop(); }) {}
    ~SideThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_.store(true);
        }
        cv_.notify_one();
        thread_.join();
    }
    void post(std::function<void()> job, bool first) {
        {
            std::lock_guard lock(mutex_);
            if (first)
                jobs_.push_front(std::move(job));
            else
                jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }
    const std::atomic<bool>& stopping() const { return stopping_; }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return !jobs_.empty() || stopping_.load(); });
                if (stopping_.load())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;  // last: starts once the rest is there
};

namespace {

#ifdef KAVELRPT_HAVE_LIBPQ
// Waits for the socket to be ready for reading (or writing) until `until` or `stop`; whether it is.
// libpq's own waits have no limit a caller can set, so the side session is driven here.
bool waitReady(int fd, bool write, Clock::time_point until, const std::atomic<bool>& stop) {
    for (;;) {
        if (stop.load() || fd < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        const int slice = int(std::min<long long>(50, left));
#ifdef _WIN32
        WSAPOLLFD p{SOCKET(fd), short(write ? POLLWRNORM : POLLRDNORM), 0};
        const int r = WSAPoll(&p, 1, slice);
        if (r > 0)
            return true;
        if (r < 0)
            return false;
#else
        pollfd p{fd, short(write ? POLLOUT : POLLIN), 0};
        const int r = ::poll(&p, 1, slice);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
#endif
    }
}

bool sameLogin(const ServerCancel::PgTarget& a, const ServerCancel::PgTarget& b) {
    return a.host == b.host && a.port == b.port && a.db == b.db && a.user == b.user && a.pass == b.pass;
}

// A side session to the target's server, made within `until`; nullptr when it could not be. The
// socket's own limits (keepalives, tcp_user_timeout) end it should the network die later.
PGconn* sideConnect(const ServerCancel::PgTarget& t, Clock::time_point until, const std::atomic<bool>& stop) {
    const char* keys[] = {"host",
                          "port",
                          "dbname",
                          "user",
                          "password",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "options",
                          "application_name",
                          nullptr};
    const char* values[] = {t.host.constData(),
                            t.port.constData(),
                            t.db.constData(),
                            t.user.constData(),
                            t.pass.constData(),
                            "1",
                            "5",
                            "2",
                            "2",
                            "5000",
                            "-c statement_timeout=5000",
                            "kavelrpt side session",
                            nullptr};
    PGconn* c = pq().PQconnectStartParams(keys, values, 0);
    if (!c)
        return nullptr;
    PostgresPollingStatusType state =
        pq().PQstatus(c) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        if (!waitReady(pq().PQsocket(c), state == PGRES_POLLING_WRITING, until, stop)) {
            state = PGRES_POLLING_FAILED;
            break;
        }
        state = pq().PQconnectPoll(c);
    }
    if (state == PGRES_POLLING_OK && pq().PQsetnonblocking(c, 1) == 0)
        return c;
    pq().PQfinish(c);
    return nullptr;
}

// Runs `sql` with one text parameter on the side session within `until`: the first value of its
// answer (empty when it has no row), or nothing when it failed or ran out of time.
std::optional<QByteArray> sideQuery(PGconn* c, const QByteArray& sql, const QByteArray& param,
                                    Clock::time_point until, const std::atomic<bool>& stop) {
    const char* params[] = {param.constData()};
    if (!pq().PQsendQueryParams(c, sql.constData(), 1, nullptr, params, nullptr, nullptr, 0))
        return std::nullopt;
    for (int f; (f = pq().PQflush(c)) != 0;) {
        if (f < 0 || !waitReady(pq().PQsocket(c), true, until, stop))
            return std::nullopt;
    }
    QByteArray value;
    bool ok = true;
    for (;;) {
        while (!pq().PQisBusy(c)) {
            PGresult* r = pq().PQgetResult(c);
            if (!r)
                return ok ? std::optional<QByteArray>(value) : std::nullopt;
            if (pq().PQresultStatus(r) != PGRES_TUPLES_OK)
                ok = false;
            else if (pq().PQntuples(r) > 0 && value.isEmpty())
                value = pq().PQgetvalue(r, 0, 0);
            pq().PQclear(r);
        }
        if (!waitReady(pq().PQsocket(c), false, until, stop) || !pq().PQconsumeInput(c))
            return std::nullopt;
    }
}
#endif

// The settings of the open session `db`, for a side session of the same login, and the statement
// that stops what `db`'s session runs (nullptr when the session does not tell its id).
std::shared_ptr<const ServerCancel::OdbcTarget> odbcTargetOf(const QSqlDatabase& db,
                                                             const ServerRules& rules) {
    QSqlQuery q(db);
    if (!q.exec(rules.sessionIdQuery()) || !q.next())
        return nullptr;
    bool ok = false;
    const qint64 id = q.value(0).toLongLong(&ok);
    if (!ok)
        return nullptr;
    auto t = std::make_shared<ServerCancel::OdbcTarget>();
    t->driver = db.driverName();
    t->database = db.databaseName();
    t->user = db.userName();
    t->password = db.password();
    t->host = db.hostName();
    t->port = db.port();
    t->stop = rules.stopStatementOf(id);
    return t;
}

}  // namespace

ServerCancel::ServerCancel() : thread_(std::make_unique<SideThread>()) {}

ServerCancel::~ServerCancel() {
    thread_.reset();
#ifdef KAVELRPT_HAVE_LIBPQ
    if (side_)
        pq().PQfinish(static_cast<PGconn*>(side_));
#endif
    side_ = nullptr;
    detach();
}

void ServerCancel::attach(const QSqlDatabase& db, const ServerRules& rules) {
    detach();
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    std::shared_ptr<PgTarget> target;
    std::shared_ptr<const OdbcTarget> odbc;
    int socket = -1;
    void* lite = nullptr;
    int liteTimeoutMs = 0;
    const ServerRules::CancelWay way = rules.cancelWay();
    switch (way) {
        case ServerRules::CancelWay::SideSession:
#ifdef KAVELRPT_HAVE_LIBPQ
            // Qt names the type by its struct: "pg_conn*".
            // libpq itself is loaded now (the driver has it in the process already).
            if (auto* conn = loadLibpq() ? static_cast<PGconn*>(driverHandle(handle, "pg_conn*")) : nullptr) {
                target = std::make_shared<PgTarget>();
                target->pid = pq().PQbackendPID(conn);
                target->host = pq().PQhost(conn);
                target->port = pq().PQport(conn);
                target->db = pq().PQdb(conn);
                target->user = pq().PQuser(conn);
                target->pass = pq().PQpass(conn);
                target->asks = rules.sideQuestions();
#ifndef _WIN32
                // A descriptor of our own for the socket: libpq closes its own when it finds the
                // session lost, and the number may then name another file; ours stays this socket.
                if (pq().PQsocket(conn) >= 0)
                    socket = ::fcntl(pq().PQsocket(conn), F_DUPFD_CLOEXEC, 0);
#endif
            }
#endif
            break;
        case ServerRules::CancelWay::Interrupt:
#ifdef KAVELRPT_HAVE_SQLITE3
            if (auto* h = static_cast<sqlite3*>(driverHandle(handle, "sqlite3*"))) {
                lite = h;
                // SQLite's own busy timeout cannot be told to give up; a busy handler that waits as
                // long as the timeout set for the session (PRAGMA busy_timeout tells it) can.
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next())
                    liteTimeoutMs = q.value(0).toInt();
            }
#endif
            break;
        case ServerRules::CancelWay::OdbcSideSession:
            odbc = odbcTargetOf(db, rules);
            break;
        case ServerRules::CancelWay::OdbcStatement:
        case ServerRules::CancelWay::None:
            break;
    }
    std::lock_guard lock(mutex_);
    way_ = way;
    pgTarget_ = std::move(target);
    odbcTarget_ = std::move(odbc);
    pgSocket_ = socket;
    sqlite_ = lite;
    sqliteTimeoutMs_ = liteTimeoutMs;
#ifdef KAVELRPT_HAVE_SQLITE3
    if (lite)
        sqlite3_busy_handler(static_cast<sqlite3*>(lite), &ServerCancel::sqliteBusy, this);
#endif
}

void ServerCancel::detach() {
    std::scoped_lock lock(odbcMutex_, mutex_);
#ifndef _WIN32
    if (pgSocket_ >= 0)
        ::close(pgSocket_);
#endif
    pgSocket_ = -1;
    pgTarget_.reset();  // the side session keeps its copy for the next session of the same login
    odbcTarget_.reset();
    sqlite_ = nullptr;
    odbcStmt_ = nullptr;
}

void ServerCancel::statementStarts(void* hstmt) {
    if (way_ != ServerRules::CancelWay::OdbcStatement)
        return;
    std::lock_guard lock(odbcMutex_);
    odbcStmt_ = hstmt;
    odbcCancelled_ = false;
}

bool ServerCancel::statementEnds() {
    // Waits for a SQLCancel under way: the handle must outlive it.
    std::lock_guard lock(odbcMutex_);
    odbcStmt_ = nullptr;
    return std::exchange(odbcCancelled_, false);
}

void ServerCancel::setRunning(Call* c) {
    std::lock_guard gate(sending_);
    running_.store(c, std::memory_order_release);
    runningId_.store(c ? c->id() : 0, std::memory_order_release);
}

bool ServerCancel::runs(quint64 run) const {
    return run != 0 && runningId_.load(std::memory_order_acquire) == run;
}

void ServerCancel::cancel(const Call* c) {
    // The call's id, not its address: a call object is used again for later calls.
    const quint64 run = c->id();
    bool onSide = false;
    {
        std::lock_guard lock(mutex_);
        // A call still queued fails as it starts; one already over must not stop the next one's work.
        if (!runs(run))
            return;
#ifdef KAVELRPT_HAVE_SQLITE3
        // A no-op when nothing runs; the busy handler sees the running call's cancel by itself.
        if (sqlite_)
            sqlite3_interrupt(static_cast<sqlite3*>(sqlite_));
#endif
        onSide = pgTarget_ || odbcTarget_ || way_ == ServerRules::CancelWay::OdbcStatement;
    }
    if (onSide)
        thread_->post([this, run] { cancelOnSide(run); }, true);
}

void ServerCancel::cancelOnSide(quint64 run) {
#ifdef KAVELRPT_HAVE_LIBPQ
    // The same login may cancel its own sessions. A request the server gets while the session is
    // idle is ignored there.
    bool cancelled = false;
    if (askOnSide(run, &ServerRules::SideQuestions::stop, &cancelled, true))
        return;
#endif
#ifdef KAVELRPT_HAVE_ODBC
    std::shared_ptr<const OdbcTarget> odbc;
    {
        std::lock_guard lock(mutex_);
        odbc = odbcTarget_;
    }
    if (odbc) {
        stopThroughOdbc(run, *odbc);
        return;
    }
    // The handle is there only while its statement's exec runs: the query cannot go meanwhile.
    std::scoped_lock lock(sending_, odbcMutex_);
    if (odbcStmt_ && runs(run))
        odbcCancelled_ = SQLCancel(static_cast<SQLHSTMT>(odbcStmt_)) != SQL_INVALID_HANDLE;
#else
    (void)run;
#endif
}

// On the side thread: a side session of the attached login tells the server to stop the statement
// the attached session runs; the server ignores it when the session runs none. Each step within
// the side session's limits (the driver's own timeouts: the connection is Qt's, as the session's).
void ServerCancel::stopThroughOdbc(quint64 run, const OdbcTarget& t) {
    const QString name = QStringLiteral("kavelrpt-cancel-%1").arg(quintptr(this), 0, 16);
    {
        QSqlDatabase side = QSqlDatabase::addDatabase(t.driver, name);
        side.setDatabaseName(t.database);
        side.setUserName(t.user);
        side.setPassword(t.password);
        side.setHostName(t.host);
        side.setPort(t.port);
        side.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2")
                                   .arg(std::chrono::ceil<std::chrono::seconds>(kSideConnectLimit).count())
                                   .arg(std::chrono::ceil<std::chrono::seconds>(kSideQueryLimit).count()));
        if (side.open()) {
            // As for PostgreSQL (askOnSide): the stop goes only while the call still runs.
            std::lock_guard gate(sending_);
            if (runs(run)) {
                QSqlQuery stop(side);
                stop.exec(t.stop);
            }
        }
        side.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void ServerCancel::giveUp(const Call* c) {
    std::lock_guard lock(mutex_);
    if (!runs(c->id()))
        return;
#ifndef _WIN32
    // The statement waiting on it ends with a lost session; the server, when it reads the socket
    // again, ends the session and rolls back what it had begun.
    if (pgSocket_ >= 0)
        ::shutdown(pgSocket_, SHUT_RDWR);
#endif
}

bool ServerCancel::canTellLockWait() const {
    std::lock_guard lock(mutex_);
    return pgTarget_ && pgTarget_->pid != 0;
}

void ServerCancel::askLockWait(const std::shared_ptr<Call>& c) {
    if (!canTellLockWait() || probePending_.exchange(true))
        return;
    thread_->post(
        [this, c, run = c->id()] {
            bool waits = false;
            if (askOnSide(run, &ServerRules::SideQuestions::waitsForLock, &waits, false) && runs(run))
                c->setWaitingForLock(waits);
            probePending_.store(false);
        },
        false);
}

QByteArray ServerCancel::transactionStatus(const QByteArray& xid) {
#ifdef KAVELRPT_HAVE_LIBPQ
    std::shared_ptr<const PgTarget> t;
    {
        std::lock_guard lock(mutex_);
        t = pgTarget_;
    }
    if (!t)
        return QByteArray();
    const std::atomic<bool> never{false};
    PGconn* c = sideConnect(*t, Clock::now() + kSideConnectLimit, never);
    if (!c)
        return QByteArray();
    const std::optional<QByteArray> status =
        sideQuery(c, t->asks.transactionOutcome, xid, Clock::now() + kSideQueryLimit, never);
    pq().PQfinish(c);
    return status.value_or(QByteArray());
#else
    (void)xid;
    return QByteArray();
#endif
}

std::shared_ptr<const ServerCancel::PgTarget> ServerCancel::target(quint64 run) {
    std::lock_guard lock(mutex_);
    if (!runs(run))
        return nullptr;
    return pgTarget_;
}

// On the side thread: asks the side session `sql` about the running call's server process ($1);
// whether an answer came, and in `answer` whether it was true.
bool ServerCancel::askOnSide(quint64 run, QByteArray ServerRules::SideQuestions::*question, bool* answer,
                             bool stops) {
#ifdef KAVELRPT_HAVE_LIBPQ
    const std::shared_ptr<const PgTarget> t = target(run);
    if (!t || t->pid == 0)
        return false;
    auto* side = static_cast<PGconn*>(side_);
    if (side && (!sideTarget_ || !sameLogin(*sideTarget_, *t) || pq().PQstatus(side) != CONNECTION_OK)) {
        pq().PQfinish(side);
        side = nullptr;
    }
    const std::atomic<bool>& stop = thread_->stopping();
    if (!side) {
        side = sideConnect(*t, Clock::now() + kSideConnectLimit, stop);
        side_ = side;
        sideTarget_ = t;
        if (!side)
            return false;
    }
    // A stop goes only while `c` still runs, and the session's next call waits for it to have gone
    // (setRunning): a stop meant for a call that ended meanwhile cannot reach the next call's
    // statement. The gate is held for this one question on an open session only.
    std::unique_lock gate(sending_, std::defer_lock);
    if (stops) {
        gate.lock();
        if (!runs(run))
            return true;
    }
    const std::optional<QByteArray> value =
        sideQuery(side, t->asks.*question, QByteArray::number(t->pid), Clock::now() + kSideQueryLimit, stop);
    if (!value) {
        // Its state unknown: a new one for the next question.
        pq().PQfinish(side);
        side_ = nullptr;
        return false;
    }
    *answer = *value == "t";
    return true;
#else
    (void)run, (void)question, (void)answer, (void)stops;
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
