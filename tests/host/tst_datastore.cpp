/*
 * Tests a DataStore bound to named report definitions. Each test installs a fresh test database,
 * gives the DataStore a report with setDataObject and a connected Transaction with setTransObject,
 * and then retrieves rows by key arguments. Rows are numbered from 1, and columns are addressed by
 * position or by name without regard to case. Cells read back as strings, numbers or date-times,
 * and nulls stay distinct from empty or zero values. The first three tests run once for each
 * backend row of the global data table; the rest call KAVEL_SQLITE_ONLY and build their own SQLite
 * database.
 */
#include <QTest>

#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/transaction.h"
#include "reports/names.h"
#include "testdb.h"

using host::Col;
using host::RowStatus;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

class tst_datastore : public QObject {
    Q_OBJECT
private slots:
    // Global data: every test function runs once for each row added here, and
    // QFETCH_GLOBAL(QString, backend) reads that row's backend name.
    void initTestCase_data() { TestDb::addBackendTable(); }
    void retrieveBindsArguments();
    void typedCellsAndNulls();
    void repeatedValuesStayPerRow();
    void rowStatesAndOriginals();
    void insertAndReset();
    void errors();
};

namespace {
// Builds the three retrieval arguments in the order the order report takes them: year series, PO
// type, PO number.
QVariantList orderKey(const char* type, const char* no) {
    return {QString::fromLatin1(demo::kYrSr), QString::fromLatin1(type), QString::fromLatin1(no)};
}

// The production order report on a fresh demo database of `backend`, connected, not yet retrieved.
struct OrderReport {
    std::unique_ptr<TestDb> db;
    // ds keeps a pointer to t through setTransObject, and members are destroyed in reverse order,
    // so t being declared before ds keeps it alive while ds is destroyed.
    host::Transaction t;
    host::DataStore ds;

    // Returns false only when connect fails, and then no report is set; callers wrap it in QVERIFY
    // so the test stops there.
    bool open(const QString& backend) {
        db = TestDb::create(backend);
        db->install();
        if (!db->connect(t))
            return false;
        ds.setDataObject(reports::d_w_po_rpt3);
        ds.setTransObject(&t);
        return true;
    }
};
}  // namespace

void tst_datastore::retrieveBindsArguments() {
    QFETCH_GLOBAL(QString, backend);
    OrderReport report;
    QVERIFY(report.open(backend));
    host::DataStore& ds = report.ds;

    // retrieve returns the number of rows fetched, and the current row then moves to the first
    // one.
    QCOMPARE(ds.retrieve(orderKey(demo::kOrder3Type, demo::kOrder3No)), long(demo::kOrder3Items));
    QCOMPARE(ds.rowCount(), long(demo::kOrder3Items));
    QCOMPARE(ds.getRow(), 1L);
    // The order report has at least 36 columns, which covers every position the other tests read
    // by number.
    QVERIFY(ds.columnCount() >= 36);

    // A second retrieval replaces the rows; a key with a quote in it matches nothing and breaks nothing.
    QCOMPARE(ds.retrieve(orderKey(demo::kOrder1Type, demo::kOrder1No)), 1L);
    QCOMPARE(
        ds.retrieve({QString::fromLatin1(demo::kYrSr), QStringLiteral("A' or '1'='1"), QStringLiteral("x")}),
        0L);
    // With no rows the current row is 0, not 1.
    QCOMPARE(ds.rowCount(), 0L);
    QCOMPARE(ds.getRow(), 0L);
    // The same PO type and number in another year series is another order.
    QCOMPARE(ds.retrieve({QString::fromLatin1(demo::kOtherYrSr), QString::fromLatin1(demo::kOrder3Type),
                          QString::fromLatin1(demo::kOrder3No)}),
             long(demo::kOtherYearOrderItems));
}

