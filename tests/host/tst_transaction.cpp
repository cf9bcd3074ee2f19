#include <QTest>

#include "demodb.h"
#include "host/core/transaction.h"
#include "testdb.h"

using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
const QString kDelete =
    QStringLiteral("delete ja_d_salinvrep where yr_sr =' ' and inv_type =' ' and inv_no =' ' ");
const QString kStyleType = QStringLiteral("select msty from ja_prc_style_m where mono =' ' ");
const QString kInvoiceCount = QStringLiteral("select count(*) from ja_d_salinvrep");
}  // namespace

class tst_transaction : public QObject {
    Q_OBJECT
private slots:
    void valuesStayValues_data();
    void valuesStayValues();
    void singletonSelect_data();
    void singletonSelect();
    void cursorLoop_data();
    void cursorLoop();
    void commitAndRollback_data();
    void commitAndRollback();
    void failedStatementKeepsTransaction_data();
    void failedStatementKeepsTransaction();
    void connectFailures_data();
    void connectFailures();
};

void tst_transaction::valuesStayValues_data() {
    TestDb::addBackendColumn();
    TestDb::addBackendRows();
}

// A value with quotes, semicolons and SQL in it is compared as a value and changes nothing else.
void tst_transaction::valuesStayValues() {
    QFETCH(QString, backend);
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

void tst_transaction::singletonSelect_data() {
    TestDb::addBackendColumn();
    TestDb::addBackendRows();
}

void tst_transaction::singletonSelect() {
    QFETCH(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));

    QVariantList into{QStringLiteral("unchanged")};
    QCOMPARE(t.selectInto(kStyleType, {QString::fromLatin1(demo::kStyleUnknown)}, into), 100L);
    QCOMPARE(t.SQLNRows, 0L);
    QCOMPARE(into.value(0).toString(), QStringLiteral("unchanged"));

    QCOMPARE(t.selectInto(QStringLiteral("select cyr_sr from ja_s_yearseries "), {}, into), -1L);
    QVERIFY(!t.SQLErrText.isEmpty());

    QCOMPARE(t.selectInto(QStringLiteral("select count ( cyr_sr ) from ja_s_yearseries "), {}, into), 0L);
    QCOMPARE(host::toNumber(into.value(0)), double(demo::kYearSeriesCount));

    QCOMPARE(t.selectInto(QStringLiteral("select no_such_column from ja_s_yearseries "), {}, into), -1L);
}

void tst_transaction::cursorLoop_data() {
    TestDb::addBackendColumn();
    TestDb::addBackendRows();
}

// Each fetched row reports SQLNRows 1; past the end SQLCode is 100, SQLNRows 0 and the target keeps
// its last value.
void tst_transaction::cursorLoop() {
    QFETCH(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));

    host::Cursor cur(t, QStringLiteral("SELECT JA_S_YEARSERIES.CYR_SR FROM JA_S_YEARSERIES "));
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

void tst_transaction::commitAndRollback_data() {
    TestDb::addBackendColumn();
    TestDb::addBackendRows();
}

// AutoCommit is off: a change is seen by others only after COMMIT, and ROLLBACK undoes it.
void tst_transaction::commitAndRollback() {
    QFETCH(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    const QVariantList key{QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                           QString::fromLatin1(demo::kInvNo1)};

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

void tst_transaction::failedStatementKeepsTransaction_data() {
    TestDb::addBackendColumn();
    TestDb::addBackendRows();
}

// A failing statement fails alone; the transaction's earlier work and later statements stand.
void tst_transaction::failedStatementKeepsTransaction() {
    QFETCH(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    QCOMPARE(t.execute(kDelete, {QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                                 QString::fromLatin1(demo::kInvNo1)}),
             0L);
    QCOMPARE(t.execute(QStringLiteral("delete no_such_table where a =' ' "), {QStringLiteral("x")}), -1L);
    QVariantList into;
    QCOMPARE(t.selectInto(QStringLiteral("select count ( *) from ja_d_salinvrep "), {}, into), 0L);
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

QTEST_GUILESS_MAIN(tst_transaction)
#include "tst_transaction.moc"
