#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "host/core/result.h"
#include "host/core/statements.h"

class QSqlQuery;

namespace host {

// What a connection needs to open: the connection settings of the transaction object.
struct ConnectionSettings {
    QString serverName, database, logId, logPass, dbParm;
    int lockWait = 10;        // seconds another session's lock is waited for; 0: as long as the server waits
    int networkTimeout = 30;  // seconds of a silent network after which the session counts as lost
};

// Everything that differs between the database servers, in one place, the way
// QSqlDriver::hasFeature answers what a driver can do: the Qt driver and its connection options,
// the statement spelling, savepoints, how a lost session and an expired lock wait show, the set-up
// of a new session. The connection chooses it once: by the DBMS setting, then, through ODBC, by the
// server the driver itself names behind the data source (Qt's own guess names only a few).
//
// Cancelling a running statement from another thread is ServerCancel's (servercancel.h): it keeps
// the driver handles a cancel needs, which must be safe to use from the waiting thread.

// Told of each statement an ODBC driver runs, for just the time it runs: a statement handle is
// only safe to cancel while its query is sure to live, that is while its exec has not returned.
class StatementWatch {
public:
    virtual void statementStarts(void* hstmt) = 0;  // SQLHSTMT
    // Whether a cancel went to the statement meanwhile.
    virtual bool statementEnds() = 0;

protected:
    ~StatementWatch() = default;
};

class ServerRules {
public:
    explicit ServerRules(ServerKind route = ServerKind::Oracle);

    // How the program reaches the server: the Qt driver's kind (SQLite, PostgreSQL, Oracle, ODBC).
    ServerKind route() const { return route_; }
    // The server behind the route: SQLite, PostgreSQL or Oracle; ODBC for another server an ODBC
    // driver names (generic rules: no savepoints, no session set-up).
    ServerKind server() const { return server_; }
    // The server's name as the ODBC driver gives it (empty for a native driver).
    const QString& dbmsName() const { return dbmsName_; }

    QString qtDriver() const { return qtDriverFor(route_); }
    // The key of a report definition's query written for this server ("queries" in the file).
    QString definitionKey() const;
    TranslatedStatement translate(const QString& stored) const { return translateStatement(stored, server_); }

    // Hands the settings to a new, not yet open connection; a failure (SQLite: no such file) says why.
    Result configure(QSqlDatabase& db, const ConnectionSettings& s) const;
    // Once open: learns the server behind an ODBC driver, then sets the session up as the program
    // needs it (SQLite: foreign keys on, the busy timeout; PostgreSQL: the lock timeout). A failure
    // says why; the connection is then not used. (SQLite's ODBC driver takes its busy timeout only
    // from the connection string: the connection is then opened once more.)
    Result setUp(QSqlDatabase& db, const ConnectionSettings& s);
    // Per prepared statement: through ODBC the query timeout bounds a lock wait the server itself
    // does not bound.
    void prepared(QSqlQuery& q) const;
    // Binds `values` to the prepared `q` in order and runs it. Through ODBC the values are bound on
    // the driver's own statement handle, text with its exact length: Qt's ODBC plugin counts the
    // terminating 0 of a string into its length, which a driver that takes the length as given
    // passes on to the server, so no key would ever match.
    // On failure `error` holds why (the statement's error, or the driver's refusal of a value).
    bool exec(QSqlQuery& q, const QVariantList& values, QSqlError& error) const;
    // Who is told of the statements exec() runs through ODBC (nobody by default).
    void setStatementWatch(StatementWatch* w) { watch_ = w; }

    // Asked of the open session at connect (and so by --check): a bound text arrives as sent, and
    // keys compare exactly ('A' differs from 'a' and from 'A '). A failure names what to change.
    Result checkBoundText(QSqlDatabase& db) const;
    Result checkExactKeys(QSqlDatabase& db) const;

