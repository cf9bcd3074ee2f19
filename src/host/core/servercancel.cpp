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
std::optional<QByteArray> sideQuery(PGconn* c, const char* sql, const QByteArray& param,
                                    Clock::time_point until, const std::atomic<bool>& stop) {
    const char* params[] = {param.constData()};
    if (!pq().PQsendQueryParams(c, sql, 1, nullptr, params, nullptr, nullptr, 0))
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
        case ServerRules::CancelWay::OdbcStatement:
        case ServerRules::CancelWay::None:
            break;
    }
    std::lock_guard lock(mutex_);
    way_ = way;
    pgTarget_ = std::move(target);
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
    sqlite_ = nullptr;
    odbcStmt_ = nullptr;
}

void ServerCancel::statementPrepared(const QSqlQuery& q) {
    // Not through SQLite's ODBC driver, which frees the statement under a step still running on the
    // connection's thread when SQLCancel comes from another (the program crashed in SQLite).
    if (way_ != ServerRules::CancelWay::OdbcStatement)
        return;
    void* stmt = driverHandle(q.result() ? q.result()->handle() : QVariant(), "SQLHANDLE");
    std::lock_guard lock(odbcMutex_);
    odbcStmt_ = stmt;
}

void ServerCancel::setRunning(Call* c) {
    running_.store(c, std::memory_order_release);
    if (!c && way_ == ServerRules::CancelWay::OdbcStatement) {
        std::lock_guard lock(odbcMutex_);
        odbcStmt_ = nullptr;  // freed with its query by now
    }
}

void ServerCancel::cancel(const Call* c) {
    bool onSide = false;
    {
        std::lock_guard lock(mutex_);
        // A call still queued fails as it starts; one already over must not stop the next one's work.
        if (running_.load(std::memory_order_acquire) != c)
            return;
#ifdef KAVELRPT_HAVE_SQLITE3
        // A no-op when nothing runs; the busy handler sees the running call's cancel by itself.
        if (sqlite_)
            sqlite3_interrupt(static_cast<sqlite3*>(sqlite_));
#endif
        onSide = pgTarget_ || way_ == ServerRules::CancelWay::OdbcStatement;
    }
    if (onSide)
        thread_->post([this, c] { cancelOnSide(c); }, true);
}

void ServerCancel::cancelOnSide(const Call* c) {
#ifdef KAVELRPT_HAVE_LIBPQ
    // The same login may cancel its own sessions. A request the server gets while the session is
    // idle is ignored there.
    bool cancelled = false;
    if (askOnSide(c, "select pg_cancel_backend($1)", &cancelled))
        return;
#endif
#ifdef KAVELRPT_HAVE_ODBC
    // The driver manager checks the handle: one whose query is already gone is refused, not used.
    std::lock_guard lock(odbcMutex_);
    if (odbcStmt_ && running_.load(std::memory_order_acquire) == c)
        SQLCancel(static_cast<SQLHSTMT>(odbcStmt_));
#else
    (void)c;
#endif
}

void ServerCancel::giveUp(const Call* c) {
    std::lock_guard lock(mutex_);
    if (running_.load(std::memory_order_acquire) != c)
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
        [this, c] {
            bool waits = false;
            if (askOnSide(c.get(), "select wait_event_type = 'Lock' from pg_stat_activity where pid = $1",
                          &waits) &&
                running_.load(std::memory_order_acquire) == c.get())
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
        sideQuery(c, "select txid_status($1::bigint)", xid, Clock::now() + kSideQueryLimit, never);
    pq().PQfinish(c);
    return status.value_or(QByteArray());
#else
    (void)xid;
    return QByteArray();
#endif
}

std::shared_ptr<const ServerCancel::PgTarget> ServerCancel::target(const Call* c) {
    std::lock_guard lock(mutex_);
    if (running_.load(std::memory_order_acquire) != c)
        return nullptr;
    return pgTarget_;
}

// On the side thread: asks the side session `sql` about the running call's server process ($1);
// whether an answer came, and in `answer` whether it was true.
bool ServerCancel::askOnSide(const Call* c, const char* sql, bool* answer) {
#ifdef KAVELRPT_HAVE_LIBPQ
    const std::shared_ptr<const PgTarget> t = target(c);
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
    const std::optional<QByteArray> value =
        sideQuery(side, sql, QByteArray::number(t->pid), Clock::now() + kSideQueryLimit, stop);
    if (!value) {
        // Its state unknown: a new one for the next question.
        pq().PQfinish(side);
        side_ = nullptr;
        return false;
    }
    *answer = *value == "t";
    return true;
#else
    (void)c, (void)sql, (void)answer;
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
