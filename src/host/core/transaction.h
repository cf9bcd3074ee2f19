#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/core/connectionthread.h"
#include "host/core/result.h"
#include "host/core/servercancel.h"
#include "host/core/serverrules.h"
#include "host/core/statements.h"

namespace host {

// Told when the transaction it wrote into ends: committed, or rolled back (by ROLLBACK, a refused
// COMMIT, or a lost connection). The report engine keeps its rows' saved state pending until then.
class TransactionListener {
public:
    virtual void transactionEnded(bool committed) = 0;

protected:
    ~TransactionListener() = default;
};

// The program's database transaction object (sqlca). Settings are plain members, assigned before
// connect(); every statement reports through SQLCode (0 ok, 100 not found, -1 error), SQLNRows and
// SQLErrText.
//
// It behaves like the site's server: reads run outside any transaction, see everything committed
// before they began and leave nothing open. The first data-changing statement (an INSERT, UPDATE or
// DELETE, a report's update) begins a transaction that only commit() or rollback() ends; reads made
// meanwhile see its changes. With AutoCommit off nothing is committed without commit().
//
// A lost session (server restarted, session killed, network gone) is noticed. When nothing
// uncommitted went with it, the statement that found it (a save's first one too) reconnects once and
// runs again; otherwise that statement and every later one fail until commit() (which fails) or
// rollback() ends the lost work, and the next action after that reconnects.
//
// A wait for another session's lock lasts at most LockWait seconds (0: as long as the server
// waits); one that runs out fails its statement, and lockWaitExpired() then says so.
//
// The connection lives on a thread of its own (ConnectionThread): every call below hands its work
// to that thread and returns when it is done, the calling thread waiting through the installed
// CallWaiter (the windows' keeps painting, blocks input and offers Cancel after half a second). A
// cancelled call fails with kCancelled as its text; whatever it had begun is rolled back, and so
// is the transaction it ran in, whose later statements and commit() then fail until rollback().
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    QString DBMS;
    QString ServerName;
    QString Database;
    QString LogId;
    QString LogPass;
    QString DBParm;
    bool AutoCommit = false;
    int LockWait = 10;
    // Seconds of a silent network after which the session counts as lost (where the route can tell).
    int NetworkTimeout = 30;

    long SQLCode = 0;
    long SQLNRows = 0;
    QString SQLErrText;

    // A call's text after the user cancelled it.
    static const QString kCancelled;
    // commit()'s text when the session was lost at COMMIT and no new one could tell whether the
    // changes were saved.
    static const QString kCommitUnknown;

    // Opens the connection; SQLCode tells the outcome. SQLErrText is the driver's and server's own
    // text, which never holds the password (it is never put into any text).
    int connect();
    void disconnect();
    bool isConnected() const;
    // Closes the connection and ends its thread (a program ends only after it); a later call opens
    // nothing and runs on the calling thread.
    void end();

    // Embedded statements in their stored text, each ' ' taking the next value of `inputs`.
    // selectInto is a singleton select: 0 rows give SQLCode 100, more than one row an error.
    int selectInto(const QString& stored, const QVariantList& inputs, QVariantList& into);
    int execute(const QString& stored, const QVariantList& inputs = {});
    // End the transaction a change began; with none open there is nothing to do (SQLCode 0). A
    // refused COMMIT rolls back and fails (-1, the server's text in SQLErrText).
    int commit();
    int rollback();

    // Whether a change has begun a transaction that is not ended yet.
    bool inTransaction() const { return inTransaction_; }
    // Whether the session was found lost and is not re-made yet.
    bool sessionLost() const { return lost_ || broken_; }

    // What differs by server, chosen at connect (through ODBC: by the server behind the data source).
    const ServerRules& rules() const { return rules_; }
    // The connection: for the work of a call only, on the connection thread.
    QSqlDatabase database() const;
    // Runs `work` with the connection, on its thread, as one call.
    void withConnection(const std::function<void(QSqlDatabase&)>& work, const QString& what = QString());
    QString translate(const QString& stored) const;
    // Prepares `sql` on `q` with the per-statement settings of the server (the ODBC query timeout);
    // a failure (a cancelled call's too) is recorded in the status.
    bool prepare(QSqlQuery& q, const QString& sql);
    // Gives a prepared statement the server's per-statement settings (a cancel reaches it while
    // rules().exec runs it).
    void watch(QSqlQuery& q);

    // For the work of a call, on the connection thread: whether the user cancelled it, and how far
    // long work has come (shown while it runs).
    bool cancelRequested() const;
    void reportProgress(qint64 done, qint64 total = -1);

    // What the calls made while it lives wait for, in the clerk's words ("Reading the order…");
    // without one, reads say "Reading…" and changes "Saving…".
    class Doing {
    public:
        Doing(Transaction& trans, const QString& what);
        ~Doing();
        Doing(const Doing&) = delete;
        Doing& operator=(const Doing&) = delete;

    private:
        Transaction& trans_;
        QString previous_;
    };
    // Whether the last failure was a wait for another session's lock that ran out.
    bool lockWaitExpired() const { return rules_.lockWaitExpired(lastSqlError_); }

    // For the report engine: records a statement's outcome in the status fields.
    void setStatus(long code, long rows, const QString& errText);
    void setError(const QSqlError& error);

