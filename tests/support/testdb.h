#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "host/core/settings.h"
#include "host/core/transaction.h"

namespace testsupport {

// A fresh demo database for one test case: a SQLite file in a temporary folder, or a new database
// on the PostgreSQL server that KAVELRPT_TEST_PG names (libpq key=value form). When
// KAVELRPT_TEST_ODBC names an ODBC driver ("PostgreSQL Unicode", "SQLite3"), the program reaches
// the databases of that server through ODBC with a driver connection string, as an ODBC site does;
// the test's own set-up and checks still use the native driver.
class TestDb {
public:
    ~TestDb();

    // backend: "sqlite" or "pg". extraItems > 0 adds the benchmark-style order of that many items.
    static std::unique_ptr<TestDb> create(const QString& backend, int extraItems = 0);

    // Adds a "backend" column and one row per available server to a QtTest _data() table. In a
    // file's initTestCase_data they make the global table: QtTest runs every test once per server,
    // and a test reads its server with QFETCH_GLOBAL(QString, backend) or globalBackend().
    static void addBackendColumn();
    static void addBackendRows(const char* prefix = "");
    static void addBackendTable() { addBackendColumn(), addBackendRows(); }
    static bool postgresAvailable();
    // KAVELRPT_TEST_MARIADB names a MariaDB server (scripts/mariadb-server): a "mariadb" row whose
    // databases the program reaches through MariaDB's ODBC driver only.
    static bool mariadbAvailable();
    static QString globalBackend();

    // The ODBC driver KAVELRPT_TEST_ODBC names, and whether this database is reached through it:
    // SQLite's driver ("SQLite3") serves the SQLite databases, any other one the PostgreSQL ones.
    static QString odbcDriver();
    bool throughOdbc() const;

    // Sets DBMS, server, database and login of `t` for this database (does not connect).
    void configure(host::Transaction& t) const;
    // Configures and connects `t`; fails the test if it cannot.
    bool connect(host::Transaction& t) const;
    // Settings for this database (definitions from the source tree, sketches of this database);
    // installed as the process settings by install().
    host::Settings settings() const;
    void install() const { host::setSettings(settings()); }

    // Runs one statement directly (outside the program's transaction) and returns the first column
    // of the first row: for checking what the database holds.
    QVariant scalar(const QString& sql, const QVariantList& args = {}) const;
    bool exec(const QString& sql, const QVariantList& args = {}) const;

    // DDL from the check connection that gives up after a short wait for locks instead of queueing
    // behind another session (PostgreSQL lock_timeout, SQLite busy timeout).
    bool execWithoutWaiting(const QString& sql) const;

    // Another session that holds locks until releaseLocks(): its own connection runs `statements`
    // (PostgreSQL: "BEGIN", then "SELECT ... FOR UPDATE" or "LOCK TABLE ..."; SQLite: "PRAGMA
    // locking_mode = EXCLUSIVE" and "BEGIN EXCLUSIVE" to keep even readers out of a WAL database).
    // releaseLocks() closes that connection, which ends all it held.
    bool holdLocks(const QStringList& statements) const;
    void releaseLocks() const;

    // The server session of `t` (asked through `t`; 0 where the server runs in the program), that
    // session's state as another connection sees it ("idle", "idle in transaction", "active"; empty
    // once it is gone), and ending it as an administrator does (returns once it is gone).
    bool hasSessions() const;
    int backendPid(host::Transaction& t) const;
    QString sessionState(int pid) const;
    bool terminateSession(int pid) const;

    QString backend() const { return backend_; }
    QString pgDatabase() const { return pgDatabase_; }
    QString mariaDatabase() const { return mariaDatabase_; }
    QString sqlitePath() const { return sqlitePath_; }
    QString sketchesDir() const { return sketchesDir_; }
    QString tempPath() const { return tmp_.path(); }
    QString extraYrsr, extraPotype, extraPono;

private:
    TestDb() = default;
    QString backend_;
    QTemporaryDir tmp_;
    QString sqlitePath_;
    QString sketchesDir_;
    QString pgDatabase_;
    QString mariaDatabase_;
    QString checkConnection_;
};

// The PostgreSQL server named by KAVELRPT_TEST_PG, parsed.
struct PgServer {
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString user, password, dbname = QStringLiteral("postgres");
    static PgServer fromEnvironment();
    // The same key=value form in another variable (KAVELRPT_TEST_MARIADB).
    static PgServer fromVariable(const char* name);
};

QString sourcePath(const QString& relative);

}  // namespace testsupport

// In a file whose tests run once per server: a test that does not depend on the server runs in
// the SQLite row only, and one that needs PostgreSQL in its row only.
#define KAVEL_SQLITE_ONLY()                                                  \
    do {                                                                     \
        if (testsupport::TestDb::globalBackend() != QLatin1String("sqlite")) \
            QSKIP("does not depend on the server; runs on SQLite only");     \
    } while (false)
// For a test of the server's sessions (ending one, asking its state): skipped on SQLite, which runs
// in the program.
#define KAVEL_NEEDS_SESSIONS(db)                                         \
    do {                                                                 \
        if (!(db).hasSessions())                                         \
            QSKIP("needs a server session; SQLite runs in the program"); \
    } while (false)
#define KAVEL_PG_ONLY(why)                                               \
    do {                                                                 \
        if (testsupport::TestDb::globalBackend() != QLatin1String("pg")) \
            QSKIP(why);                                                  \
    } while (false)
