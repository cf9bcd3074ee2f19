#include <QTest>

#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/errors.h"
#include "host/core/transaction.h"
#include "testdb.h"

using host::RowStatus;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
// The mould stock records of one style and mould type, as the engine sees any updatable report.
const QByteArray kDefinition = R"({
  "name": "d_update_test",
  "arguments": [{"name": "mould_type"}, {"name": "style_no"}],
  "query": "select cca, yr_sr, style_no, style_type, mould_type, location_cd, costica, costicr, clos_pieces from ja_m_rsmaster where mould_type = :mould_type and style_no = :style_no order by location_cd",
  "columns": [
    {"name": "cca", "type": "text"}, {"name": "yr_sr", "type": "text"}, {"name": "style_no", "type": "text"},
    {"name": "style_type", "type": "text"}, {"name": "mould_type", "type": "text"},
    {"name": "location_cd", "type": "text"}, {"name": "costica", "type": "number"},
    {"name": "costicr", "type": "number"}, {"name": "clos_pieces", "type": "number"}
  ],
  "update": {
    "table": "ja_m_rsmaster",
    "key": ["cca", "yr_sr", "style_no", "mould_type", "location_cd"],
    "updatable": ["style_type", "costica", "costicr", "clos_pieces"]
  }
})";

// Another user's change to the second record of a style, committed behind the report's back.
const QString kOtherUserChangesJHPS2 = QStringLiteral(
    "update ja_m_rsmaster set clos_pieces = 99 where style_no = ? and mould_type = 'R' and location_cd = "
    "'JHPS2'");
const QString kPieces = QStringLiteral(
    "select clos_pieces from ja_m_rsmaster where style_no = ? and mould_type = ? and location_cd = ?");
const QString kCount = QStringLiteral("select count(*) from ja_m_rsmaster");

host::ReportDefinition definition() {
    return host::ReportDefinition::parse(kDefinition, QStringLiteral("inline"));
}

QVariantList key(const char* style, const char* location, const char* mould = "R") {
    return {QString::fromUtf8(style), QString::fromLatin1(mould), QString::fromLatin1(location)};
}

// Fills a new row with a whole record of the demo company and year series.
void fillNew(host::DataStore& ds, long row, const QString& style, const QString& location, double pieces) {
    ds.setItem(row, "cca", QString::fromLatin1(demo::kMouldCca));
    ds.setItem(row, "yr_sr", QString::fromLatin1(demo::kYrSr));
    ds.setItem(row, "style_no", style);
    ds.setItem(row, "mould_type", QStringLiteral("R"));
    ds.setItem(row, "location_cd", location);
    ds.setItem(row, "clos_pieces", pieces);
}

// The opening of every test here: the demo database of one backend, a connected transaction, and
// the update report set to it. open() returns false (the test failed) when it cannot connect.
struct Fixture {
    std::unique_ptr<TestDb> db;
    host::Transaction t;
    host::DataStore ds;

    bool open(const QString& backend) {
        db = TestDb::create(backend);
        if (!db->connect(t))
            return false;
        ds.setDataObject(definition());
        ds.setTransObject(&t);
        return true;
    }
    // Retrieves the mould type R records of one style.
    long retrieve(const char* style) {
        return ds.retrieve({QStringLiteral("R"), QString::fromLatin1(style)});
    }
};
}  // namespace

class tst_update : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void writesInsertsAndUpdates();
    void otherUsersChangeFailsTheWholeUpdate_data();
    void otherUsersChangeFailsTheWholeUpdate();
    void changesToOtherColumnsAreKept();
    void failedStatementUndoesEarlierRows();
    void needsRuleAndTransaction();
    void rolledBackUpdateIsWrittenAgain();
    void secondUpdateBeforeCommit();
    void deletedRowsAreDeleted_data();
    void deletedRowsAreDeleted();
    void numbersCompareWithinRounding_data();
    void numbersCompareWithinRounding();
    void manyRows_data();
    void manyRows();
};