    // How a piece of work touches the database.
    enum class Work {
        Read,            // a query: no transaction is begun for it
        Change,          // a data-changing statement: begins the transaction
        ChangeOwnScope,  // a report's update: begins it too, and undoes its own work on failure
    };
    // Runs `body` (which issues its statements on database() and sets the status) as one
    // statement of the program. A change begins the transaction. Statement-level atomicity as the
    // site's server has it: on PostgreSQL a failed statement would otherwise poison the whole open
    // transaction, so inside one it runs in a savepoint. A lost session is noticed, and re-made
    // and `body` run once more when nothing uncommitted went with it (`body` must be rerunnable).
    // true when `body` succeeded.
    bool run(Work work, const std::function<bool()>& body);

    // The report engine's rows wait for the end of the transaction they wrote into.
    void addListener(TransactionListener* l);
    void removeListener(TransactionListener* l);

private:
    // What run() opened around one statement.
    struct StatementScope {
        bool began = false;      // the statement began the transaction
        bool savepoint = false;  // the statement runs in a savepoint of the open transaction
    };
    enum class Outcome { Done, Failed, Lost };

    // Hands `work` to the connection thread as one call and waits for it; the status it leaves and
    // the transaction ends it saw are passed on here.
    void hop(const QString& what, WorkRef work);
    std::shared_ptr<Call> nextCall(const QString& what);
    void tellEnds();
    bool runHere(Work work, const std::function<bool()>& body);
    // Runs an embedded statement with its values: a query prepared once per text and kept where
    // the server allows (ServerRules::keepsPreparedStatements), else prepared in `own`. The query
    // that ran, or nullptr (status set); a kept one is finish()ed by the caller once read.
    QSqlQuery* runEmbedded(const QString& sql, const QVariantList& inputs, std::optional<QSqlQuery>& own);
    int connectHere();
    void disconnectHere();
    int commitHere();
    bool commitOutcome(const QByteArray& xid);
    int rollbackHere();
    void abandonAfterCancel();

    // The steps of run().
    bool ready();
    Outcome openScope(Work work, StatementScope& scope);
    Outcome closeScope(bool ok, StatementScope& scope);
    bool retryAfterLoss(bool pending, int attempt);

    Result openConnection();
    bool reconnect();
    bool sessionGone() const;
    void noticeLoss();
    bool execQuietly(const QString& sql);
    void undoStatementSavepoint();
    void ended(bool committed);
    int endTransaction(bool committing, const std::function<bool(QSqlDatabase&)>& end);

    QString connectionName_;
    std::unique_ptr<ConnectionThread> thread_;
    ServerCancel cancel_;
    Call* running_ = nullptr;      // the call the connection thread runs now
    QString doing_;                // what the calls made now wait for (Doing)
    std::shared_ptr<Call> spare_;  // the last call's object, to serve the next one
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> kept_;  // runEmbedded's, on the thread
    quint64 hopsDone_ = 0;  // calls over, counted by the calling thread
    std::mutex endsMutex_;
    std::vector<bool> ends_;  // transaction ends seen on the connection thread, told after the call
    std::atomic<bool> endsPending_{false};
    ServerRules rules_;
    bool connected_ = false;           // connect() succeeded and no disconnect() since
    bool inTransaction_ = false;       // a change began a transaction not ended yet
    bool lost_ = false;                // the session is gone; the next action re-makes it
    bool broken_ = false;              // uncommitted work went with a lost session
    bool abandoned_ = false;           // a cancel rolled back the open transaction
    bool commitInDoubt_ = false;       // the last COMMIT's outcome could not be found out
    bool statementSavepoint_ = false;  // run() wrapped the running statement in a savepoint
    QString lostText_;                 // the server's words when the session was lost
    QSqlError lastSqlError_;
    std::vector<TransactionListener*> listeners_;
};

// The one way a window saves: runs `work` (the window's statements and its reports' update,
// returning false at the first failure, the transaction's status then saying why) as one unit, then
// COMMIT. On a failure, a refused COMMIT or an exception everything the save began is rolled back
// (the exception then goes on to the handler's guard). The reports' row states and original values
// change only once the COMMIT succeeded, so after a failure the rows still hold the clerk's changes,
// marked as changed, and the next save writes them again. A lost session fails the save once it has
// written (the next action reconnects); one its first statement finds is re-made and the save runs.
// Returns what the save came to: done (committed), or not, with the server's words for why (and
// Result::Cause::RecordInUse when a lock wait ran out).
Result save(Transaction& trans, const std::function<bool()>& work);

// A declared cursor: open with its input values, fetch one row at a time, close. Its rows are read
// whole when it opens, so the server holds nothing for it while the program fetches.
class Cursor {
public:
    Cursor(Transaction& trans, const QString& stored);
    ~Cursor();
    int open(const QVariantList& inputs = {});
    // Fetches the next row into `into` (one value per selected column). SQLCode 0 and SQLNRows 1
    // for a row; SQLCode 100 and SQLNRows 0 past the last row.
    int fetch(QVariantList& into);
    int fetch(QString& into);
    int close();

private:
    Transaction& trans_;
    QString stored_;
    bool open_ = false;
    std::vector<QVariantList> rows_;
    size_t next_ = 0;
};

// Values as numbers and texts, whatever type the driver returned.
double toNumber(const QVariant& v, bool* ok = nullptr);

}  // namespace host
