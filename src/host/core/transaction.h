#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>

#include "host/core/statements.h"

namespace host {

// The program's database transaction object (sqlca). Settings are plain members, assigned before
// connect(); every statement reports through SQLCode (0 ok, 100 not found, -1 error), SQLNRows and
// SQLErrText. With AutoCommit off a server transaction is always open: commit() and rollback() end
// it and begin the next one.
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

    long SQLCode = 0;
    long SQLNRows = 0;
    QString SQLErrText;

    // Opens the connection; SQLCode tells the outcome. SQLErrText never holds the password.
    int connect();
    void disconnect();
    bool isConnected() const;

    // Embedded statements in their stored text, each ' ' taking the next value of `inputs`.
    // selectInto is a singleton select: 0 rows give SQLCode 100, more than one row an error.
    int selectInto(const QString& stored, const QVariantList& inputs, QVariantList& into);
    int execute(const QString& stored, const QVariantList& inputs = {});
    int commit();
    int rollback();

    ServerKind serverKind() const { return kind_; }
    QSqlDatabase database() const;
    QString translate(const QString& stored) const;

    // For the report engine: records a statement's outcome in the status fields.
    void setStatus(long code, long rows, const QString& errText);
    void setError(const QSqlError& error);

    // Statement-level atomicity as Oracle has it: on PostgreSQL a failed statement would otherwise
    // poison the whole open transaction. Wraps `run` in a savepoint where the server needs one.
    template <typename F>
    bool atomically(F&& run);

private:
    friend class Cursor;
    bool beginSavepoint();
    void endSavepoint(bool ok);
    void beginTransaction();
    bool ensureConnected();

    QString connectionName_;
    ServerKind kind_ = ServerKind::Oracle;
    bool connected_ = false;
};

template <typename F>
bool Transaction::atomically(F&& run) {
    const bool sp = beginSavepoint();
    const bool ok = run();
    if (sp)
        endSavepoint(ok);
    return ok;
}

// A declared cursor: open with its input values, fetch one row at a time, close.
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
    std::unique_ptr<QSqlQuery> query_;
};

// Values as numbers and texts, whatever type the driver returned.
double toNumber(const QVariant& v, bool* ok = nullptr);

}  // namespace host