// Modified rows are updated (a null original included), filled new rows inserted, untouched new
// rows left alone; nothing is committed by the update itself, and a saved new row is then an
// existing one.
void tst_update::writesInsertsAndUpdates() {
    QFETCH_GLOBAL(QString, backend);
    Fixture f;
    QVERIFY(f.open(backend));
    QCOMPARE(f.retrieve(demo::kStyleTwoR), 2L);
    QVERIFY(f.ds.isNull(2, "costicr"));
    f.ds.setItem(1, "clos_pieces", 21.0);
    f.ds.setItem(2, "costicr", 6.25);  // null before: the WHERE must ask for IS NULL
    f.ds.setItem(2, "style_type", QStringLiteral("it's a pendant"));
    const long added = f.ds.insertRow(0);
    fillNew(f.ds, added, QString::fromLatin1(demo::kStyleTwoR), QStringLiteral("JHPS3"), 7);
    const long blank = f.ds.insertRow(0);

    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.t.SQLCode, 0L);
    QCOMPARE(f.t.SQLNRows, 3L);
    // Written, not committed: the rows stay as they were until the COMMIT.
    QCOMPARE(f.ds.rowStatus(1), RowStatus::DataModified);
    QCOMPARE(f.ds.rowStatus(added), RowStatus::NewModified);
    QVERIFY(f.ds.originalValue(2, "costicr").isNull());

    // Not visible to anyone else before the commit.
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS1")).toDouble(), 20.0);
    QCOMPARE(f.db->scalar(kCount).toInt(), demo::kMouldRecords);
    QCOMPARE(f.t.commit(), 0L);
    for (long r = 1; r <= 3; ++r)
        QCOMPARE(f.ds.rowStatus(r), RowStatus::NotModified);
    QCOMPARE(f.ds.rowStatus(blank), RowStatus::New);
    QCOMPARE(f.ds.originalValue(2, "costicr").toDouble(), 6.25);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS1")).toDouble(), 21.0);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS3")).toDouble(), 7.0);
    QCOMPARE(f.db->scalar(QStringLiteral(
                              "select costicr from ja_m_rsmaster where style_no = ? and location_cd = ?"),
                          {QString::fromLatin1(demo::kStyleTwoR), QStringLiteral("JHPS2")})
                 .toDouble(),
             6.25);
    QCOMPARE(f.db->scalar(QStringLiteral(
                              "select style_type from ja_m_rsmaster where style_no = ? and location_cd = ?"),
                          {QString::fromLatin1(demo::kStyleTwoR), QStringLiteral("JHPS2")})
                 .toString(),
             QStringLiteral("it's a pendant"));
    QCOMPARE(f.db->scalar(kCount).toInt(), demo::kMouldRecords + 1);

    // The saved new row is now updated in place (an INSERT would break the primary key).
    f.ds.setItem(added, "clos_pieces", 8.0);
    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.t.commit(), 0L);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS3")).toDouble(), 8.0);
    QCOMPARE(f.db->scalar(kCount).toInt(), demo::kMouldRecords + 1);

    // A key with a quote in it is a value like any other.
    QCOMPARE(f.ds.retrieve({QStringLiteral("R"), QString::fromUtf8(demo::kStyleQuote)}), 1L);
    f.ds.setItem(1, "clos_pieces", 4.0);
    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.t.commit(), 0L);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleQuote, "JHPS1")).toDouble(), 4.0);
}

void tst_update::otherUsersChangeFailsTheWholeUpdate_data() {
    QTest::addColumn<QString>("otherStatement");
    const QString deleted = QStringLiteral(
        "delete from ja_m_rsmaster where style_no = ? and mould_type = 'R' and location_cd = 'JHPS2'");
    QTest::newRow("changed") << kOtherUserChangesJHPS2;
    QTest::newRow("deleted") << deleted;
}

