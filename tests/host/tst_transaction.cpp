#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTest>

#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/core/transaction.h"
#include "reports/names.h"
#include "testdb.h"

using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
const QString kDelete =
    QStringLiteral("delete ja_d_salinvrep where yr_sr =' ' and inv_type =' ' and inv_no =' ' ");
const QString kStyleType = QStringLiteral("select msty from ja_prc_style_m where mono =' ' ");
const QString kInvoiceCount = QStringLiteral("select count(*) from ja_d_salinvrep");
// The key kDelete takes for the demo's first invoice.
const QVariantList kFirstInvoice{QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                                 QString::fromLatin1(demo::kInvNo1)};
}  // namespace

class tst_transaction : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void valuesStayValues();
    void singletonSelect();
    void cursorLoop();
    void commitAndRollback();
    void failedStatementKeepsTransaction();
    void connectFailures_data();
    void connectFailures();
    void readsHoldNothing();
    void lostSession_data();
    void lostSession();
    void passwordNeverInTheText_data();
    void passwordNeverInTheText();
    void saveIsAllOrNothing();
    void odbcLoginTakesAnyCharacter();
    void lockWaitEnds();
    void lockWaitSetting_data();
    void lockWaitSetting();
    void odbcSqliteSetUp();
};

// A value with quotes, semicolons and SQL in it is compared as a value and changes nothing else.
void tst_transaction::valuesStayValues() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));

    const QString hostile = QStringLiteral("x' or '1'='1'; delete from ja_d_salinvrep; --");
    QCOMPARE(t.execute(kDelete, {QString::fromLatin1(demo::kYrSr), hostile, hostile}), 0L);
    QCOMPARE(t.SQLNRows, 0L);
    QCOMPARE(t.commit(), 0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows);

    QVariantList into;
    QCOMPARE(t.selectInto(kStyleType, {QString::fromUtf8(demo::kStyleQuote)}, into), 0L);
    QCOMPARE(into.value(0).toString(), QStringLiteral("BANGLE"));

    // The same statement deletes exactly the rows its three values name.
    QCOMPARE(t.execute(kDelete, {QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                                 QString::fromLatin1(demo::kInvNo2)}),
             0L);
    QCOMPARE(t.SQLNRows, 2L);
    QCOMPARE(t.commit(), 0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 2);
}

void tst_transaction::singletonSelect() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));

    QVariantList into{QStringLiteral("unchanged")};
    QCOMPARE(t.selectInto(kStyleType, {QString::fromLatin1(demo::kStyleUnknown)}, into), 100L);
    QCOMPARE(t.SQLNRows, 0L);
    QCOMPARE(into.value(0).toString(), QStringLiteral("unchanged"));

    QCOMPARE(t.selectInto(QStringLiteral("select cyr_sr from ja_s_yearseries "), {}, into), -1L);
    QVERIFY(!t.SQLErrText.isEmpty());

    QCOMPARE(t.selectInto(QStringLiteral("select count(cyr_sr) from ja_s_yearseries "), {}, into), 0L);
    QCOMPARE(host::toNumber(into.value(0)), double(demo::kYearSeriesCount));

    QCOMPARE(t.selectInto(QStringLiteral("select no_such_column from ja_s_yearseries "), {}, into), -1L);
}

// Each fetched row reports SQLNRows 1; past the end SQLCode is 100, SQLNRows 0 and the target keeps
// its last value.
void tst_transaction::cursorLoop() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));

    host::Cursor cur(t, QStringLiteral("select ja_s_yearseries.cyr_sr from ja_s_yearseries "));
    QCOMPARE(cur.open(), 0);
    QStringList seen;
    QString value;
    for (int i = 1; i <= demo::kYearSeriesCount + 2; ++i) {
        cur.fetch(value);
        if (t.SQLNRows > 0) {
            QCOMPARE(t.SQLCode, 0L);
            seen << value;
        } else {
            QCOMPARE(t.SQLCode, 100L);
        }
    }
    QCOMPARE(seen.size(), demo::kYearSeriesCount);
    QCOMPARE(value, seen.last());
    QCOMPARE(cur.close(), 0);

    host::Cursor bad(t, QStringLiteral("select nothing from nowhere "));
    QVERIFY(bad.open() != 0);
    QCOMPARE(t.SQLCode, -1L);
    QCOMPARE(bad.fetch(value), -1);
}