// Text, number and date-time cells read by position, nulls as nulls, whatever the server returns.
void tst_datastore::typedCellsAndNulls() {
    QFETCH_GLOBAL(QString, backend);
    OrderReport report;
    QVERIFY(report.open(backend));
    host::DataStore& ds = report.ds;
    QCOMPARE(ds.retrieve(orderKey(demo::kOrder3Type, demo::kOrder3No)), 3L);

    QCOMPARE(ds.getItemString(1, 1), QString::fromLatin1(demo::kOrder3OrdNo1));
    QCOMPARE(ds.getItemString(1, 2), QString::fromLatin1(demo::kOrder3OrdNo2));
    // QCOMPARE compares doubles fuzzily, so 2.7 read back from any backend still matches.
    QCOMPARE(ds.getItemNumber(1, 10), 10.0);
    QCOMPARE(ds.getItemNumber(2, 10), 2.7);
    QCOMPARE(ds.getItemNumber(1, 20), 200.0);
    QCOMPARE(ds.getItemString(1, 12), QStringLiteral("18K"));
    // A null cell is reported by isNull and reads as a null QString, not just an empty one.
    QVERIFY(ds.isNull(1, 13));
    QVERIFY(ds.getItemString(1, 13).isNull());
    QCOMPARE(ds.getItemString(1, 14), QStringLiteral("Y"));
    QVERIFY(ds.isNull(1, 18));
    QCOMPARE(ds.getItemString(1, 19), QStringLiteral("VS"));
    QVERIFY(ds.isNull(1, 28));
    QVERIFY(ds.isNull(1, 30));
    // Only the date part is compared, so whatever time of day a server attaches does not matter.
    QCOMPARE(ds.getItemDateTime(1, 26).date(),
             QDate::fromString(QString::fromLatin1(demo::kOrder3Date), Qt::ISODate));
    QCOMPARE(ds.getItemDateTime(1, 27).date(),
             QDate::fromString(QString::fromLatin1(demo::kOrder3Delivery), Qt::ISODate));
    QCOMPARE(ds.getItemString(1, 25), QString::fromLatin1(demo::kCustomerCode));
}

// The order's header repeats on every row; a row changed by setitem changes alone.
void tst_datastore::repeatedValuesStayPerRow() {
    QFETCH_GLOBAL(QString, backend);
    OrderReport report;
    QVERIFY(report.open(backend));
    host::DataStore& ds = report.ds;
    QCOMPARE(ds.retrieve(orderKey(demo::kOrder3Type, demo::kOrder3No)), 3L);
    const QString code = QString::fromLatin1(demo::kCustomerCode);
    const QDate ordered = QDate::fromString(QString::fromLatin1(demo::kOrder3Date), Qt::ISODate);
    // Header columns 25, 1, 26 and 28 give the same value on each of the three item rows.
    for (long row = 1; row <= 3; ++row) {
        QCOMPARE(ds.getItemString(row, 25), code);
        QCOMPARE(ds.getItemString(row, 1), QString::fromLatin1(demo::kOrder3OrdNo1));
        QCOMPARE(ds.getItemDateTime(row, 26).date(), ordered);
        QVERIFY(ds.isNull(row, 28));
    }

    // Row 2 is the only row edited; rows 1 and 3 must keep both their values and NotModified.
    ds.setItem(2, 25, QStringLiteral("C9999"));
    ds.setItem(2, 26, QDateTime(QDate(2001, 2, 3), QTime(0, 0)));
    QCOMPARE(ds.getItemString(2, 25), QStringLiteral("C9999"));
    QCOMPARE(ds.getItemDateTime(2, 26).date(), QDate(2001, 2, 3));
    for (long row : {1L, 3L}) {
        QCOMPARE(ds.getItemString(row, 25), code);
        QCOMPARE(ds.getItemDateTime(row, 26).date(), ordered);
        QCOMPARE(ds.rowStatus(row), RowStatus::NotModified);
    }
    // The value from retrieval is still available after the edit.
    QCOMPARE(ds.originalValue(2, 25).toString(), code);
}