// Another user changes or deletes the second row after our retrieval: the update fails as a whole,
// the first row is not written either, and after the rollback the other user's work stands.
void tst_update::otherUsersChangeFailsTheWholeUpdate() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, otherStatement);
    Fixture f;
    QVERIFY(f.open(backend));
    QCOMPARE(f.retrieve(demo::kStyleTwoR), 2L);
    // Our transaction ends (another window saved), so the other user's change is visible to us.
    QCOMPARE(f.t.commit(), 0L);
    QVERIFY(f.db->exec(otherStatement, {QString::fromLatin1(demo::kStyleTwoR)}));
    const QVariant otherPieces = f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS2"));

    f.ds.setItem(1, "clos_pieces", 30.0);
    f.ds.setItem(2, "clos_pieces", 31.0);
    QCOMPARE(f.ds.update(), -1);
    QCOMPARE(f.t.SQLCode, -1L);
    QVERIFY(!f.t.SQLErrText.isEmpty());
    // Nothing half-written even before the caller rolls back, and the transaction still works.
    QVariantList into;
    QCOMPARE(f.t.selectInto(QStringLiteral("select clos_pieces from ja_m_rsmaster where style_no =' ' and "
                                           "mould_type ='R' and location_cd ='JHPS1' "),
                            {QString::fromLatin1(demo::kStyleTwoR)}, into),
             0L);
    QCOMPARE(into.value(0).toDouble(), 20.0);
    // The rows keep their changes for another try.
    QCOMPARE(f.ds.rowStatus(1), RowStatus::DataModified);
    QCOMPARE(f.ds.getItemNumber(1, "clos_pieces"), 30.0);

    QCOMPARE(f.t.rollback(), 0L);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS1")).toDouble(), 20.0);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS2")), otherPieces);
}

// Only the columns a row changed are compared: another user's change to a different column of the
// same record is no conflict, and both changes end up in the record.
void tst_update::changesToOtherColumnsAreKept() {
    QFETCH_GLOBAL(QString, backend);
    Fixture f;
    QVERIFY(f.open(backend));
    QCOMPARE(f.retrieve(demo::kStyleRS), 1L);
    QCOMPARE(f.t.commit(), 0L);
    QVERIFY(f.db->exec(
        QStringLiteral("update ja_m_rsmaster set costica = 13 where style_no = ? and mould_type = 'R'"),
        {QString::fromLatin1(demo::kStyleRS)}));

    f.ds.setItem(1, "clos_pieces", 15.0);
    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.t.commit(), 0L);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleRS, "JHPS1")).toDouble(), 15.0);
    QCOMPARE(f.db->scalar(QStringLiteral(
                              "select costica from ja_m_rsmaster where style_no = ? and mould_type = 'R'"),
                          {QString::fromLatin1(demo::kStyleRS)})
                 .toDouble(),
             13.0);
}

// A statement the server refuses (a second record with an existing key) fails the update; the
// rows written before it are undone and the open transaction stays usable, earlier work included.
void tst_update::failedStatementUndoesEarlierRows() {
    QFETCH_GLOBAL(QString, backend);
    Fixture f;
    QVERIFY(f.open(backend));
    QCOMPARE(f.retrieve(demo::kStyleRS), 1L);

    // Work of the same transaction from before the update.
    QCOMPARE(f.t.execute(QStringLiteral("delete from ja_m_rsmaster where style_no =' ' and mould_type ='S' "),
                         {QString::fromLatin1(demo::kStyleRS)}),
             0L);
    QCOMPARE(f.t.SQLNRows, 1L);

    f.ds.setItem(1, "clos_pieces", 40.0);
    fillNew(f.ds, f.ds.insertRow(0), QString::fromLatin1(demo::kStyleRS), QStringLiteral("JHPS9"), 1);
    fillNew(f.ds, f.ds.insertRow(0), QString::fromLatin1(demo::kStyleRS), QStringLiteral("JHPS1"), 2);
    QCOMPARE(f.ds.update(), -1);
    QCOMPARE(f.t.SQLCode, -1L);
    QVERIFY(!f.t.SQLErrText.isEmpty());
    QCOMPARE(f.ds.rowStatus(2), RowStatus::NewModified);

    QVariantList into;
    QCOMPARE(f.t.selectInto(QStringLiteral("select count(*) from ja_m_rsmaster where style_no =' ' "),
                            {QString::fromLatin1(demo::kStyleRS)}, into),
             0L);
    QCOMPARE(into.value(0).toInt(), 1);  // the S record deleted, nothing of the update written
    QCOMPARE(f.t.selectInto(QStringLiteral("select clos_pieces from ja_m_rsmaster where style_no =' ' "),
                            {QString::fromLatin1(demo::kStyleRS)}, into),
             0L);
    QCOMPARE(into.value(0).toDouble(), 12.0);

    QCOMPARE(f.t.rollback(), 0L);
    QCOMPARE(f.db->scalar(kCount).toInt(), demo::kMouldRecords);
}

