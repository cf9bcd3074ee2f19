/*
 * Builds a throwaway demo database for each test case on SQLite, PostgreSQL or MariaDB, and gives
 * a test two ways to reach it. configure, connect and settings describe the database to the
 * program's host::Transaction and settings. scalar, exec and the lock and session helpers reach it
 * over a separate Qt connection named by checkConnection_. create makes the database and loads the
 * demo data through kavel::db; the destructor closes every helper connection and drops the server
 * database, and the SQLite file goes with the temporary folder. Server details come from
 * libpq-style key=value environment variables, and SQL text that differs by server comes from
 * ServerFixtures::of(backend_).
 */
#include "testdb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QUuid>

#include "demodb.h"
#include "serverfixtures.h"

namespace testsupport {

QString sourcePath(const QString& relative) {
    // KAVELRPT_SOURCE_DIR must expand to a string literal, so the path into the source tree is
    // fixed when the tests are built, whatever folder they run in.
    return QDir(QStringLiteral(KAVELRPT_SOURCE_DIR)).filePath(relative);
}

PgServer PgServer::fromEnvironment() {
    return fromVariable("KAVELRPT_TEST_PG");
}

// Splits on single spaces and keeps the last value seen for each of the five known keys; parts
// without '=' and unknown keys are skipped, and an unset variable leaves the struct's defaults.
// Example: "host=db port=5433 user=kt" gives host db, port 5433, user kt, an empty password and
// dbname postgres. A port that is not a number becomes 0 through toInt.
PgServer PgServer::fromVariable(const char* name) {
    PgServer s;
    const QString conninfo = QString::fromLocal8Bit(qgetenv(name));
    for (const QString& part : conninfo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString k = part.left(eq), v = part.mid(eq + 1);
        if (k == QLatin1String("host"))
            s.host = v;
        else if (k == QLatin1String("port"))
            s.port = v.toInt();
        else if (k == QLatin1String("user"))
            s.user = v;
        else if (k == QLatin1String("password"))
            s.password = v;
        else if (k == QLatin1String("dbname"))
            s.dbname = v;
    }
    return s;
}

// Only whether the variable is non-empty counts here; its content is parsed later by PgServer.
bool TestDb::postgresAvailable() {
    return !qgetenv("KAVELRPT_TEST_PG").isEmpty();
}

bool TestDb::mariadbAvailable() {
    return !qgetenv("KAVELRPT_TEST_MARIADB").isEmpty();
}

// Valid only inside a test function of a file whose initTestCase_data built the global table with
// addBackendColumn and addBackendRows.
QString TestDb::globalBackend() {
    QFETCH_GLOBAL(QString, backend);
    return backend;
}

void TestDb::addBackendColumn() {
    QTest::addColumn<QString>("backend");
}

// Row names join the prefix to the backend, e.g. prefix "ui/" gives "ui/sqlite", "ui/pg" and
// "ui/mariadb". The SQLite row is added unconditionally, each server row only when its variable is
// set.
void TestDb::addBackendRows(const char* prefix) {
    QTest::newRow((QByteArray(prefix) + "sqlite").constData()) << QStringLiteral("sqlite");
    if (postgresAvailable()) {
        QTest::newRow((QByteArray(prefix) + "pg").constData()) << QStringLiteral("pg");
    } else {
        // Said once per suite: the PostgreSQL cases are left out, not passed.
        static bool said = false;
        if (!said)
            qInfo(
                "PostgreSQL cases skipped: no server (KAVELRPT_TEST_PG is not set; scripts/test starts one)");
        said = true;
    }
    if (mariadbAvailable())
        QTest::newRow((QByteArray(prefix) + "mariadb").constData()) << QStringLiteral("mariadb");
}

namespace {
// Opens `dbname` on a server through the Qt driver `driver`.
QSqlDatabase openOn(const QString& driver, const QString& connName, const PgServer& s,
                    const QString& dbname) {
    // addDatabase registers the connection under connName, and every copy of the returned handle
    // must be gone before removeDatabase(connName). A failed open is not reported here: callers
    // check isOpen or the error of their first query.
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connName);
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setUserName(s.user);
    db.setPassword(s.password);
    db.setDatabaseName(dbname);
    db.open();
    return db;
}

QSqlDatabase openPg(const QString& connName, const PgServer& s, const QString& dbname) {
    return openOn(QStringLiteral("QPSQL"), connName, s, dbname);
}

// The test's own set-up and checks reach MariaDB through its native Qt driver; the program reaches
// it only through ODBC.
QSqlDatabase openMaria(const QString& connName, const QString& dbname) {
    return openOn(QStringLiteral("QMYSQL"), connName, PgServer::fromVariable("KAVELRPT_TEST_MARIADB"),
                  dbname);
}

// Keeps the driver KAVELRPT_TEST_ODBC names when that name contains "maria" or "mysql"; otherwise
// falls back to "MariaDB Unicode", so the mariadb row still has a driver when the variable is
// empty or names a PostgreSQL or SQLite driver.
QString mariaOdbcDriver() {
    const QString named = TestDb::odbcDriver();
    return named.contains(QLatin1String("maria"), Qt::CaseInsensitive) ||
                   named.contains(QLatin1String("mysql"), Qt::CaseInsensitive)
               ? named
               : QStringLiteral("MariaDB Unicode");
}
}  // namespace