// AutoCommit is off: a change is seen by others only after COMMIT, and ROLLBACK undoes it.
void tst_transaction::commitAndRollback() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    const QVariantList& key = kFirstInvoice;

    QCOMPARE(t.execute(kDelete, key), 0L);
    QCOMPARE(t.SQLNRows, 1L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows);
    QCOMPARE(t.rollback(), 0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows);

    QCOMPARE(t.execute(kDelete, key), 0L);
    QCOMPARE(t.commit(), 0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1);

    // The next transaction has begun: again nothing is seen before COMMIT.
    QCOMPARE(t.execute(QStringLiteral("delete ja_d_salinvrep where inv_type =' ' "),
                       {QString::fromLatin1(demo::kInvOtherType)}),
             0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1);
    QCOMPARE(t.rollback(), 0L);
}

// A failing statement fails alone; the transaction's earlier work and later statements stand.
void tst_transaction::failedStatementKeepsTransaction() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    QCOMPARE(t.execute(kDelete, kFirstInvoice), 0L);
    QCOMPARE(t.execute(QStringLiteral("delete no_such_table where a =' ' "), {QStringLiteral("x")}), -1L);
    QVariantList into;
    QCOMPARE(t.selectInto(QStringLiteral("select count(*) from ja_d_salinvrep "), {}, into), 0L);
    QCOMPARE(int(host::toNumber(into.value(0))), demo::kInvoiceRows - 1);
    QCOMPARE(t.commit(), 0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1);
}

void tst_transaction::connectFailures_data() {
    QTest::addColumn<QString>("case_");
    QTest::newRow("missing sqlite file") << "sqlite-missing";
    QTest::newRow("driver not installed") << "oracle";
    if (TestDb::postgresAvailable()) {
        QTest::newRow("wrong password") << "pg-password";
        QTest::newRow("no server on port") << "pg-port";
    }
}

// Every failure is SQLCode -1 with a reason, never the password, and no connection left behind.
void tst_transaction::connectFailures() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, case_);
    host::Transaction t;
    const QString secret = QStringLiteral("Sekr1tPa55");
    t.LogPass = secret;
    if (case_ == QLatin1String("sqlite-missing")) {
        t.DBMS = QStringLiteral("SQLite");
        t.Database = QStringLiteral("/nonexistent/folder/demo.db");
    } else if (case_ == QLatin1String("oracle")) {
        t.DBMS = QStringLiteral("O84 Oracle8/8i (8.x.4+)");
        t.ServerName = QStringLiteral("KVSERVER.NMP");
        t.LogId = QStringLiteral("SJCUX_WX");
    } else {
        const testsupport::PgServer s = testsupport::PgServer::fromEnvironment();
        t.DBMS = QStringLiteral("PostgreSQL");
        t.ServerName =
            QStringLiteral("%1:%2").arg(s.host).arg(case_ == QLatin1String("pg-port") ? 1 : s.port);
        t.Database = s.dbname;
        t.LogId = s.user;
    }
    QCOMPARE(t.connect(), -1);
    QCOMPARE(t.SQLCode, -1L);
    QVERIFY(!t.SQLErrText.isEmpty());
    QVERIFY(!t.SQLErrText.contains(secret));
    QVERIFY(!t.isConnected());
    QVariantList into;
    QCOMPARE(t.selectInto(QStringLiteral("select 1 "), {}, into), -1L);
}