    // A failed statement poisons the whole open transaction unless it ran in a savepoint
    // (PostgreSQL).
    bool savepointPerStatement() const { return server_ == ServerKind::PostgreSQL; }
    // Whether an update can undo its own part through a savepoint, and whether a savepoint is
    // released (Oracle has no RELEASE: a savepoint lapses at the next COMMIT). Through ODBC, only
    // the servers known to have them (MySQL, MariaDB).
    bool hasSavepoints() const { return server_ != ServerKind::ODBC || family_ == Family::MySql; }
    bool releasesSavepoints() const { return server_ != ServerKind::Oracle; }
    // The statements of the savepoint `name`: to set it, to undo to it and to release it (the last
    // empty where the server has no RELEASE).
    QString setSavepoint(const QString& name) const { return QStringLiteral("SAVEPOINT ") + name; }
    QString undoToSavepoint(const QString& name) const {
        return QStringLiteral("ROLLBACK TO SAVEPOINT ") + name;
    }
    QString releaseSavepoint(const QString& name) const {
        return releasesSavepoints() ? QStringLiteral("RELEASE SAVEPOINT ") + name : QString();
    }
    // Many rows' UPDATEs of one shape go as one statement over arrays of their values (native
    // PostgreSQL: the array parameters are its own).
    bool batchesUpdates() const { return route_ == ServerKind::PostgreSQL; }
    // An embedded statement is prepared once and kept for its next runs (native SQLite: preparing
    // costs more than running a one-row select, a kept statement holds nothing between runs once
    // reset, and one the schema changed under is prepared again by SQLite itself). A server keeps a
    // prepared statement's plan on its side, which a change of the tables can break: there each run
    // prepares afresh.
    bool keepsPreparedStatements() const { return route_ == ServerKind::SQLite; }
    // A refused COMMIT has already ended the transaction (PostgreSQL); elsewhere it stays open.
    bool refusedCommitEnds() const { return server_ == ServerKind::PostgreSQL; }
    // How a running statement is stopped from another thread: through a side session to the server
    // (native PostgreSQL), by interrupting the database in the process (native SQLite), by the ODBC
    // driver's SQLCancel on the statement, through a side ODBC session of the same login that asks
    // the server to stop the session's statement (MySQL, MariaDB: their drivers' SQLCancel, when
    // it comes while the statement is between two of the driver's steps, closes the statement
    // under the thread that runs it), or not at all (SQLite's ODBC driver frees the statement
    // under the running step: there a cancel only stops the call before its next statement).
    enum class CancelWay { SideSession, Interrupt, OdbcStatement, OdbcSideSession, None };
    CancelWay cancelWay() const;
    // OdbcSideSession: what the session asks for its own id, and the statement that stops the
    // statement session `id` runs (and nothing when it runs none).
    QString sessionIdQuery() const { return QStringLiteral("SELECT CONNECTION_ID()"); }
    QString stopStatementOf(qint64 id) const { return QStringLiteral("KILL QUERY %1").arg(id); }
    // A transaction has an id that a new session can ask the outcome of, should COMMIT's answer be
    // lost (native PostgreSQL: txid_current() and txid_status()).
    bool hasTransactionIds() const { return route_ == ServerKind::PostgreSQL; }
    // The questions of a side session (CancelWay::SideSession), each of one text parameter ($1): the
    // open transaction's id (asked of the session itself), stop the statement session $1 runs,
    // whether session $1 waits for another's lock, and what became of transaction $1 ("committed",
    // "aborted", "in progress").
    struct SideQuestions {
        QString transactionId;
        QByteArray stop, waitsForLock, transactionOutcome;
    };
    SideQuestions sideQuestions() const;
    // The database is a file the program opens itself (SQLite): no server, no login, no roles; who
    // may write is the file's permissions. Database then names the file.
    bool isEmbedded() const { return route_ == ServerKind::SQLite; }
    // The statements that ask the server its name and version, tried in turn (through ODBC the server
    // behind the data source answers in its own dialect).
    QStringList versionQueries() const;
    // Where the settings point for this route, for the site check: the file, the server and
    // database, the data source or the service, with the login (never a password).
    QString describeTarget(const QString& database, const QString& serverName, const QString& logId) const;

    // Whether the session is gone (server restarted, session ended, network down), judged after
    // `last` failed on `db`.
    bool sessionGone(const QSqlDatabase& db, const QSqlError& last) const;
    // Whether `e` is a wait for another session's lock that ran out.
    bool lockWaitExpired(const QSqlError& e) const;

private:
    // A server reached through ODBC whose rules the program knows beyond the generic ones.
    enum class Family { Other, MySql };

    Result setUpSqlite(QSqlDatabase& db, int lockWait) const;
    Result setUpMySql(QSqlDatabase& db, int lockWait);
    // What a statement without a table selects from (Oracle: DUAL).
    QString selectTail() const;
    bool odbcConnectionDead(const QSqlDatabase& db, bool& answered) const;

    ServerKind route_;
    ServerKind server_;
    QString dbmsName_;
    Family family_ = Family::Other;
    int queryTimeout_ = 0;  // seconds; ODBC to a server whose session cannot bound lock waits
    // The driver refused the query timeout: the program's own timer cancels the statement.
    mutable bool ownTimer_ = false;
    StatementWatch* watch_ = nullptr;
};

// The handle inside a Qt driver's or result's handle(): a QVariant holding a pointer whose type Qt
// names as given ("pg_conn*", "sqlite3*", "SQLHANDLE") or, for a typedef, "void*"; nullptr for any
// other.
void* driverHandle(const QVariant& v, const char* type);

// An ODBC connection string value, braced so that any character (; = { }) is taken as written, and
// whether a value needs that.
QString odbcBraced(const QString& value);
bool needsBraces(const QString& value);

}  // namespace host