// A report without an update rule, or without a transaction, cannot be written.
void tst_update::needsRuleAndTransaction() {
    KAVEL_SQLITE_ONLY();
    QByteArray readOnly = kDefinition;
    readOnly.replace("\"update\"", "\"no_update\"");
    host::DataStore ds;
    ds.setDataObject(host::ReportDefinition::parse(readOnly, QStringLiteral("inline")));
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, ds.update());
    ds.setDataObject(definition());
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, ds.update());
}

// After a rollback (the caller's, or a refused COMMIT's) the rows are as before the update: changed
// rows still changed against what the database holds, new rows still new. The next update writes
// them again, and only its COMMIT makes them saved.
void tst_update::rolledBackUpdateIsWrittenAgain() {
    QFETCH_GLOBAL(QString, backend);
    Fixture f;
    QVERIFY(f.open(backend));
    QCOMPARE(f.retrieve(demo::kStyleTwoR), 2L);
    f.ds.setItem(1, "clos_pieces", 21.0);
    const long added = f.ds.insertRow(0);
    fillNew(f.ds, added, QString::fromLatin1(demo::kStyleTwoR), QStringLiteral("JHPS3"), 7);

    for (int attempt = 0; attempt < 2; ++attempt) {
        QCOMPARE(f.ds.update(), 1);
        QCOMPARE(f.t.rollback(), 0L);
        QCOMPARE(f.ds.rowStatus(1), RowStatus::DataModified);
        QCOMPARE(f.ds.originalValue(1, "clos_pieces").toDouble(), 20.0);
        QCOMPARE(f.ds.rowStatus(added), RowStatus::NewModified);
    }
    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.t.commit(), 0L);
    QCOMPARE(f.ds.rowStatus(1), RowStatus::NotModified);
    QCOMPARE(f.ds.rowStatus(added), RowStatus::NotModified);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS1")).toDouble(), 21.0);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS3")).toDouble(), 7.0);
    QCOMPARE(f.db->scalar(kCount).toInt(), demo::kMouldRecords + 1);

    // A new row written, then deleted, then rolled back was never in the database: nothing to delete.
    const long another = f.ds.insertRow(0);
    fillNew(f.ds, another, QString::fromLatin1(demo::kStyleTwoR), QStringLiteral("JHPS4"), 1);
    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.ds.deleteRow(another), 1);
    QCOMPARE(f.ds.deletedCount(), 1L);
    QCOMPARE(f.t.rollback(), 0L);
    QCOMPARE(f.ds.deletedCount(), 0L);
    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.t.SQLNRows, 0L);
    QCOMPARE(f.db->scalar(kCount).toInt(), demo::kMouldRecords + 1);
}

// Two updates in one transaction: the second writes only what changed since the first, against
// what the first wrote (an inserted row is then updated, not inserted twice).
void tst_update::secondUpdateBeforeCommit() {
    QFETCH_GLOBAL(QString, backend);
    Fixture f;
    QVERIFY(f.open(backend));
    QCOMPARE(f.retrieve(demo::kStyleTwoR), 2L);
    f.ds.setItem(1, "clos_pieces", 21.0);
    const long added = f.ds.insertRow(0);
    fillNew(f.ds, added, QString::fromLatin1(demo::kStyleTwoR), QStringLiteral("JHPS3"), 7);
    QCOMPARE(f.ds.update(), 1);
    f.ds.setItem(1, "clos_pieces", 22.0);
    f.ds.setItem(added, "clos_pieces", 8.0);
    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.t.SQLNRows, 2L);
    QCOMPARE(f.ds.update(), 1);  // nothing new to write
    QCOMPARE(f.t.SQLNRows, 0L);
    QCOMPARE(f.t.commit(), 0L);
    QCOMPARE(f.ds.rowStatus(1), RowStatus::NotModified);
    QCOMPARE(f.ds.rowStatus(added), RowStatus::NotModified);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS1")).toDouble(), 22.0);
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS3")).toDouble(), 8.0);
}

void tst_update::deletedRowsAreDeleted_data() {
    QTest::addColumn<bool>("otherUserChangedIt");
    QTest::newRow("as retrieved") << false;
    QTest::newRow("changed by another user") << true;
}