// Reads (a singleton select, a cursor, a report's retrieve) begin no transaction and leave nothing
// open: the session is idle, another session's schema change does not wait for it, and the next
// read sees what others committed meanwhile. The first change begins the transaction; reads then
// see it; COMMIT ends it.
void tst_transaction::readsHoldNothing() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    db->install();
    host::Transaction t;
    QVERIFY(db->connect(t));
    const bool sessions = db->hasSessions();
    const int pid = db->backendPid(t);

    QVariantList into;
    QCOMPARE(t.selectInto(QStringLiteral("select count(*) from ja_d_salinvrep "), {}, into), 0L);
    QCOMPARE(into.value(0).toInt(), demo::kInvoiceRows);
    host::Cursor cur(t, QStringLiteral("select ja_s_yearseries.cyr_sr from ja_s_yearseries "));
    QCOMPARE(cur.open(), 0);
    QString first;
    QCOMPARE(cur.fetch(first), 0);  // the cursor stays open, its rows taken
    host::DataStore ds;
    ds.setDataObject(reports::d_w_rubberstk);
    ds.setTransObject(&t);
    QCOMPARE(ds.retrieve({QStringLiteral("R"), QString::fromLatin1(demo::kStyleTwoR)}), 2L);

    QVERIFY(!t.inTransaction());
    if (sessions)
        QCOMPARE(db->sessionState(pid), QStringLiteral("idle"));
    QVERIFY(
        db->execWithoutWaiting(QStringLiteral("ALTER TABLE ja_d_salinvrep ADD COLUMN kt_note VARCHAR(10)")));
    QVERIFY(
        db->execWithoutWaiting(QStringLiteral("ALTER TABLE ja_m_rsmaster ADD COLUMN kt_note VARCHAR(10)")));
    QVERIFY(db->exec(QStringLiteral("delete from ja_d_salinvrep where inv_no = ?"),
                     {QString::fromLatin1(demo::kInvNo1)}));
    QCOMPARE(t.selectInto(QStringLiteral("select count(*) from ja_d_salinvrep "), {}, into), 0L);
    QCOMPARE(into.value(0).toInt(), demo::kInvoiceRows - 1);
    QCOMPARE(cur.close(), 0);

    QCOMPARE(t.execute(kDelete, {QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                                 QString::fromLatin1(demo::kInvNo2)}),
             0L);
    QVERIFY(t.inTransaction());
    if (sessions)
        QCOMPARE(db->sessionState(pid), QStringLiteral("idle in transaction"));
    QCOMPARE(t.selectInto(QStringLiteral("select count(*) from ja_d_salinvrep "), {}, into), 0L);
    QCOMPARE(into.value(0).toInt(), demo::kInvoiceRows - 3);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1);
    QCOMPARE(t.commit(), 0L);
    QVERIFY(!t.inTransaction());
    if (sessions)
        QCOMPARE(db->sessionState(pid), QStringLiteral("idle"));
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 3);

    // A change that fails leaves no transaction behind either.
    QCOMPARE(t.execute(QStringLiteral("delete no_such_table where a =' ' "), {QStringLiteral("x")}), -1L);
    QVERIFY(!t.inTransaction());
    if (sessions)
        QCOMPARE(db->sessionState(pid), QStringLiteral("idle"));
}

void tst_transaction::lostSession_data() {
    QTest::addColumn<bool>("pending");
    QTest::newRow("nothing uncommitted") << false;
    QTest::newRow("uncommitted change") << true;
}

// The server ends the program's session. With nothing uncommitted the next statement reconnects
// once and runs. With a change uncommitted that change is gone: statements and COMMIT fail, nothing
// is written, and after ROLLBACK the next statement reconnects.
void tst_transaction::lostSession() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, pending);
    auto db = TestDb::create(backend);
    KAVEL_NEEDS_SESSIONS(*db);
    host::Transaction t;
    QVERIFY(db->connect(t));
    const int pid = db->backendPid(t);
    QVERIFY(pid > 0);
    const QVariantList& key = kFirstInvoice;
    if (pending)
        QCOMPARE(t.execute(kDelete, key), 0L);
    QVERIFY(db->terminateSession(pid));

    QVariantList into;
    const QString count = QStringLiteral("select count(*) from ja_d_salinvrep ");
    if (pending) {
        QCOMPARE(t.selectInto(count, {}, into), -1L);
        QVERIFY2(!t.SQLErrText.isEmpty(), "the server's words");
        QVERIFY(t.sessionLost());
        QCOMPARE(t.execute(kDelete, key), -1L);
        QCOMPARE(t.commit(), -1L);
        QVERIFY(!t.SQLErrText.isEmpty());
        QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows);
        QCOMPARE(t.rollback(), 0L);
    }
    QCOMPARE(t.selectInto(count, {}, into), 0L);
    QCOMPARE(into.value(0).toInt(), demo::kInvoiceRows);
    QVERIFY(!t.sessionLost());
    QVERIFY(t.isConnected());
    const int again = db->backendPid(t);
    QVERIFY(again > 0 && again != pid);

    // A change on the new session is written as usual.
    QCOMPARE(t.execute(kDelete, key), 0L);
    QCOMPARE(t.commit(), 0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1);
}