// Builds and loads the database over short-lived native connections named "admin-" or "load-" plus
// the database name. Each one lives in its own block, so its handles are destroyed before
// removeDatabase. Any failure ends the whole test process through qFatal. At the end, the
// benchmark order's keys that the loader reported in `extra` are copied into the public extra
// fields.
std::unique_ptr<TestDb> TestDb::create(const QString& backend, int extraItems) {
    std::unique_ptr<TestDb> t(new TestDb);
    t->backend_ = backend;
    t->sketchesDir_ = QDir(t->tmp_.path()).filePath(QStringLiteral("sketches"));
    kavel::db::DemoOptions opts;
    opts.sketchesDir = t->sketchesDir_;
    opts.extraOrderItems = extraItems;
    kavel::db::ExtraOrder extra;
    QString error;
    if (backend == QLatin1String("sqlite")) {
        t->sqlitePath_ = QDir(t->tmp_.path()).filePath(QStringLiteral("demo.db"));
        if (!kavel::db::createDemoDatabase(t->sqlitePath_, opts, &extra, &error))
            qFatal("cannot create the demo database: %s", qPrintable(error));
    } else if (backend == QLatin1String("mariadb")) {
        // Created as the README tells a site to: keys compare exactly, case and trailing blanks count.
        t->mariaDatabase_ = QStringLiteral("kt_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        const QString admin = QStringLiteral("admin-") + t->mariaDatabase_;
        {
            // An empty database name connects to the server without a default database, because
            // the test database does not exist yet.
            QSqlDatabase db = openMaria(admin, QString());
            if (!db.isOpen())
                qFatal("cannot reach the MariaDB test server: %s", qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin")
                            .arg(t->mariaDatabase_)))
                qFatal("cannot create a test database: %s", qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase(admin);
        const QString load = QStringLiteral("load-") + t->mariaDatabase_;
        {
            QSqlDatabase db = openMaria(load, t->mariaDatabase_);
            // Schema and data are loaded with ServerKind::ODBC, the kind the program uses for this
            // server, even though this connection is the native QMYSQL one.
            if (!kavel::db::createSchema(db, host::ServerKind::ODBC, &error) ||
                !kavel::db::populateDemo(db, host::ServerKind::ODBC, opts, &extra, &error))
                qFatal("cannot load the demo data: %s", qPrintable(error));
            db.close();
        }
        QSqlDatabase::removeDatabase(load);
    } else {
        const PgServer s = PgServer::fromEnvironment();
        // The name is "kt_" plus the first 16 hex digits of a UUID without braces or dashes, so it
        // is new for each test case. It is written unquoted into CREATE and DROP DATABASE.
        t->pgDatabase_ = QStringLiteral("kt_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        const QString admin = QStringLiteral("admin-") + t->pgDatabase_;
        {
            // The admin connection goes to the variable's dbname (postgres unless set), because a
            // PostgreSQL connection must name an existing database.
            QSqlDatabase db = openPg(admin, s, s.dbname);
            if (!db.isOpen())
                qFatal("cannot reach the test server: %s", qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("CREATE DATABASE ") + t->pgDatabase_))
                qFatal("cannot create a test database: %s", qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase(admin);
        const QString load = QStringLiteral("load-") + t->pgDatabase_;
        {
            QSqlDatabase db = openPg(load, s, t->pgDatabase_);
            if (!kavel::db::createSchema(db, host::ServerKind::PostgreSQL, &error) ||
                !kavel::db::populateDemo(db, host::ServerKind::PostgreSQL, opts, &extra, &error))
                qFatal("cannot load the demo data: %s", qPrintable(error));
            db.close();
        }
        QSqlDatabase::removeDatabase(load);
    }
    t->extraYrsr = extra.yrsr;
    t->extraPotype = extra.potype;
    t->extraPono = extra.pono;
    // The check connection is only named here: checkDb opens it on first use by scalar or exec,
    // and holdLocks uses the same name plus "-holder".
    t->checkConnection_ = QStringLiteral("check-") + QUuid::createUuid().toString(QUuid::Id128);
    return t;
}

// Closes the lock holder and the check connection first, so neither keeps a session on the
// database; database(name, false) fetches the handle without reopening it. Errors from DROP are
// ignored. PostgreSQL's WITH (FORCE) also ends sessions still open on the database, such as the
// program's own. A SQLite database needs no step here: its file lies in tmp_, which is removed
// when that member is destroyed.
TestDb::~TestDb() {
    releaseLocks();
    if (QSqlDatabase::contains(checkConnection_)) {
        QSqlDatabase::database(checkConnection_, false).close();
        QSqlDatabase::removeDatabase(checkConnection_);
    }
    if (!mariaDatabase_.isEmpty()) {
        const QString admin = QStringLiteral("drop-") + mariaDatabase_;
        {
            QSqlDatabase db = openMaria(admin, QString());
            QSqlQuery q(db);
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(mariaDatabase_));
        }
        QSqlDatabase::removeDatabase(admin);
    }
    if (!pgDatabase_.isEmpty()) {
        const PgServer s = PgServer::fromEnvironment();
        const QString admin = QStringLiteral("drop-") + pgDatabase_;
        {
            QSqlDatabase db = openPg(admin, s, s.dbname);
            QSqlQuery q(db);
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase_));
        }
        QSqlDatabase::removeDatabase(admin);
    }
}

QString TestDb::odbcDriver() {
    return QString::fromLocal8Bit(qgetenv("KAVELRPT_TEST_ODBC"));
}

// MariaDB is reached only through ODBC. Otherwise KAVELRPT_TEST_ODBC decides: unset, or naming a
// MariaDB or MySQL driver, means native; a driver whose name contains "sqlite" serves only the
// sqlite row, and any other driver only the pg row. Example: "SQLite3" with backend "pg" compares
// true with false and gives false; "PostgreSQL Unicode" with "pg" compares false with false and
// gives true.
bool TestDb::throughOdbc() const {
    if (backend_ == QLatin1String("mariadb"))
        return true;
    const QString driver = odbcDriver();
    if (driver.isEmpty() || mariaOdbcDriver() == driver)
        return false;
    return driver.contains(QLatin1String("sqlite"), Qt::CaseInsensitive) ==
           (backend_ == QLatin1String("sqlite"));
}

void TestDb::configure(host::Transaction& t) const {
    if (backend_ == QLatin1String("mariadb")) {
        const PgServer s = PgServer::fromVariable("KAVELRPT_TEST_MARIADB");
        t.DBMS = QStringLiteral("ODBC");
        t.ServerName.clear();
        t.Database = QStringLiteral("DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4")
                         .arg(mariaOdbcDriver(), s.host)
                         .arg(s.port)
                         .arg(mariaDatabase_);
        t.LogId = s.user;
        t.LogPass = s.password;
    } else if (backend_ == QLatin1String("sqlite")) {
        if (throughOdbc()) {
            t.DBMS = QStringLiteral("ODBC");
            t.Database = QStringLiteral("DRIVER={%1};Database=%2").arg(odbcDriver(), sqlitePath_);
        } else {
            t.DBMS = QStringLiteral("SQLite");
            t.Database = sqlitePath_;
        }
        t.ServerName.clear();
        t.LogId.clear();
        t.LogPass.clear();
    } else {
        const PgServer s = PgServer::fromEnvironment();
        const QString odbcDriver = throughOdbc() ? TestDb::odbcDriver() : QString();
        if (odbcDriver.isEmpty()) {
            t.DBMS = QStringLiteral("PostgreSQL");
            t.ServerName = QStringLiteral("%1:%2").arg(s.host).arg(s.port);
            t.Database = pgDatabase_;
        } else {
            t.DBMS = QStringLiteral("ODBC");
            t.ServerName.clear();
            t.Database = QStringLiteral("DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4")
                             .arg(odbcDriver, s.host)
                             .arg(s.port)
                             .arg(pgDatabase_);
        }
        t.LogId = s.user;
        t.LogPass = s.password;
    }
    t.DBParm.clear();
    t.AutoCommit = false;
}

bool TestDb::connect(host::Transaction& t) const {
    configure(t);
    // Transaction::connect returns 0 on success; otherwise its SQLErrText is logged and false is
    // returned for the test to check.
    if (t.connect() != 0) {
        qWarning("connect failed: %s", qPrintable(t.SQLErrText));
        return false;
    }
    return true;
}

// A throwaway Transaction is configured only to reuse configure's choice of DBMS, server, database
// and login; it never connects. Every other path lies in this test's temporary folder, except the
// definitions, which come from the source tree.
host::Settings TestDb::settings() const {
    host::Settings s = host::Settings::defaults();
    host::Transaction probe;
    configure(probe);
    s.dbms = probe.DBMS;
    s.serverName = probe.ServerName;
    s.database = probe.Database;
    s.logId = probe.LogId;
    s.logPass = probe.LogPass;
    s.definitions = sourcePath(QStringLiteral("definitions"));
    s.sketches = sketchesDir_;
    s.settingsSource = QDir(tmp_.path()).filePath(QStringLiteral("src/JS.ini"));
    s.settingsTarget = QDir(tmp_.path()).filePath(QStringLiteral("target/JS.ini"));
    s.listFolder = QDir(tmp_.path()).filePath(QStringLiteral("listing"));
    return s;
}

namespace {
// Returns the connection already registered under `name` when there is one, so all scalar and exec
// calls of one TestDb share a single session. The SQLite busy timeout makes a check wait up to
// 5000 ms for a lock the program holds before it fails.
QSqlDatabase checkDb(const QString& name, const TestDb& t) {
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    if (t.backend() == QLatin1String("sqlite")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(t.sqlitePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        db.open();
        return db;
    }
    if (t.backend() == QLatin1String("mariadb"))
        return openMaria(name, t.mariaDatabase());
    return openPg(name, PgServer::fromEnvironment(), t.pgDatabase());
}
}  // namespace

// Arguments bind positionally, in order. Returns an invalid QVariant when the statement fails or
// yields no row; only a real error is logged, so an empty result stays silent.
QVariant TestDb::scalar(const QString& sql, const QVariantList& args) const {
    QSqlQuery q(checkDb(checkConnection_, *this));
    q.prepare(sql);
    for (const QVariant& a : args)
        q.addBindValue(a);
    if (!q.exec() || !q.next()) {
        if (q.lastError().isValid())
            qWarning("check query failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return QVariant();
    }
    return q.value(0);
}

bool TestDb::exec(const QString& sql, const QVariantList& args) const {
    QSqlQuery q(checkDb(checkConnection_, *this));
    bool ok = false;
    if (args.isEmpty()) {
        ok = q.exec(sql);  // DDL cannot be prepared on every server
    } else {
        q.prepare(sql);
        for (const QVariant& a : args)
            q.addBindValue(a);
        ok = q.exec();
    }
    if (!ok) {
        qWarning("check statement failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// Sets the fixture's short lock wait on the check connection, runs `sql`, then restores the usual
// wait whether `sql` succeeded or not; the result is that of `sql` alone. The wait settings apply
// to `sql` because every call here goes through the same check connection.
bool TestDb::execWithoutWaiting(const QString& sql) const {
    const ServerFixtures& f = ServerFixtures::of(backend_);
    if (!exec(f.shortLockWait))
        return false;
    const bool ok = exec(sql);
    exec(f.usualLockWait);
    return ok;
}

// The holder is a separate connection registered under the check connection's name plus "-holder".
// It stays registered after this returns, so the transaction and locks its statements took stay
// held until releaseLocks closes it. Any earlier holder is closed first, so the name can be
// registered again.
bool TestDb::holdLocks(const QStringList& statements) const {
    const QString name = checkConnection_ + QStringLiteral("-holder");
    releaseLocks();
    QSqlDatabase db;
    if (backend_ == QLatin1String("sqlite")) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sqlitePath_);
        db.open();
    } else if (backend_ == QLatin1String("mariadb")) {
        db = openMaria(name, mariaDatabase_);
    } else {
        db = openPg(name, PgServer::fromEnvironment(), pgDatabase_);
    }
    const QString lockTableSpelling = ServerFixtures::of(backend_).lockTable;
    for (QString sql : statements) {
        // The tests spell a whole-table lock as PostgreSQL does (LOCK TABLE t IN ACCESS EXCLUSIVE
        // MODE); a server that spells it otherwise gets its own form.
        static const QRegularExpression lockTable(QStringLiteral("^LOCK TABLE (\\w+) IN .* MODE$"),
                                                  QRegularExpression::CaseInsensitiveOption);
        // Example: "LOCK TABLE orders IN ACCESS EXCLUSIVE MODE" captures "orders", and the
        // server's lockTable text filled in with that table replaces the statement. With no such
        // text, the statement is sent as written.
        const QRegularExpressionMatch m = lockTable.match(sql);
        if (m.hasMatch() && !lockTableSpelling.isEmpty())
            sql = fixtureText(lockTableSpelling, QString(), m.captured(1));
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            qWarning("holding locks failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return false;
        }
        // Steps through any rows the statement returned before the next one runs.
        while (q.next()) {
        }
    }
    return true;
}

void TestDb::releaseLocks() const {
    const QString name = checkConnection_ + QStringLiteral("-holder");
    if (!QSqlDatabase::contains(name))
        return;
    // Closing the holder's connection ends its session and with it every lock it held.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

bool TestDb::hasSessions() const {
    return !ServerFixtures::of(backend_).sessionId.isEmpty();
}

// Asks through the program's own Transaction, so the id is that of the program's session. Gives 0
// when the fixture has no session query, the select fails, or no value comes back.
int TestDb::backendPid(host::Transaction& t) const {
    const QString sql = ServerFixtures::of(backend_).sessionId;
    QVariantList into;
    if (sql.isEmpty() || t.selectInto(sql, {}, into) != 0)
        return 0;
    return into.value(0).toInt();
}

// An empty string means either no state query for this server or no row for pid; terminateSession
// reads it as the session being gone. Where the fixture gives a positive sessionStateLag, that
// many milliseconds pass before the query.
QString TestDb::sessionState(int pid) const {
    const ServerFixtures& f = ServerFixtures::of(backend_);
    if (f.sessionState.isEmpty())
        return QString();
    if (f.sessionStateLag > 0)
        QThread::msleep(f.sessionStateLag);
    return scalar(f.sessionState, {pid}).toString();
}

// The fixture's statement gets the pid in place of {id}, e.g. 4711. After it runs, sessionState is
// polled every 50 ms, with events processed in between, until it turns empty. After 10 seconds the
// method gives up and returns false.
bool TestDb::terminateSession(int pid) const {
    const QString sql = ServerFixtures::of(backend_).terminateSession;
    if (sql.isEmpty() || !exec(QString(sql).replace(QLatin1String("{id}"), QString::number(pid))))
        return false;
    // Some servers end the session after the statement returns.
    QElapsedTimer clock;
    clock.start();
    while (!sessionState(pid).isEmpty()) {
        if (clock.hasExpired(10000))
            return false;
        QTest::qWait(50);
    }
    return true;
}

}  // namespace testsupport
