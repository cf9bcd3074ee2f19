#include "host/core/serverrules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "host/core/log.h"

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

#ifdef KAVELRPT_HAVE_ODBC
// Values bound on an ODBC statement handle by the program itself, the same C and SQL types Qt's
// plugin uses except for text, which goes with its exact length. The buffers stay here until the
// statement has run.
class OdbcParams {
public:
    explicit OdbcParams(qsizetype count) {
        buffers_.resize(size_t(count));
        indicators_.resize(size_t(count), 0);
    }

    // false with the driver's words in `why` when it refuses a value.
    bool bind(SQLHSTMT hstmt, const QVariantList& values, QString& why) {
        SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (!bindOne(hstmt, SQLUSMALLINT(i + 1), values.at(i), size_t(i))) {
                why = diagnostics(hstmt);
                return false;
            }
        }
        return true;
    }

private:
    template <typename T>
    void* store(size_t i, const T& value) {
        buffers_[i].resize(sizeof(T));
        memcpy(buffers_[i].data(), &value, sizeof(T));
        return buffers_[i].data();
    }

    // Null as Qt's drivers take it: a null text, bytes or date too, not only an empty variant.
    static bool isNullValue(const QVariant& v) {
        if (v.isNull())
            return true;
        switch (v.typeId()) {
            case QMetaType::QString:
                return static_cast<const QString*>(v.constData())->isNull();
            case QMetaType::QByteArray:
                return static_cast<const QByteArray*>(v.constData())->isNull();
            case QMetaType::QDate:
                return static_cast<const QDate*>(v.constData())->isNull();
            case QMetaType::QDateTime:
                return static_cast<const QDateTime*>(v.constData())->isNull();
            case QMetaType::QTime:
                return static_cast<const QTime*>(v.constData())->isNull();
            default:
                break;
        }
        return false;
    }

    bool bindOne(SQLHSTMT hstmt, SQLUSMALLINT n, const QVariant& v, size_t i) {
        SQLLEN* ind = &indicators_[i];
        const bool null = isNullValue(v);
        *ind = null ? SQL_NULL_DATA : 0;
        auto bindAs = [&](SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits,
                          void* data, SQLLEN length) {
            return SQL_SUCCEEDED(
                SQLBindParameter(hstmt, n, SQL_PARAM_INPUT, cType, sqlType, size, digits, data, length, ind));
        };
        switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::UShort:
                return bindAs(SQL_C_SLONG, SQL_INTEGER, 0, 0, store(i, SQLINTEGER(v.toInt())), 0);
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                return bindAs(SQL_C_SBIGINT, SQL_BIGINT, 0, 0, store(i, SQLBIGINT(v.toLongLong())), 0);
            case QMetaType::Double:
            case QMetaType::Float:
                return bindAs(SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, store(i, SQLDOUBLE(v.toDouble())), 0);
            case QMetaType::Bool:
                return bindAs(SQL_C_BIT, SQL_BIT, 0, 0, store(i, SQLCHAR(v.toBool() ? 1 : 0)), 0);
            case QMetaType::QDate: {
                const QDate d = v.toDate();
                DATE_STRUCT ds{SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day())};
                return bindAs(SQL_C_DATE, SQL_DATE, 0, 0, store(i, ds), 0);
            }
            case QMetaType::QDateTime: {
                const QDateTime dt = v.toDateTime();
                TIMESTAMP_STRUCT ts{SQLSMALLINT(dt.date().year()),
                                    SQLUSMALLINT(dt.date().month()),
                                    SQLUSMALLINT(dt.date().day()),
                                    SQLUSMALLINT(dt.time().hour()),
                                    SQLUSMALLINT(dt.time().minute()),
                                    SQLUSMALLINT(dt.time().second()),
                                    0};
                return bindAs(SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, store(i, ts), 0);
            }
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                buffers_[i].assign(b.constBegin(), b.constEnd());
                if (!null)
                    *ind = SQLLEN(b.size());
                return bindAs(SQL_C_BINARY, SQL_LONGVARBINARY, SQLULEN(qMax<qsizetype>(b.size(), 1)), 0,
                              buffers_[i].data(), SQLLEN(b.size()));
            }
            default:
                break;
        }
        // Text, and whatever else as its text: wide characters, the length exactly the text's.
        const QString text = v.toString();
        qsizetype units = 0;
        if constexpr (sizeof(SQLWCHAR) == sizeof(char16_t)) {
            units = text.size();
            buffers_[i].resize(size_t(units + 1) * sizeof(SQLWCHAR));
            memcpy(buffers_[i].data(), text.utf16(), size_t(units) * sizeof(SQLWCHAR));
        } else {
            const QList<uint> ucs4 = text.toUcs4();
            units = ucs4.size();
            buffers_[i].resize(size_t(units + 1) * sizeof(SQLWCHAR));
            auto* out = reinterpret_cast<SQLWCHAR*>(buffers_[i].data());
            for (qsizetype c = 0; c < units; ++c)
                out[c] = SQLWCHAR(ucs4.at(c));
        }
        const SQLLEN bytes = SQLLEN(units) * SQLLEN(sizeof(SQLWCHAR));
        if (!null)
            *ind = bytes;
        return bindAs(SQL_C_WCHAR, units > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                      SQLULEN(qMax<qsizetype>(units, 1)), 0, buffers_[i].data(), bytes);
    }

    // Asked in UTF-16, the one form that is the same on Windows (where the build's UNICODE makes
    // SQLGetDiagRec the wide call) and under unixODBC.
    static QString diagnostics(SQLHSTMT hstmt) {
        SQLWCHAR state[6] = {0}, text[512] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
        if (SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, hstmt, 1, state, &native, text,
                                         SQLSMALLINT(std::size(text)), &length)))
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(text)).trimmed();
        return QStringLiteral("the driver refused a bound value");
    }

    std::vector<std::vector<char>> buffers_;
    std::vector<SQLLEN> indicators_;
};
#endif