void tst_transaction::passwordNeverInTheText_data() {
    QTest::addColumn<QString>("password");
    if (!TestDb::postgresAvailable())
        QSKIP("needs the PostgreSQL test server");
    // Passwords that occur in the server's own answer, or in the server's address.
    QTest::newRow("e") << "e";
    QTest::newRow("127") << "127";
    QTest::newRow("authentication") << "authentication";
}

// A refused login gives the server's text as the server wrote it, the same whatever the password
// was: nothing of it is cut out or masked, and nothing of the password is put in.
void tst_transaction::passwordNeverInTheText() {
    KAVEL_PG_ONLY("needs the PostgreSQL test server");
    QFETCH(QString, password);
    const testsupport::PgServer s = testsupport::PgServer::fromEnvironment();
    const auto refusal = [&](const QString& pass) {
        host::Transaction t;
        t.DBMS = QStringLiteral("PostgreSQL");
        t.ServerName = QStringLiteral("%1:%2").arg(s.host).arg(s.port);
        t.Database = s.dbname;
        t.LogId = s.user;
        t.LogPass = pass;
        t.connect();
        return t.SQLCode == 0 ? QString() : t.SQLErrText;
    };
    const QString text = refusal(password);
    QVERIFY(!text.isEmpty());
    QCOMPARE(text, refusal(QStringLiteral("Zq")));
    QVERIFY2(text.contains(QStringLiteral("password authentication failed")), qPrintable(text));
    QVERIFY2(text.contains(s.host), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("****")), qPrintable(text));
}

// A save whose work fails part-way leaves nothing of it behind: not in the database, not in an open
// transaction that the next COMMIT would write, not as a session idle in transaction.
void tst_transaction::saveIsAllOrNothing() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    const QVariantList& key = kFirstInvoice;
    const host::Result failed = host::save(t, [&] {
        return t.execute(kDelete, key) == 0 &&
               t.execute(QStringLiteral("delete no_such_table where a =' ' "), {QStringLiteral("x")}) == 0;
    });
    QVERIFY(!failed.ok());
    QVERIFY(!failed.error().isEmpty());
    QCOMPARE(failed.cause(), host::Result::Cause::Other);
    QVERIFY(!t.inTransaction());
    if (db->hasSessions())
        QCOMPARE(db->sessionState(db->backendPid(t)), QStringLiteral("idle"));
    // The next save commits only its own work.
    const host::Result next = host::save(t, [&] {
        return t.execute(kDelete, {QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                                   QString::fromLatin1(demo::kInvNo2)}) == 0;
    });
    QVERIFY2(next.ok(), qPrintable(next.error()));
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 2);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from ja_d_salinvrep where inv_no = ?"),
                        {QString::fromLatin1(demo::kInvNo1)})
                 .toInt(),
             1);
}

// Through ODBC the user name and password go into the driver connection string braced where they
// need it, so ; } and = in a password reach the server as typed.
void tst_transaction::odbcLoginTakesAnyCharacter() {
    KAVEL_PG_ONLY("needs the PostgreSQL test server");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        QSKIP("the Qt ODBC driver is not installed");
    auto db = TestDb::create(QStringLiteral("pg"));
    const QString role = QStringLiteral("kt_login_") + db->pgDatabase().mid(3);
    const QString password = QStringLiteral("a;b}c=d");
    QVERIFY(db->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password)));
    const testsupport::PgServer s = testsupport::PgServer::fromEnvironment();
    host::Transaction t;
    t.DBMS = QStringLiteral("ODBC");
    t.Database = QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=%1;PORT=%2;DATABASE=%3")
                     .arg(s.host)
                     .arg(s.port)
                     .arg(db->pgDatabase());
    t.LogId = role;
    t.LogPass = password;
    QVERIFY2(t.connect() == 0, qPrintable(t.SQLErrText));
    QVariantList into;
    QCOMPARE(t.selectInto(QStringLiteral("select current_user "), {}, into), 0L);
    QCOMPARE(into.value(0).toString(), role);
    QCOMPARE(t.rules().server(), host::ServerKind::PostgreSQL);
    t.disconnect();

    t.LogPass = QStringLiteral("a;b}c=e");
    QCOMPARE(t.connect(), -1L);
    QVERIFY(!t.SQLErrText.contains(QStringLiteral("a;b")));
    QVERIFY(db->exec(QStringLiteral("DROP ROLE %1").arg(role)));
}