// A deleted row is deleted by the update, found like an updated one (key and original values): a
// record another user changed meanwhile matches nothing and fails the whole update, which keeps the
// row waiting for its delete. A new row deleted before it was saved costs no statement.
void tst_update::deletedRowsAreDeleted() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, otherUserChangedIt);
    Fixture f;
    QVERIFY(f.open(backend));
    QCOMPARE(f.retrieve(demo::kStyleTwoR), 2L);
    if (otherUserChangedIt)
        QVERIFY(f.db->exec(kOtherUserChangesJHPS2, {QString::fromLatin1(demo::kStyleTwoR)}));
    f.ds.setItem(1, "clos_pieces", 21.0);
    QCOMPARE(f.ds.deleteRow(2), 1);
    fillNew(f.ds, f.ds.insertRow(0), QString::fromLatin1(demo::kStyleTwoR), QStringLiteral("JHPS3"), 7);
    QCOMPARE(f.ds.deleteRow(2), 1);  // the new row: never saved, simply gone
    QCOMPARE(f.ds.rowCount(), 1L);
    QCOMPARE(f.ds.deletedCount(), 1L);

    if (otherUserChangedIt) {
        QCOMPARE(f.ds.update(), -1);
        QVERIFY2(f.t.SQLErrText.contains(QStringLiteral("someone else")), qPrintable(f.t.SQLErrText));
        QCOMPARE(f.t.rollback(), 0L);
        QCOMPARE(f.ds.deletedCount(), 1L);
        QCOMPARE(f.db->scalar(kCount).toInt(), demo::kMouldRecords);
        QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS1")).toDouble(), 20.0);
        return;
    }
    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.t.SQLNRows, 2L);
    QCOMPARE(f.ds.deletedCount(), 1L);  // until the COMMIT
    QCOMPARE(f.t.commit(), 0L);
    QCOMPARE(f.ds.deletedCount(), 0L);
    QCOMPARE(f.db->scalar(kCount).toInt(), demo::kMouldRecords - 1);
    QVERIFY(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS2")).isNull());
    QCOMPARE(f.db->scalar(kPieces, key(demo::kStyleTwoR, "JHPS1")).toDouble(), 21.0);
    QCOMPARE(f.ds.update(), 1);  // nothing left to write
    QCOMPARE(f.t.SQLNRows, 0L);
}

void tst_update::numbersCompareWithinRounding_data() {
    QTest::addColumn<QString>("behind");  // the cost as the database holds it once the report has read 161.7
    QTest::addColumn<int>("result");
    QTest::newRow("the last digits") << "161.70000000000002" << 1;
    QTest::newRow("within 1e-12") << "161.70000000001" << 1;
    QTest::newRow("another user's change") << "161.7000001" << -1;
}

// A driver may hand a double over rounded to 15 digits: the "unchanged since read" check of a number
// column that is not whole allows a relative 1e-12, so such rounding is nobody's change, while a
// real change still fails the update.
void tst_update::numbersCompareWithinRounding() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, behind);
    QFETCH(int, result);
    Fixture f;
    QVERIFY(f.open(backend));
    const QString set =
        QStringLiteral("update ja_m_rsmaster set costica = %1 where style_no = ? and mould_type = 'R'");
    const QString cost =
        QStringLiteral("select costica from ja_m_rsmaster where style_no = ? and mould_type = 'R'");
    const QVariantList style{QString::fromLatin1(demo::kStyleRS)};
    QVERIFY(f.db->exec(set.arg(QStringLiteral("161.7")), style));
    QCOMPARE(f.retrieve(demo::kStyleRS), 1L);
    QVERIFY(f.db->exec(set.arg(behind), style));

    f.ds.setItem(1, "costica", 2.5);
    QCOMPARE(f.ds.update(), result);
    if (result == 1) {
        QCOMPARE(f.t.commit(), 0L);
        QCOMPARE(f.db->scalar(cost, style).toDouble(), 2.5);
    } else {
        QCOMPARE(f.t.rollback(), 0L);
        QCOMPARE(f.db->scalar(cost, style).toDouble(), behind.toDouble());
    }
}

void tst_update::manyRows_data() {
    QTest::addColumn<QString>("otherStatement");  // another user's, on the 23rd record; none if empty
    QTest::newRow("all written") << QString();
    QTest::newRow("one changed elsewhere") << QStringLiteral(
        "update ja_m_rsmaster set clos_pieces = 99 where style_no = ? and location_cd = 'M023'");
    QTest::newRow("one deleted elsewhere")
        << QStringLiteral("delete from ja_m_rsmaster where style_no = ? and location_cd = 'M023'");
}