#ifdef KAVELRPT_HAVE_ODBC
// The query timeout of a driver that has none: a thread of its own cancels the running statement
// (SQLCancel, which ODBC allows from another thread) once `seconds` have passed. std::thread
// rather than a QTimer: the connection thread is blocked in the statement and runs no event loop.
class StatementTimer {
public:
    StatementTimer(SQLHSTMT hstmt, int seconds) {
        if (seconds <= 0)
            return;
        thread_ = std::thread([this, hstmt, seconds] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopped_; })) {
                fired_ = true;
                SQLCancel(hstmt);
            }
        });
    }
    ~StatementTimer() { stop(); }
    // Ends the timer once the statement has returned; whether it cancelled the statement.
    bool stop() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopped_ = true;
            }
            done_.notify_all();
            thread_.join();
        }
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool stopped_ = false;
    bool fired_ = false;
    std::thread thread_;
};
#endif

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
                return Result::failure(
                    QStringLiteral("Database file not found: %1").arg(QDir::toNativeSeparators(s.database)));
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
    ownTimer_ = false;
    if (route_ == ServerKind::ODBC) {
        dbmsName_ = odbcDbmsName(db);
        server_ = serverNamed(dbmsName_);
    }
    family_ = Family::Other;
    if (server_ == ServerKind::ODBC && (dbmsName_.startsWith(QLatin1String("mysql"), Qt::CaseInsensitive) ||
                                        dbmsName_.startsWith(QLatin1String("mariadb"), Qt::CaseInsensitive)))
        family_ = Family::MySql;
    QString error;
    Result r;
    switch (server_) {
        case ServerKind::SQLite:
            r = setUpSqlite(db, s.lockWait);
            break;
        case ServerKind::PostgreSQL:
            if (s.lockWait > 0 &&
                !run(db, QStringLiteral("SET lock_timeout = %1").arg(s.lockWait * 1000), &error))
                r = Result::failure(error);
            break;
        case ServerKind::Oracle:
        case ServerKind::ODBC:
            if (family_ == Family::MySql) {
                r = setUpMySql(db, s.lockWait);
                break;
            }
            // The session has no lock timeout of its own: through ODBC each statement gets the
            // query timeout instead. (Qt's Oracle driver offers neither; its server waits.)
            if (route_ == ServerKind::ODBC)
                queryTimeout_ = s.lockWait;
            break;
    }
    if (r)
        r = checkBoundText(db);
    if (r)
        r = checkExactKeys(db);
    return r;
}

