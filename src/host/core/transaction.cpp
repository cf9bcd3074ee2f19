#include "host/core/transaction.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <utility>

namespace host {

namespace {
QString statusText(const QSqlError& e) {
    QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("database error") : t;
}
}  // namespace

Transaction::Transaction()
    : connectionName_(QStringLiteral("sqlca-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

Transaction::~Transaction() {
    disconnect();
}

QSqlDatabase Transaction::database() const {
    return QSqlDatabase::database(connectionName_, false);
}

void Transaction::setStatus(long code, long rows, const QString& errText) {
    SQLCode = code;
    SQLNRows = rows;
    SQLErrText = errText;
    lastSqlError_ = QSqlError();
}

void Transaction::setError(const QSqlError& error) {
    setStatus(-1, 0, statusText(error));
    lastSqlError_ = error;
    // Undo the failed statement at once, while its query still exists: PostgreSQL refuses to free a
    // prepared statement in a failed transaction, so it must be usable again before the query goes.
    if (statementSavepoint_ && !sessionGone()) {
        statementSavepoint_ = false;
        execQuietly(QStringLiteral("ROLLBACK TO SAVEPOINT kavel_stmt"));
        execQuietly(QStringLiteral("RELEASE SAVEPOINT kavel_stmt"));
        lastSqlError_ = error;
    }
}

QString Transaction::translate(const QString& stored) const {
    return translateStatement(stored, kind_).sql;
}

int Transaction::connect() {
    disconnect();
    kind_ = serverKindForDbms(DBMS);
    const QString driver = qtDriverFor(kind_);
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        setStatus(-1, 0,
                  QStringLiteral("The database interface %1 is not available on this computer.").arg(driver));
        return SQLCode;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName_);
        switch (kind_) {
            case ServerKind::SQLite:
                // An embedded database must exist already: connecting never creates an empty one.
                if (Database.isEmpty() || !QFileInfo(Database).isFile()) {
                    setStatus(-1, 0, QStringLiteral("Database file not found: %1").arg(Database));
                    db = QSqlDatabase();
                    break;
                }
                db.setDatabaseName(Database);
                db.setConnectOptions(DBParm.isEmpty() ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000") : DBParm);
                break;
            case ServerKind::PostgreSQL: {
                const int colon = ServerName.lastIndexOf(u':');
                if (colon > 0) {
                    db.setHostName(ServerName.left(colon));
                    db.setPort(ServerName.mid(colon + 1).toInt());
                } else {
                    db.setHostName(ServerName);
                }
                db.setDatabaseName(Database);
                db.setUserName(LogId);
                db.setPassword(LogPass);
                db.setConnectOptions(DBParm);
                break;
            }
            case ServerKind::ODBC:
                // Database names a data source or holds a whole driver connection string
                // ("DRIVER={...};SERVER=...;..."); LogId and LogPass are added as UID and PWD.
                db.setDatabaseName(Database.isEmpty() ? ServerName : Database);
                db.setUserName(LogId);
                db.setPassword(LogPass);
                db.setConnectOptions(DBParm);
                break;
            case ServerKind::Oracle:
                db.setDatabaseName(ServerName.isEmpty() ? Database : ServerName);
                db.setUserName(LogId);
                db.setPassword(LogPass);
                db.setConnectOptions(DBParm);
                break;
        }
        if (!db.isValid()) {
            // already failed above
        } else if (!db.open()) {
            // The driver's and server's own words. The password is handed to the driver only and
            // is part of no text, so nothing needs to be masked out of this one.
            setStatus(-1, 0, statusText(db.lastError()));
            db = QSqlDatabase();
        } else if (kind_ == ServerKind::SQLite) {
            QSqlQuery pragma(db);
            pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        }
    }
    if (!QSqlDatabase::database(connectionName_, false).isOpen()) {
        QSqlDatabase::removeDatabase(connectionName_);
        return SQLCode;
    }
    connected_ = true;
    // Nothing is begun here: the first change begins the transaction.
    setStatus(0, 0, QString());
    return SQLCode;
}

void Transaction::disconnect() {
    if (!connected_)
        return;
    {
        QSqlDatabase db = database();
        if (db.isOpen()) {
            if (inTransaction_ && !lost_)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connected_ = false;
    lost_ = broken_ = false;
    if (inTransaction_) {
        inTransaction_ = false;
        ended(false);
    }
}

bool Transaction::isConnected() const {
    return connected_ && !lost_ && database().isOpen();
}

void Transaction::addListener(TransactionListener* l) {
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void Transaction::removeListener(TransactionListener* l) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void Transaction::ended(bool committed) {
    std::vector<TransactionListener*> told;
    told.swap(listeners_);
    for (TransactionListener* l : told)
        l->transactionEnded(committed);
}

bool Transaction::sessionGone() const {
    switch (kind_) {
        case ServerKind::SQLite:
            return false;  // an embedded database has no session to lose
        case ServerKind::PostgreSQL:
            // The driver reports the session's state as the client library knows it.
            return !database().isOpen() || lastSqlError_.type() == QSqlError::ConnectionError;
        case ServerKind::Oracle: {
            // End of file on the channel, not connected, lost contact, not logged on, session
            // killed.
            static const QStringList gone{QStringLiteral("3113"), QStringLiteral("3114"),
                                          QStringLiteral("3135"), QStringLiteral("1012"),
                                          QStringLiteral("28")};
            QString code = lastSqlError_.nativeErrorCode();
            code.remove(QStringLiteral("ORA-"));
            while (code.startsWith(u'0'))
                code.remove(0, 1);
            return !database().isOpen() || lastSqlError_.type() == QSqlError::ConnectionError ||
                   gone.contains(code);
        }
        case ServerKind::ODBC:
            break;
    }
    return !database().isOpen() || lastSqlError_.type() == QSqlError::ConnectionError;
}

void Transaction::noticeLoss() {
    lost_ = true;
    lostText_ =
        SQLErrText.isEmpty() ? QStringLiteral("The connection to the database was lost.") : SQLErrText;
    // The server has dropped whatever the session held: a save in flight or uncommitted changes
    // are gone, and that must be told at their end, not papered over by a new session.
    if (inTransaction_ || saving_)
        broken_ = true;
    if (inTransaction_) {
        inTransaction_ = false;
        ended(false);
    }
}

bool Transaction::reconnect() {
    {
        QSqlDatabase db = database();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connected_ = false;
    const QString lostText = lostText_;
    connect();
    if (SQLCode == 0) {
        lost_ = false;
        lostText_.clear();
        return true;
    }
    // Still the program's connection: the next action tries again.
    const QString why = SQLErrText;
    connected_ = true;
    lost_ = true;
    lostText_ = lostText;
    setStatus(-1, 0, lostText + QLatin1Char('\n') + why);
    return false;
}

bool Transaction::statementSavepoints() const {
    // Through ODBC the server behind the data source decides.
    return kind_ == ServerKind::PostgreSQL ||
           (kind_ == ServerKind::ODBC && database().driver()->dbmsType() == QSqlDriver::PostgreSQL);
}

bool Transaction::ready() {
    if (!connected_) {
        setStatus(-1, 0, QStringLiteral("Transaction not connected"));
        return false;
    }
    if (!lost_ && sessionGone()) {
        setStatus(-1, 0, QString());
        noticeLoss();
    }
    if (broken_) {
        setStatus(-1, 0, lostText_);
        return false;
    }
    return !lost_ || reconnect();
}

bool Transaction::execQuietly(const QString& sql) {
    QSqlQuery q(database());
    if (q.exec(sql))
        return true;
    lastSqlError_ = q.lastError();
    return false;
}

bool Transaction::run(Work work, const std::function<bool()>& body) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ready())
            return false;
        // Something uncommitted, or a save in flight, would go with a lost session.
        const bool pending = inTransaction_ || saving_;
        bool began = false;
        bool savepoint = false;
        if (work != Work::Read && !AutoCommit && !inTransaction_) {
            bool begun = false;
            {
                QSqlDatabase db = database();
                begun = db.transaction();
                if (!begun)
                    setError(db.lastError());
            }
            if (!begun) {
                if (!sessionGone())
                    return false;
                noticeLoss();
                if (pending || attempt > 0 || !reconnect())
                    return false;
                continue;
            }
            inTransaction_ = began = true;
        } else if (work != Work::ChangeOwnScope && inTransaction_ && statementSavepoints() && !AutoCommit) {
            savepoint = statementSavepoint_ = execQuietly(QStringLiteral("SAVEPOINT kavel_stmt"));
            if (!savepoint && sessionGone()) {
                // Uncommitted work is open, so this is lost work: no second try.
                setError(lastSqlError_);
                noticeLoss();
                return false;
            }
        }
        const bool ok = body();
        // setError() may have undone the statement already.
        savepoint = savepoint && statementSavepoint_;
        statementSavepoint_ = false;
        if (ok) {
            if (savepoint)
                execQuietly(QStringLiteral("RELEASE SAVEPOINT kavel_stmt"));
            return true;
        }
        if (!sessionGone()) {
            if (savepoint) {
                execQuietly(QStringLiteral("ROLLBACK TO SAVEPOINT kavel_stmt"));
                execQuietly(QStringLiteral("RELEASE SAVEPOINT kavel_stmt"));
            }
            if (began) {
                // The statement that began the transaction changed nothing: end it again, so a
                // failed change leaves no transaction open.
                database().rollback();
                inTransaction_ = false;
                ended(false);
            }
            return false;
        }
        // A transaction this statement began held nothing before it: only what was pending before
        // the statement is lost work.
        if (began)
            inTransaction_ = false;
        noticeLoss();
        if (pending || attempt > 0)
            return false;
        const QString text = SQLErrText;
        if (!reconnect())
            return false;
        setStatus(-1, 0, text);
    }
    return false;
}

namespace {
// Prepares `sql`, binds `inputs` in order and runs it; a failure is recorded in `trans`.
bool prepareAndRun(Transaction& trans, QSqlQuery& q, const QString& sql, const QVariantList& inputs) {
    if (!q.prepare(sql)) {
        trans.setError(q.lastError());
        return false;
    }
    for (const QVariant& v : inputs)
        q.addBindValue(v);
    if (!q.exec()) {
        trans.setError(q.lastError());
        return false;
    }
    return true;
}

// The values of the query's current row, one per selected column.
QVariantList rowValues(const QSqlQuery& q) {
    const int cols = q.record().count();
    QVariantList row;
    row.reserve(cols);
    for (int c = 0; c < cols; ++c)
        row << q.value(c);
    return row;
}
}  // namespace

int Transaction::selectInto(const QString& stored, const QVariantList& inputs, QVariantList& into) {
    const TranslatedStatement st = translateStatement(stored, kind_);
    run(Work::Read, [&] {
        QSqlQuery q(database());
        q.setForwardOnly(true);
        if (!prepareAndRun(*this, q, st.sql, inputs))
            return false;
        if (!q.next()) {
            if (q.lastError().isValid()) {
                setError(q.lastError());
                return false;
            }
            setStatus(100, 0, QString());
            return true;
        }
        QVariantList row = rowValues(q);
        if (q.next()) {
            setStatus(-1, 0, QStringLiteral("Select returned more than one row"));
            return false;
        }
        into = row;
        setStatus(0, 1, QString());
        return true;
    });
    return SQLCode;
}

namespace {
// A statement that only reads leaves the transaction as it is; anything else changes data.
bool changesData(const QString& sql) {
    const QString head =
        sql.trimmed().section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0, QString::SectionSkipEmpty);
    return head.compare(QLatin1String("select"), Qt::CaseInsensitive) != 0;
}
}  // namespace

int Transaction::execute(const QString& stored, const QVariantList& inputs) {
    const TranslatedStatement st = translateStatement(stored, kind_);
    run(changesData(st.sql) ? Work::Change : Work::Read, [&] {
        QSqlQuery q(database());
        if (!prepareAndRun(*this, q, st.sql, inputs))
            return false;
        setStatus(0, qMax(0, q.numRowsAffected()), QString());
        return true;
    });
    return SQLCode;
}

// What commit and rollback share: both need the connection, both clear a lost session's mark
// (commit failing for it), neither has anything to do without an open transaction, and both tell
// the listeners how it ended. `end` ends the open transaction on `db` and sets the status; false
// when it failed.
int Transaction::endTransaction(bool committing, const std::function<bool(QSqlDatabase&)>& end) {
    if (!connected_) {
        setStatus(-1, 0, QStringLiteral("Transaction not connected"));
        return -1;
    }
    if (std::exchange(broken_, false) && committing) {
        // The changes went with the lost session: nothing of them was committed.
        setStatus(-1, 0, lostText_);
        return -1;
    }
    if (!inTransaction_) {
        setStatus(0, 0, QString());
        return 0;
    }
    QSqlDatabase db = database();
    inTransaction_ = false;
    const bool ok = end(db);
    ended(committing && ok);
    return ok ? 0 : -1;
}

int Transaction::commit() {
    return endTransaction(true, [this](QSqlDatabase& db) {
        if (db.commit()) {
            setStatus(0, 0, QString());
            return true;
        }
        setError(db.lastError());
        if (sessionGone()) {
            noticeLoss();
        } else if (kind_ != ServerKind::PostgreSQL) {
            // A refused COMMIT (a deferred check) leaves SQLite's transaction open; PostgreSQL has
            // already rolled it back. Either way none of it stays.
            const QString text = SQLErrText;
            db.rollback();
            setStatus(-1, 0, text);
        }
        return false;
    });
}

int Transaction::rollback() {
    return endTransaction(false, [this](QSqlDatabase& db) {
        setStatus(0, 0, QString());
        if (db.rollback())
            return true;
        setError(db.lastError());
        if (!sessionGone())
            return false;
        // The server drops what a lost session held: rolled back all the same.
        noticeLoss();
        setStatus(0, 0, QString());
        return true;
    });
}

Result save(Transaction& trans, const std::function<bool()>& work) {
    struct InFlight {
        Transaction& t;
        explicit InFlight(Transaction& trans) : t(trans) { t.saving_ = true; }
        ~InFlight() { t.saving_ = false; }
    };
    Result result;
    {
        InFlight inFlight(trans);
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            trans.rollback();
            throw;
        }
        if (ok && trans.commit() == 0)
            return result;
        // rollback() also ends a save that a lost session broke; it clears the status text.
        result = Result::failure(trans.SQLErrText);
        trans.rollback();
    }
    return result;
}

Cursor::Cursor(Transaction& trans, const QString& stored) : trans_(trans), stored_(stored) {}

Cursor::~Cursor() = default;

int Cursor::open(const QVariantList& inputs) {
    rows_.clear();
    next_ = 0;
    open_ = false;
    const TranslatedStatement st = translateStatement(stored_, trans_.serverKind());
    const bool ok = trans_.run(Transaction::Work::Read, [&] {
        rows_.clear();
        QSqlQuery q(trans_.database());
        q.setForwardOnly(true);
        if (!prepareAndRun(trans_, q, st.sql, inputs))
            return false;
        while (q.next())
            rows_.push_back(rowValues(q));
        if (q.lastError().isValid()) {
            trans_.setError(q.lastError());
            return false;
        }
        return true;
    });
    if (!ok) {
        rows_.clear();
        return trans_.SQLCode;
    }
    open_ = true;
    trans_.setStatus(0, 0, QString());
    return 0;
}

int Cursor::fetch(QVariantList& into) {
    if (!open_) {
        trans_.setStatus(-1, 0, QStringLiteral("Cursor is not open"));
        return -1;
    }
    if (next_ >= rows_.size()) {
        trans_.setStatus(100, 0, QString());
        return 100;
    }
    into = rows_[next_++];
    trans_.setStatus(0, 1, QString());
    return 0;
}

int Cursor::fetch(QString& into) {
    QVariantList row;
    const int rc = fetch(row);
    if (rc == 0 && !row.isEmpty())
        into = row.front().isNull() ? QString() : row.front().toString();
    return rc;
}

int Cursor::close() {
    if (!open_) {
        trans_.setStatus(-1, 0, QStringLiteral("Cursor is not open"));
        return -1;
    }
    rows_.clear();
    next_ = 0;
    open_ = false;
    trans_.setStatus(0, 0, QString());
    return 0;
}

double toNumber(const QVariant& v, bool* ok) {
    bool good = false;
    double d = 0;
    if (!v.isNull()) {
        d = v.toDouble(&good);
        if (!good)
            d = v.toString().trimmed().toDouble(&good);
    }
    if (ok)
        *ok = good;
    return good ? d : 0.0;
}

}  // namespace host
