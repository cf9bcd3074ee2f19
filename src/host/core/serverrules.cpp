#include "host/core/serverrules.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QStringList>
#include <QUrl>

#ifdef KAVELRPT_HAVE_ODBC
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#endif

namespace host {

namespace {

#ifdef KAVELRPT_HAVE_ODBC
// The ODBC handle inside Qt's ODBC driver's or result's handle().
SQLHANDLE odbcHandle(const QVariant& v) {
    return driverHandle(v, "SQLHANDLE");
}
#endif

// The server an ODBC driver names (SQL_DBMS_NAME). Without the ODBC headers at build time, Qt's
// guess from the same name stands in.
QString odbcDbmsName(const QSqlDatabase& db) {
#ifdef KAVELRPT_HAVE_ODBC
    if (SQLHANDLE hdbc = odbcHandle(db.driver()->handle())) {
        SQLCHAR name[256] = {0};
        SQLSMALLINT length = 0;
        if (SQL_SUCCEEDED(SQLGetInfo(hdbc, SQL_DBMS_NAME, name, sizeof name, &length)))
            return QString::fromUtf8(reinterpret_cast<const char*>(name)).trimmed();
    }
#endif
    switch (db.driver()->dbmsType()) {
        case QSqlDriver::PostgreSQL:
            return QStringLiteral("PostgreSQL");
        case QSqlDriver::SQLite:
            return QStringLiteral("SQLite");
        case QSqlDriver::Oracle:
            return QStringLiteral("Oracle");
        default:
            break;
    }
    return QString();
}

ServerKind serverNamed(const QString& name) {
    if (name.startsWith(QLatin1String("postgres"), Qt::CaseInsensitive))
        return ServerKind::PostgreSQL;
    if (name.startsWith(QLatin1String("sqlite"), Qt::CaseInsensitive))
        return ServerKind::SQLite;
    if (name.startsWith(QLatin1String("oracle"), Qt::CaseInsensitive))
        return ServerKind::Oracle;
    return ServerKind::ODBC;
}

// An Oracle error number without its "ORA-" and leading zeros.
QString oracleCode(const QSqlError& e) {
    QString code = e.nativeErrorCode();
    code.remove(QStringLiteral("ORA-"));
    while (code.startsWith(u'0'))
        code.remove(0, 1);
    return code;
}

bool run(QSqlDatabase& db, const QString& sql, QString* error) {
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text().trimmed();
    return false;
}

QString joined(const QString& first, const QString& more) {
    if (more.trimmed().isEmpty())
        return first;
    return first.isEmpty() ? more : first + QLatin1Char(';') + more;
}

}  // namespace

void* driverHandle(const QVariant& v, const char* type) {
    if (!v.isValid() || (qstrcmp(v.typeName(), type) != 0 && qstrcmp(v.typeName(), "void*") != 0))
        return nullptr;
    return *static_cast<void* const*>(v.constData());
}

bool needsBraces(const QString& value) {
    static const QRegularExpression special(QStringLiteral("[;{}=]|^\\s|\\s$"));
    return special.match(value).hasMatch();
}

QString odbcBraced(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

ServerRules::ServerRules(ServerKind route) : route_(route), server_(route) {}

QString ServerRules::definitionKey() const {
    switch (server_) {
        case ServerKind::SQLite:
            return QStringLiteral("sqlite");
        case ServerKind::PostgreSQL:
            return QStringLiteral("postgresql");
        case ServerKind::ODBC:
            return QStringLiteral("odbc");
        case ServerKind::Oracle:
            break;
    }
    return QStringLiteral("oracle");
}

namespace {
// Whether an SQLite database file is in WAL journal mode: its header's read and write versions are 2.
bool inWalMode(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(20);
    return header.size() == 20 && header[18] == 2 && header[19] == 2;
}

// How an SQLite database file is opened. One this user may not write (a site's shared reference
// copy), or that DBParm opens read-only, is opened read-only, so reading never tries to write. A
// WAL database keeps its shared-memory index beside it: where that cannot be made (a read-only
// folder) SQLite reads the file only when told that it does not change under it (immutable).
struct SqliteOpening {
    QString name;
    QString options;
};
SqliteOpening sqliteOpening(const QString& file, const QString& dbParm) {
    const QFileInfo info(file);
    const bool readOnly = dbParm.contains(QLatin1String("QSQLITE_OPEN_READONLY")) || !info.isWritable();
    if (!readOnly)
        return {file, QString()};
    const bool indexUnusable = !QFileInfo(info.absolutePath()).isWritable() &&
                               !QFileInfo::exists(info.absoluteFilePath() + QStringLiteral("-shm"));
    if (!inWalMode(file) || !indexUnusable)
        return {file, QStringLiteral("QSQLITE_OPEN_READONLY")};
    return {QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded) +
                QStringLiteral("?immutable=1"),
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI")};
}
}  // namespace

Result ServerRules::configure(QSqlDatabase& db, const ConnectionSettings& s) const {
    switch (route_) {
        case ServerKind::SQLite:
            // An embedded database must exist already: connecting never creates an empty one.
            if (s.database.isEmpty() || !QFileInfo(s.database).isFile())
                return Result::failure(QStringLiteral("Database file not found: %1").arg(s.database));
            {
                const SqliteOpening opening = sqliteOpening(s.database, s.dbParm);
                db.setDatabaseName(opening.name);
                // The lock wait first, so that a site's own option in DBParm has the last word.
                db.setConnectOptions(joined(
                    joined(s.lockWait > 0 ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(s.lockWait * 1000)
                                          : QString(),
                           opening.options),
                    s.dbParm));
                break;
            }
        case ServerKind::PostgreSQL: {
            const int colon = s.serverName.lastIndexOf(u':');
            if (colon > 0) {
                db.setHostName(s.serverName.left(colon));
                db.setPort(s.serverName.mid(colon + 1).toInt());
            } else {
                db.setHostName(s.serverName);
            }
            db.setDatabaseName(s.database);
            db.setUserName(s.logId);
            db.setPassword(s.logPass);
            // A silent network ends the session within NetworkTimeout: the connect, unacknowledged
            // data (tcp_user_timeout) and an idle wait for the answer (keepalives, a third of it
            // before the first probe). First, so that a site's own option in DBParm has the last word.
            db.setConnectOptions(
                joined(s.networkTimeout > 0
                           ? QStringLiteral(
                                 "connect_timeout=%1;keepalives=1;keepalives_idle=%2;keepalives_interval=%3;"
                                 "keepalives_count=3;tcp_user_timeout=%4")
                                 .arg(s.networkTimeout)
                                 .arg(qMax(1, s.networkTimeout / 3))
                                 .arg(qMax(1, (s.networkTimeout - s.networkTimeout / 3) / 3))
                                 .arg(s.networkTimeout * 1000)
                           : QString(),
                       s.dbParm));
            break;
        }
        case ServerKind::ODBC: {
            // Database names a data source or holds a whole driver connection string
            // ("DRIVER={...};SERVER=...;..."). The login goes into the same string, braced, so a
            // password holding ; } or = reaches the driver as written (Qt would add it bare).
            QString target = s.database.isEmpty() ? s.serverName : s.database;
            // The user name is braced only when it needs it: PostgreSQL's driver keeps the braces
            // of a braced plain name as part of the name, and no login name needs them.
            if (!s.logId.isEmpty())
                target += QStringLiteral(";UID=") + (needsBraces(s.logId) ? odbcBraced(s.logId) : s.logId);
            if (!s.logPass.isEmpty())
                target += QStringLiteral(";PWD=") + odbcBraced(s.logPass);
            db.setDatabaseName(target);
            db.setConnectOptions(s.dbParm);
            break;
        }
        case ServerKind::Oracle:
            db.setDatabaseName(s.serverName.isEmpty() ? s.database : s.serverName);
            db.setUserName(s.logId);
            db.setPassword(s.logPass);
            db.setConnectOptions(s.dbParm);
            break;
    }
    return Result();
}

Result ServerRules::setUp(QSqlDatabase& db, const ConnectionSettings& s) {
    server_ = route_;
    dbmsName_.clear();
    queryTimeout_ = 0;
    if (route_ == ServerKind::ODBC) {
        dbmsName_ = odbcDbmsName(db);
        server_ = serverNamed(dbmsName_);
    }
    QString error;
    switch (server_) {
        case ServerKind::SQLite:
            return setUpSqlite(db, s.lockWait);
        case ServerKind::PostgreSQL:
            if (s.lockWait > 0 &&
                !run(db, QStringLiteral("SET lock_timeout = %1").arg(s.lockWait * 1000), &error))
                return Result::failure(error);
            break;
        case ServerKind::Oracle:
        case ServerKind::ODBC:
            // The session has no lock timeout of its own: through ODBC each statement gets the
            // query timeout instead. (Qt's Oracle driver offers neither; its server waits.)
            if (route_ == ServerKind::ODBC)
                queryTimeout_ = s.lockWait;
            break;
    }
    return Result();
}

Result ServerRules::setUpSqlite(QSqlDatabase& db, int lockWait) const {
    QString error;
    if (route_ == ServerKind::ODBC) {
        // The ODBC driver opens (and so creates) any file it is given: an empty new one is no
        // database of the program's, and is refused as the native driver refuses a missing file.
        QString file;
        bool empty = false;
        {
            QSqlQuery list(db);
            if (list.exec(QStringLiteral("PRAGMA database_list"))) {
                while (list.next()) {
                    if (list.value(1).toString() == QLatin1String("main"))
                        file = list.value(2).toString();
                }
            }
            QSqlQuery tables(db);
            empty = tables.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && tables.next() &&
                    tables.value(0).toInt() == 0;
        }
        if (empty) {
            // The file the driver has just made holds nothing (an SQLite database that holds
            // anything is never 0 bytes long), so taking it away again loses nothing.
            db.close();
            if (!file.isEmpty() && QFileInfo(file).size() == 0)
                QFile::remove(file);
            return Result::failure(QStringLiteral("Database file not found: %1").arg(file));
        }
        // SQLite's ODBC driver keeps a busy handler of its own (100 s unless the connection string
        // says otherwise) over the busy timeout and the query timeout: its "Timeout" key is the one
        // way to bound the wait, so the connection is opened once more with it.
        if (lockWait > 0 && !db.databaseName().contains(QLatin1String("Timeout="), Qt::CaseInsensitive)) {
            db.close();
            db.setDatabaseName(db.databaseName() + QStringLiteral(";Timeout=%1").arg(lockWait * 1000));
            if (!db.open())
                return Result::failure(db.lastError().text().trimmed());
        }
    }
    if (!run(db, QStringLiteral("PRAGMA foreign_keys = ON"), &error))
        return Result::failure(error);
    return Result();
}

void ServerRules::prepared(QSqlQuery& q) const {
#ifdef KAVELRPT_HAVE_ODBC
    if (queryTimeout_ <= 0)
        return;
    if (SQLHANDLE hstmt = odbcHandle(q.result() ? q.result()->handle() : QVariant()))
        SQLSetStmtAttr(hstmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(queryTimeout_)),
                       0);
#else
    Q_UNUSED(q);
#endif
}

bool ServerRules::odbcConnectionDead(const QSqlDatabase& db, bool& answered) const {
    answered = false;
#ifdef KAVELRPT_HAVE_ODBC
    if (SQLHANDLE hdbc = odbcHandle(db.driver()->handle())) {
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (SQL_SUCCEEDED(SQLGetConnectAttr(hdbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr))) {
            answered = true;
            return dead == SQL_CD_TRUE;
        }
    }
#else
    Q_UNUSED(db);
#endif
    return false;
}

bool ServerRules::sessionGone(const QSqlDatabase& db, const QSqlError& last) const {
    if (!db.isOpen())
        return true;
    if (server_ == ServerKind::SQLite)
        return false;  // an embedded database has no session to lose
    if (last.type() == QSqlError::ConnectionError)
        return true;
    if (route_ == ServerKind::ODBC) {
        // Qt passes on neither the SQLSTATE nor the driver's view of the connection, so the driver
        // is asked itself. One that cannot tell gets one probe statement after a failure: a session
        // that cannot even run that is gone.
        bool answered = false;
        const bool dead = odbcConnectionDead(db, answered);
        if (answered || !last.isValid())
            return dead;
        QSqlDatabase probe = db;
        return !run(
            probe,
            server_ == ServerKind::Oracle ? QStringLiteral("SELECT 1 FROM DUAL") : QStringLiteral("SELECT 1"),
            nullptr);
    }
    if (server_ == ServerKind::Oracle) {
        // End of file on the channel, not connected, lost contact, not logged on, session killed.
        static const QStringList gone{QStringLiteral("3113"), QStringLiteral("3114"), QStringLiteral("3135"),
                                      QStringLiteral("1012"), QStringLiteral("28")};
        return gone.contains(oracleCode(last));
    }
    return false;
}

bool ServerRules::lockWaitExpired(const QSqlError& e) const {
    if (!e.isValid())
        return false;
    const QString code = e.nativeErrorCode();
    const QString text = e.databaseText() + QLatin1Char(' ') + e.driverText();
    switch (server_) {
        case ServerKind::SQLite:
            // SQLITE_BUSY, SQLITE_LOCKED; through ODBC only the words are passed on.
            return code == QLatin1String("5") || code == QLatin1String("6") ||
                   text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive);
        case ServerKind::PostgreSQL:
            // lock_not_available: the lock timeout ran out (or NOWAIT found a lock).
            return code == QLatin1String("55P03") ||
                   text.contains(QLatin1String("lock timeout"), Qt::CaseInsensitive);
        case ServerKind::Oracle:
            // resource busy (NOWAIT / WAIT n ran out); through ODBC, the query timeout.
            return oracleCode(e) == QLatin1String("54") || oracleCode(e) == QLatin1String("30006") ||
                   text.contains(QLatin1String("ORA-00054")) || text.contains(QLatin1String("ORA-30006")) ||
                   (route_ == ServerKind::ODBC &&
                    text.contains(QLatin1String("timeout"), Qt::CaseInsensitive));
        case ServerKind::ODBC:
            // Only the query timeout bounds the wait; its expiry is the driver's "timeout expired".
            return text.contains(QLatin1String("timeout"), Qt::CaseInsensitive);
    }
    return false;
}

}  // namespace host