// Another session holds a record: a change waits LockWait seconds, then fails (lockWaitExpired),
// leaving no transaction open; once the lock is gone it goes through. LockWait 0 leaves the wait to
// the server.
void tst_transaction::lockWaitEnds() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    t.LockWait = 1;
    QVERIFY(db->connect(t));
    const bool sqlite = backend == QLatin1String("sqlite");
    const QVariantList& key = kFirstInvoice;
    QVERIFY(db->holdLocks(sqlite ? QStringList{QStringLiteral("BEGIN IMMEDIATE")}
                                 : QStringList{QStringLiteral("BEGIN"),
                                               QStringLiteral("SELECT * FROM ja_d_salinvrep FOR UPDATE")}));
    QCOMPARE(t.execute(kDelete, key), -1L);
    QVERIFY2(t.lockWaitExpired(), qPrintable(t.SQLErrText));
    QVERIFY(!t.SQLErrText.isEmpty());
    QVERIFY(!t.inTransaction());
    // Another failure is no lock wait.
    QCOMPARE(t.execute(QStringLiteral("delete no_such_table where a =' ' "), {QStringLiteral("x")}), -1L);
    QVERIFY(!t.lockWaitExpired());

    db->releaseLocks();
    QCOMPARE(t.execute(kDelete, key), 0L);
    QCOMPARE(t.SQLNRows, 1L);
    QCOMPARE(t.commit(), 0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1);

    if (!sqlite && !db->throughOdbc()) {
        t.LockWait = 0;
        QVERIFY(db->connect(t));
        QVariantList into;
        QCOMPARE(t.selectInto(QStringLiteral("select current_setting ( 'lock_timeout' ) "), {}, into), 0L);
        QCOMPARE(into.value(0).toString(), QStringLiteral("0"));
    }
}

void tst_transaction::lockWaitSetting_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("seconds");
    QTest::newRow("default") << QString() << 10;
    QTest::newRow("seconds") << "2" << 2;
    QTest::newRow("as long as the server waits") << "0" << 0;
    QTest::newRow("blanks") << " 3 " << 3;
    QTest::newRow("negative: the default") << "-1" << 10;
    QTest::newRow("no number: the default") << "soon" << 10;
}

// [database] LockWait reaches the connection as whole seconds; what is no such number is the
// default of 10.
void tst_transaction::lockWaitSetting() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, value);
    QFETCH(int, seconds);
    host::Settings settings = host::Settings::defaults();
    if (!value.isNull())
        settings.lockWait = value;
    host::Transaction t;
    host::assignConnection(t, settings);
    QCOMPARE(t.LockWait, seconds);
}

// SQLite through its ODBC driver gets the native set-up: foreign keys enforced, and a missing file
// refused (and not left behind).
void tst_transaction::odbcSqliteSetUp() {
    KAVEL_SQLITE_ONLY();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        QSKIP("the Qt ODBC driver is not installed");
    auto db = TestDb::create(QStringLiteral("sqlite"));
    host::Transaction t;
    t.DBMS = QStringLiteral("ODBC");
    const QString missing = QDir(db->tempPath()).filePath(QStringLiteral("missing.db"));
    t.Database = QStringLiteral("DRIVER={SQLite3};Database=%1").arg(missing);
    QCOMPARE(t.connect(), -1L);
    QVERIFY2(t.SQLErrText.startsWith(QStringLiteral("Database file not found")), qPrintable(t.SQLErrText));
    QVERIFY(!QFileInfo::exists(missing));

    t.Database = QStringLiteral("DRIVER={SQLite3};Database=%1").arg(db->sqlitePath());
    QVERIFY2(t.connect() == 0, qPrintable(t.SQLErrText));
    QCOMPARE(t.rules().server(), host::ServerKind::SQLite);
    QCOMPARE(t.rules().route(), host::ServerKind::ODBC);
    QVariantList into;
    QCOMPARE(t.selectInto(QStringLiteral("PRAGMA foreign_keys"), {}, into), 0L);
    QCOMPARE(into.value(0).toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_transaction)
#include "tst_transaction.moc"
