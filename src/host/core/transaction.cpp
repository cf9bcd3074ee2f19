#include "host/core/transaction.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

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
}

void Transaction::setError(const QSqlError& error) {
    setStatus(-1, 0, statusText(error));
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
            QString text = statusText(db.lastError());
            if (!LogPass.isEmpty())
                text.replace(LogPass, QStringLiteral("********"));
            setStatus(-1, 0, text);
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
    if (!AutoCommit)
        beginTransaction();
    setStatus(0, 0, QString());
    return SQLCode;
}

void Transaction::disconnect() {
    if (!connected_)
        return;
    {
        QSqlDatabase db = database();
        if (db.isOpen()) {
            if (!AutoCommit)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName_);
    connected_ = false;
}

bool Transaction::isConnected() const {
    return connected_ && database().isOpen();
}

void Transaction::beginTransaction() {
    QSqlDatabase db = database();
    if (!db.transaction())
        setError(db.lastError());
}

bool Transaction::ensureConnected() {
    if (isConnected())
        return true;
    setStatus(-1, 0, QStringLiteral("Transaction not connected"));
    return false;
}

bool Transaction::beginSavepoint() {
    // Through ODBC the server behind the data source decides.
    const bool postgres =
        kind_ == ServerKind::PostgreSQL ||
        (kind_ == ServerKind::ODBC && database().driver()->dbmsType() == QSqlDriver::PostgreSQL);
    if (!postgres || AutoCommit)
        return false;
    QSqlQuery q(database());
    return q.exec(QStringLiteral("SAVEPOINT kavel_stmt"));
}

void Transaction::endSavepoint(bool ok) {
    QSqlQuery q(database());
    q.exec(ok ? QStringLiteral("RELEASE SAVEPOINT kavel_stmt")
              : QStringLiteral("ROLLBACK TO SAVEPOINT kavel_stmt"));
}

int Transaction::selectInto(const QString& stored, const QVariantList& inputs, QVariantList& into) {
    if (!ensureConnected())
        return SQLCode;
    const TranslatedStatement st = translateStatement(stored, kind_);
    atomically([&] {
        QSqlQuery q(database());
        q.setForwardOnly(true);
        if (!q.prepare(st.sql)) {
            setError(q.lastError());
            return false;
        }
        for (const QVariant& v : inputs)
            q.addBindValue(v);
        if (!q.exec()) {
            setError(q.lastError());
            return false;
        }
        if (!q.next()) {
            if (q.lastError().isValid()) {
                setError(q.lastError());
                return false;
            }
            setStatus(100, 0, QString());
            return true;
        }
        QVariantList row;
        const int cols = q.record().count();
        for (int c = 0; c < cols; ++c)
            row << q.value(c);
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

int Transaction::execute(const QString& stored, const QVariantList& inputs) {
    if (!ensureConnected())
        return SQLCode;
    const TranslatedStatement st = translateStatement(stored, kind_);
    atomically([&] {
        QSqlQuery q(database());
        if (!q.prepare(st.sql)) {
            setError(q.lastError());
            return false;
        }
        for (const QVariant& v : inputs)
            q.addBindValue(v);
        if (!q.exec()) {
            setError(q.lastError());
            return false;
        }
        setStatus(0, qMax(0, q.numRowsAffected()), QString());
        return true;
    });
    return SQLCode;
}

int Transaction::commit() {
    if (!ensureConnected())
        return SQLCode;
    QSqlDatabase db = database();
    if (AutoCommit) {
        setStatus(0, 0, QString());
        return SQLCode;
    }
    if (!db.commit()) {
        setError(db.lastError());
        db.rollback();
        beginTransaction();
        return -1;
    }
    setStatus(0, 0, QString());
    beginTransaction();
    return SQLCode;
}

int Transaction::rollback() {
    if (!ensureConnected())
        return SQLCode;
    QSqlDatabase db = database();
    if (AutoCommit) {
        setStatus(0, 0, QString());
        return SQLCode;
    }
    if (!db.rollback()) {
        setError(db.lastError());
        beginTransaction();
        return -1;
    }
    setStatus(0, 0, QString());
    beginTransaction();
    return SQLCode;
}

Cursor::Cursor(Transaction& trans, const QString& stored) : trans_(trans), stored_(stored) {}

Cursor::~Cursor() = default;

int Cursor::open(const QVariantList& inputs) {
    if (!trans_.ensureConnected())
        return trans_.SQLCode;
    const TranslatedStatement st = translateStatement(stored_, trans_.kind_);
    auto q = std::make_unique<QSqlQuery>(trans_.database());
    // PostgreSQL streams a forward-only result row by row and loses it when the connection runs
    // another statement; a cursor's rows are therefore taken whole there.
    q->setForwardOnly(trans_.kind_ != ServerKind::PostgreSQL);
    const bool ok = trans_.atomically([&] {
        if (!q->prepare(st.sql)) {
            trans_.setError(q->lastError());
            return false;
        }
        for (const QVariant& v : inputs)
            q->addBindValue(v);
        if (!q->exec()) {
            trans_.setError(q->lastError());
            return false;
        }
        return true;
    });
    if (!ok)
        return trans_.SQLCode;
    query_ = std::move(q);
    trans_.setStatus(0, 0, QString());
    return 0;
}

int Cursor::fetch(QVariantList& into) {
    if (!query_) {
        trans_.setStatus(-1, 0, QStringLiteral("Cursor is not open"));
        return -1;
    }
    if (!query_->next()) {
        if (query_->lastError().isValid()) {
            trans_.setError(query_->lastError());
            return -1;
        }
        trans_.setStatus(100, 0, QString());
        return 100;
    }
    QVariantList row;
    const int cols = query_->record().count();
    for (int c = 0; c < cols; ++c)
        row << query_->value(c);
    into = row;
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
    if (!query_) {
        trans_.setStatus(-1, 0, QStringLiteral("Cursor is not open"));
        return -1;
    }
    query_->finish();
    query_.reset();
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