// MySQL and MariaDB: an UPDATE counts the rows it found, not only those it changed (the driver's
// "found rows" option, which needs a new connection); literals and bound values compare by the
// database's collation, as its columns do; LockWait bounds each statement.
Result ServerRules::setUpMySql(QSqlDatabase& db, int lockWait) {
    static const QRegularExpression optionKey(QStringLiteral("(^|;)\\s*OPTION\\s*=\\s*(\\d+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    constexpr qulonglong foundRows = 2;
    QString target = db.databaseName();
    const QRegularExpressionMatch m = optionKey.match(target);
    const qulonglong options = m.hasMatch() ? m.captured(2).toULongLong() : 0;
    if (!(options & foundRows)) {
        if (m.hasMatch())
            target.replace(m.capturedStart(2), m.capturedLength(2), QString::number(options | foundRows));
        else
            target += QStringLiteral(";OPTION=%1").arg(foundRows);
        db.close();
        db.setDatabaseName(target);
        if (!db.open())
            return Result::failure(db.lastError().text().trimmed());
    }
    QString error;
    if (!run(db, QStringLiteral("SET collation_connection = @@collation_database"), &error))
        return Result::failure(error);
    // Its driver refuses a query timeout: the program's own timer bounds the wait (see exec).
    queryTimeout_ = lockWait;
    return Result();
}

QString ServerRules::selectTail() const {
    return server_ == ServerKind::Oracle ? QStringLiteral(" FROM DUAL") : QString();
}

namespace {
// The first row of `sql` run with `values`, or why not.
Result firstRow(const ServerRules& rules, QSqlDatabase& db, const QString& sql, const QVariantList& values,
                QVariantList& row) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QSqlError error;
    if (!q.prepare(sql))
        return Result::failure(q.lastError().text().trimmed());
    if (!rules.exec(q, values, error))
        return Result::failure(error.text().trimmed());
    if (!q.next())
        return Result::failure(QStringLiteral("no row"));
    for (int c = 0; c < q.record().count(); ++c)
        row << q.value(c);
    return Result();
}
}  // namespace

Result ServerRules::checkBoundText(QSqlDatabase& db) const {
    QVariantList row;
    const Result r =
        firstRow(*this, db, QStringLiteral("SELECT CASE WHEN ? = 'kv1' THEN 1 ELSE 0 END") + selectTail(),
                 {QStringLiteral("kv1")}, row);
    if (!r)
        return Result::failure(
            QStringLiteral("Checking that bound text reaches the server as sent failed: %1").arg(r.error()));
    if (row.value(0).toInt() != 1)
        return Result::failure(QStringLiteral(
            "The database driver does not pass text to the server as sent (a bound 'kv1' is not equal to "
            "'kv1' there), so no key would be found; use another driver or version of it."));
    return Result();
}

Result ServerRules::checkExactKeys(QSqlDatabase& db) const {
    // Literals, which compare by the session's collation (on MySQL and MariaDB made the database's)
    // as the key columns do; a bound value there has the client's own. Oracle compares two literals
    // blank-padded, as CHAR: there they are made what its key columns hold, VARCHAR2.
    const QString text =
        server_ == ServerKind::Oracle ? QStringLiteral("CAST('%1' AS VARCHAR2(2))") : QStringLiteral("'%1'");
    const QString upperA = text.arg(QLatin1String("A"));
    QVariantList row;
    const Result r =
        firstRow(*this, db,
                 QStringLiteral("SELECT CASE WHEN %1 = %2 THEN 1 ELSE 0 END, "
                                "CASE WHEN %1 = %3 THEN 1 ELSE 0 END")
                         .arg(upperA, text.arg(QLatin1String("a")), text.arg(QLatin1String("A "))) +
                     selectTail(),
                 {}, row);
    if (!r)
        return Result::failure(
            QStringLiteral("Checking how the server compares keys failed: %1").arg(r.error()));
    QStringList equal;
    if (row.value(0).toInt() != 0)
        equal << QStringLiteral("'A' equals 'a'");
    if (row.value(1).toInt() != 0)
        equal << QStringLiteral("'A' equals 'A '");
    if (equal.isEmpty())
        return Result();
    QString fix;
    switch (server_) {
        case ServerKind::PostgreSQL:
            fix = QStringLiteral("create the database with a deterministic collation (e.g. LC_COLLATE 'C')");
            break;
        case ServerKind::Oracle:
            fix = QStringLiteral(
                "set NLS_COMP=BINARY and NLS_SORT=BINARY (the client's NLS settings or the "
                "server's parameters)");
            break;
        case ServerKind::SQLite:
            fix = QStringLiteral("keep the tables' default BINARY collation");
            break;
        case ServerKind::ODBC:
            fix = family_ == Family::MySql
                      ? QStringLiteral(
                            "create the database with CHARACTER SET utf8mb4 COLLATE "
                            "utf8mb4_nopad_bin (or ALTER DATABASE ... before its tables are created)")
                      : QStringLiteral(
                            "give the database a binary collation, one that counts case and trailing "
                            "blanks");
            break;
    }
    return Result::failure(
        QStringLiteral(
            "Keys do not compare exactly on this server (%1), so a mistyped key would find another "
            "key's records: %2.")
            .arg(equal.join(QLatin1String(", ")), fix));
}

bool ServerRules::exec(QSqlQuery& q, const QVariantList& values, QSqlError& error) const {
#ifdef KAVELRPT_HAVE_ODBC
    if (route_ == ServerKind::ODBC) {
        if (SQLHANDLE hstmt = odbcHandle(q.result() ? q.result()->handle() : QVariant())) {
            OdbcParams params(values.size());
            QString why;
            if (!params.bind(hstmt, values, why)) {
                error = QSqlError(QStringLiteral("Unable to bind value"), why, QSqlError::StatementError);
                return false;
            }
            StatementTimer timer(hstmt, ownTimer_ ? queryTimeout_ : 0);
            if (watch_)
                watch_->statementStarts(hstmt);
            const bool ran = q.exec();
            const bool cancelled = watch_ && watch_->statementEnds();
            const bool timedOut = timer.stop();
            if (ran && !cancelled)
                return true;
            // A cancel that came as the statement ended leaves it closed by the driver, its count of
            // rows unknown: the statement counts as cancelled (the call then rolls back).
            error = ran ? QSqlError(QStringLiteral("Cancelled"),
                                    QStringLiteral("The statement was cancelled"), QSqlError::StatementError)
                        : q.lastError();
            if (timedOut)
                error =
                    QSqlError(QStringLiteral("Lock wait timeout: the statement waited longer than LockWait "
                                             "(%1 s) and was cancelled")
                                  .arg(queryTimeout_),
                              error.databaseText(), QSqlError::StatementError, error.nativeErrorCode());
            return false;
        }
    }
#endif
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values.at(i));
    if (q.exec())
        return true;
    error = q.lastError();
    return false;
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
            return Result::failure(
                QStringLiteral("Database file not found: %1").arg(QDir::toNativeSeparators(file)));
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
    if (SQLHANDLE hstmt = odbcHandle(q.result() ? q.result()->handle() : QVariant())) {
        // A driver that cannot time a statement out says so (SQL_SUCCESS_WITH_INFO, "option value
        // changed") or keeps another value: then the program's own timer cancels it (see exec).
        const SQLRETURN r = SQLSetStmtAttr(hstmt, SQL_ATTR_QUERY_TIMEOUT,
                                           reinterpret_cast<SQLPOINTER>(SQLULEN(queryTimeout_)), 0);
        SQLULEN kept = 0;
        ownTimer_ = r != SQL_SUCCESS ||
                    !SQL_SUCCEEDED(SQLGetStmtAttr(hstmt, SQL_ATTR_QUERY_TIMEOUT, &kept, 0, nullptr)) ||
                    kept != SQLULEN(queryTimeout_);
    }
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

ServerRules::CancelWay ServerRules::cancelWay() const {
    switch (route_) {
        case ServerKind::PostgreSQL:
            return CancelWay::SideSession;
        case ServerKind::SQLite:
            return CancelWay::Interrupt;
        case ServerKind::ODBC:
            if (server_ == ServerKind::SQLite)
                return CancelWay::None;
            return family_ == Family::MySql ? CancelWay::OdbcSideSession : CancelWay::OdbcStatement;
        case ServerKind::Oracle:
            break;
    }
    return CancelWay::None;
}

ServerRules::SideQuestions ServerRules::sideQuestions() const {
    if (cancelWay() != CancelWay::SideSession)
        return {};
    return {QStringLiteral("select txid_current()"), "select pg_cancel_backend($1)",
            "select wait_event_type = 'Lock' from pg_stat_activity where pid = $1",
            "select txid_status($1::bigint)"};
}

QStringList ServerRules::versionQueries() const {
    switch (route_) {
        case ServerKind::SQLite:
            return {QStringLiteral("select 'SQLite ' || sqlite_version()")};
        case ServerKind::Oracle:
            return {QStringLiteral("select banner from v$version")};
        case ServerKind::PostgreSQL:
        case ServerKind::ODBC:
            break;
    }
    return {QStringLiteral("select version()"), QStringLiteral("select banner from v$version"),
            QStringLiteral("select @@version")};
}

QString ServerRules::describeTarget(const QString& database, const QString& serverName,
                                    const QString& logId) const {
    switch (route_) {
        case ServerKind::SQLite:
            return QStringLiteral("database file %1").arg(QDir::toNativeSeparators(database));
        case ServerKind::PostgreSQL:
            return QStringLiteral("server %1, database %2, login %3").arg(serverName, database, logId);
        case ServerKind::ODBC:
            return QStringLiteral("data source %1, login %2")
                .arg(failurelog::withoutPassword(database.isEmpty() ? serverName : database), logId);
        case ServerKind::Oracle:
            break;
    }
    return QStringLiteral("service %1, login %2").arg(serverName, logId);
}

}  // namespace host