// Many modified rows (on PostgreSQL written as one statement for the rows of the same shape): every
// value arrives as set, texts with quotes, backslashes, commas and braces and nulls included; a
// record another user changed or deleted fails the whole update with the usual message and
// nothing of it is written.
void tst_update::manyRows() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, otherStatement);
    Fixture f;
    QVERIFY(f.open(backend));
    const QString style = QStringLiteral("BATCH1");
    const QStringList types{QStringLiteral("plain"), QStringLiteral("it's \"quoted\""),
                            QStringLiteral("back\\slash, comma"), QStringLiteral("{braces}"), QString()};
    constexpr int kRows = 40;
    for (int i = 1; i <= kRows; ++i) {
        // Every third record has no cost: its row compares that column as NULL, another shape.
        QVERIFY(f.db->exec(
            QStringLiteral(
                "insert into ja_m_rsmaster (cca, yr_sr, style_no, style_type, mould_type, location_cd, "
                "costica, costicr, clos_pieces) values (?, ?, ?, ?, 'R', ?, ?, 1, ?)"),
            {QString::fromLatin1(demo::kMouldCca), QString::fromLatin1(demo::kYrSr), style,
             types[i % types.size()].isNull() ? QVariant(QMetaType::fromType<QString>())
                                              : QVariant(types[i % types.size()]),
             QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0')),
             i % 3 == 0 ? QVariant(QMetaType::fromType<double>()) : QVariant(0.1 * i), double(i)}));
    }
    QCOMPARE(f.ds.retrieve({QStringLiteral("R"), style}), long(kRows));
    QCOMPARE(f.t.commit(), 0L);
    if (!otherStatement.isEmpty())
        QVERIFY(f.db->exec(otherStatement, {style}));

    for (long r = 1; r <= kRows; ++r) {
        f.ds.setItem(r, "clos_pieces", 1000.0 + r);
        f.ds.setItem(r, "costica", 0.1 * r + 0.2);
        f.ds.setItem(r, "style_type", types[(r + 1) % types.size()]);
    }
    const QString pieces =
        QStringLiteral("select clos_pieces from ja_m_rsmaster where style_no = ? and location_cd = ?");
    const auto location = [](long r) { return QStringLiteral("M%1").arg(r, 3, 10, QLatin1Char('0')); };
    if (!otherStatement.isEmpty()) {
        QCOMPARE(f.ds.update(), -1);
        QCOMPARE(f.t.SQLCode, -1L);
        QCOMPARE(f.t.SQLErrText,
                 QStringLiteral("Row 23 of report d_update_test was changed or deleted by someone "
                                "else since it was retrieved; nothing was saved."));
        QCOMPARE(f.t.rollback(), 0L);
        for (long r : {1L, 22L, 24L, long(kRows)})
            QCOMPARE(f.db->scalar(pieces, {style, location(r)}).toDouble(), double(r));
        QCOMPARE(f.ds.rowStatus(1), RowStatus::DataModified);
        return;
    }
    QCOMPARE(f.ds.update(), 1);
    QCOMPARE(f.t.SQLNRows, long(kRows));
    QCOMPARE(f.t.commit(), 0L);
    for (long r = 1; r <= kRows; ++r) {
        QCOMPARE(f.db->scalar(pieces, {style, location(r)}).toDouble(), 1000.0 + r);
        QCOMPARE(f.db->scalar(QStringLiteral("select costica from ja_m_rsmaster where style_no = ? and "
                                             "location_cd = ?"),
                              {style, location(r)})
                     .toDouble(),
                 0.1 * r + 0.2);
        const QVariant type = f.db->scalar(
            QStringLiteral("select style_type from ja_m_rsmaster where style_no = ? and location_cd = ?"),
            {style, location(r)});
        QCOMPARE(type.isNull() || type.toString().isEmpty(), types[(r + 1) % types.size()].isEmpty());
        if (!type.isNull())
            QCOMPARE(type.toString(), types[(r + 1) % types.size()]);
        QCOMPARE(f.ds.rowStatus(r), RowStatus::NotModified);
    }
}

QTEST_GUILESS_MAIN(tst_update)
#include "tst_update.moc"