// setitem changes the rows held, marks the row and column modified and keeps the original value.
void tst_datastore::rowStatesAndOriginals() {
    KAVEL_SQLITE_ONLY();
    auto db = TestDb::create(QStringLiteral("sqlite"));
    db->install();
    host::Transaction t;
    QVERIFY(db->connect(t));
    host::DataStore ds;
    ds.setDataObject(reports::d_w_rubberstk);
    ds.setTransObject(&t);
    QCOMPARE(ds.retrieve({QStringLiteral("R"), QString::fromLatin1(demo::kStyleTwoR)}), 2L);
    QCOMPARE(ds.rowStatus(1), RowStatus::NotModified);
    // Kept so it can be compared with originalValue after the edit.
    const double before = ds.getItemNumber(1, "clos_pieces");

    // setItem returns 1 on success, and the upper-case read shows that names match without regard
    // to case.
    QCOMPARE(ds.setItem(1, "clos_pieces", 42), 1);
    QCOMPARE(ds.getItemNumber(1, "CLOS_PIECES"), 42.0);
    QCOMPARE(ds.rowStatus(1), RowStatus::DataModified);
    QCOMPARE(ds.rowStatus(2), RowStatus::NotModified);
    QCOMPARE(host::toNumber(ds.originalValue(1, "clos_pieces")), before);
    // The row records which columns changed as bits, at the position columnIndexOf gives for the
    // name.
    QVERIFY(ds.rowData(1).modified.testBit(ds.columnIndexOf("clos_pieces")));

    // A text written into a number column is read as a number; a null cost reads as 0 and null.
    ds.setItem(1, "amt_closica", QStringLiteral("12.5"));
    QCOMPARE(ds.getItemNumber(1, "amt_closica"), 12.5);
    QVERIFY(ds.isNull(2, "costicr"));
    // getItemNumber turns a null into 0, so only isNull tells it apart from a stored zero.
    QCOMPARE(ds.getItemNumber(2, "costicr"), 0.0);

    // resetUpdate marks rows NotModified again and takes the current values as the new originals,
    // so originalValue now gives 42.
    ds.resetUpdate();
    QCOMPARE(ds.rowStatus(1), RowStatus::NotModified);
    QCOMPARE(host::toNumber(ds.originalValue(1, "clos_pieces")), 42.0);
}

void tst_datastore::insertAndReset() {
    KAVEL_SQLITE_ONLY();
    auto db = TestDb::create(QStringLiteral("sqlite"));
    db->install();
    host::DataStore ds;
    ds.setDataObject(reports::d_w_rubberstk);
    // insertRow(0) appends and returns the new row's number, 1 and then 2; no transaction is set,
    // so inserting does not need one.
    QCOMPARE(ds.insertRow(0), 1L);
    QCOMPARE(ds.insertRow(0), 2L);
    QCOMPARE(ds.rowStatus(2), RowStatus::New);
    QVERIFY(ds.isNull(2, "style_no"));
    ds.setItem(2, "style_no", QStringLiteral("KN1"));
    // An edit moves a New row to NewModified.
    QCOMPARE(ds.rowStatus(2), RowStatus::NewModified);
    QCOMPARE(ds.getItemString(2, "style_no"), QStringLiteral("KN1"));
    // reset drops every row and returns 1.
    QCOMPARE(ds.reset(), 1);
    QCOMPARE(ds.rowCount(), 0L);
}

// Bad rows, unknown columns and a missing transaction are runtime errors, not silent nulls.
void tst_datastore::errors() {
    KAVEL_SQLITE_ONLY();
    auto db = TestDb::create(QStringLiteral("sqlite"));
    db->install();
    host::DataStore ds;
    // No report has been set yet.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, ds.retrieve({}));
    ds.setDataObject(reports::d_w_rubberstk);
    // A report is set, but no transaction was given.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, ds.retrieve({QStringLiteral("R"), QStringLiteral("x")}));
    ds.insertRow(0);
    // Only row 1 exists after the single insert.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, ds.getItemString(2, 1));
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, ds.getItemString(1, "no_such_column"));
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, ds.setItem(1, 999, 1));
    // An unknown report name throws DefinitionError, not RuntimeError.
    QVERIFY_THROWS_EXCEPTION(host::DefinitionError, ds.setDataObject(QStringLiteral("d_no_such_report")));
}

// Runs with a core application object only, since no widgets are needed.
QTEST_GUILESS_MAIN(tst_datastore)
#include "tst_datastore.moc"
