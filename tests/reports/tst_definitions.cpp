// The shipped report definitions: they load, their names agree with the schema, and each one
// retrieves the demo rows on every server the tests can reach. Also the loader's error messages.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>

#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/definition.h"
#include "host/core/transaction.h"
#include "reports/names.h"
#include "testdb.h"

using host::ReportDefinition;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

// Data-driven Qt Test case. Because initTestCase_data fills a global table, Qt Test runs every
// test function once per backend row. Tests that only read share one TestDb per backend through
// shared(). Tests that write (backup, update, extra order) create their own TestDb so the shared
// data stays as seeded.
class tst_definitions : public QObject {
    Q_OBJECT
private slots:
    // Global data: each slot's own _data table is combined with every row of this one, and the
    // slots read the row with QFETCH_GLOBAL.
    void initTestCase_data();
    void shippedDefinitionLoads_data();
    void shippedDefinitionLoads();
    void definitionNamesExistInSchema_data();
    void definitionNamesExistInSchema();
    void loaderErrors_data();
    void loaderErrors();
    void layoutErrors_data();
    void layoutErrors();
    void retrieveRowCounts_data();
    void retrieveRowCounts();
    void poReportCells();
    void poReportRowsInItemOrder();
    void mouldRecordCells();
    void demoFactsForTheWindows();
    void backupCopiesEveryColumn();
    void updateRulesWriteThroughTheSchema();
    void extraOrder();
    void cleanupTestCase();

private:
    // One read-only demo database per server, shared by the tests that only retrieve.
    TestDb& shared(const QString& backend);
    // Keyed by backend name and filled lazily by shared(). The unique_ptr owns each database until
    // cleanupTestCase clears the map.
    std::map<QString, std::unique_ptr<TestDb>> shared_;
};

namespace {

// Every load in these tests, shipped or not, goes through ReportDefinition::load; this folder is
// where the shipped JSON files are looked up.
QString definitionsFolder() {
    return testsupport::sourcePath(QStringLiteral("definitions"));
}

// A loader error is not caught here: a host::DefinitionError propagates out of the calling test.
ReportDefinition shipped(const QString& name) {
    return ReportDefinition::load(name, definitionsFolder());
}

// Converts the UTF-8 demo constants and literals to QString for comparisons and arguments.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Builds the three retrieval arguments in the order d_w_po_rpt3 declares them (yrsr, potype,
// pono), as checked in shippedDefinitionLoads.
QVariantList orderKey(const char* yrsr, const char* type, const char* no) {
    return {s(yrsr), s(type), s(no)};
}

// What the loader says of `content` saved as NAME.json in `folder` (no file when it is null).
QString loadError(const QString& folder, const QString& name, const QByteArray& content) {
    // A null QByteArray means "write no file", which is how the missing-file case is produced. An
    // empty but non-null array would still write an empty file.
    if (!content.isNull()) {
        QFile f(QDir(folder).filePath(name + QStringLiteral(".json")));
        // A short write counts as failure too. The returned marker contains neither the expected
        // text nor the file path, so the caller's QVERIFY2 fails and prints it.
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return QStringLiteral("(the test could not write %1)").arg(f.fileName());
    }
    // The loaded definition is discarded; only whether load throws, and with what text, matters.
    try {
        ReportDefinition::load(name, folder);
    } catch (const host::DefinitionError& e) {
        return e.text();
    }
    // Reaching this means the bad content loaded without error. This text makes the caller's
    // checks fail with a readable message.
    return QStringLiteral("(the definition was accepted)");
}

}  // namespace

// operator[] inserts an empty unique_ptr on the first lookup of a backend, so each backend's
// database is created once. It is then reused by every later test and data row, which is why only
// tests that leave the data unchanged use it.
TestDb& tst_definitions::shared(const QString& backend) {
    auto& slot = shared_[backend];
    if (!slot)
        slot = TestDb::create(backend);
    return *slot;
}

// Every test runs on every server the tests can reach; those that only read files repeat cheaply.
void tst_definitions::initTestCase_data() {
    // TestDb defines the "backend" column and one row per reachable server; the tests here only
    // consume it via QFETCH_GLOBAL.
    TestDb::addBackendColumn();
    TestDb::addBackendRows();
}

// Destroys the shared databases after the last test has run on every backend.
void tst_definitions::cleanupTestCase() {
    shared_.clear();
}

// One row per shipped definition: its argument names in order, its column count, its update table
// (empty when it has none), and the updatable columns split by the type they must have.
void tst_definitions::shippedDefinitionLoads_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("updateTable");
    QTest::addColumn<QStringList>("updatesNumbers");
    QTest::addColumn<QStringList>("updatesTexts");

    // QString() for the update table asserts that this definition has no update table, since it is
    // compared directly with def.update.table.
    QTest::newRow("d_w_po_rpt3") << reports::d_w_po_rpt3 << QStringList{"yrsr", "potype", "pono"} << 36
                                 << QString() << QStringList() << QStringList();
    QTest::newRow("d_w_fgstkdetail") << reports::d_w_fgstkdetail << QStringList{"cont_type", "cont_no"} << 12
                                     << QString() << QStringList() << QStringList();
    QTest::newRow("d_lastpurcont2") << reports::d_lastpurcont2 << QStringList{"style_no"} << 11 << QString()
                                    << QStringList() << QStringList();
    // Both price columns must be updatable and typed Number; no Text column is expected to be
    // writable here.
    QTest::newRow("d_w_rmcurrprice") << reports::d_w_rmcurrprice << QStringList{"rmcode"} << 6 << "ja_m_rmmfg"
                                     << QStringList{"CURR_I_PRICE", "CURR_L_PRICE"} << QStringList();
    // Every column the mould windows write, the text ones of a new record included.
    QTest::newRow("d_w_rubberstk") << reports::d_w_rubberstk << QStringList{"mould_type", "style_no"} << 15
                                   << "ja_m_rsmaster"
                                   << QStringList{"costica",     "costlca",     "costicr",
                                                  "costlcr",     "clos_pieces", "amt_closica",
                                                  "amt_closlca", "amt_closicr", "amt_closlcr"}
                                   << QStringList{"cca",        "yr_sr",      "style_no",
                                                  "style_type", "mould_type", "location_cd"};
}

// A definition that fails to load throws out of shipped() and fails the row before any comparison.
void tst_definitions::shippedDefinitionLoads() {
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(int, columns);
    QFETCH(QString, updateTable);
    QFETCH(QStringList, updatesNumbers);
    QFETCH(QStringList, updatesTexts);

    // The name stored in the file must equal the name the report constant uses.
    const ReportDefinition def = shipped(name);
    QCOMPARE(def.name, name);
    QStringList args;
    // Collects argument names in declared order; every argument of the shipped definitions must be
    // declared Text.
    for (const host::ArgumentDef& a : def.arguments) {
        args << a.name;
        QCOMPARE(a.type, host::ColumnType::Text);
    }
    QCOMPARE(args, arguments);
    QCOMPARE(def.columns.size(), columns);
    QCOMPARE(def.update.table, updateTable);
    // Walks both expected lists together. Each column must appear in the update rule and have the
    // type of the list it came from: Number for updatesNumbers, Text for updatesTexts.
    for (const QString& c : updatesNumbers + updatesTexts) {
        // Compared case-insensitively, so the spelling here (for example CURR_I_PRICE) need not
        // match the case used in the JSON.
        QVERIFY2(def.update.updatable.contains(c, Qt::CaseInsensitive), qPrintable(c));
        QCOMPARE(def.columns.at(def.columnIndex(c)).type,
                 updatesNumbers.contains(c) ? host::ColumnType::Number : host::ColumnType::Text);
    }
    // The layout was read with the rest: a title and detail columns besides any picture.
    QVERIFY(!def.layout.title.isEmpty());
    // Requires at least one detail column whose cell is not a picture, so a layout made only of
    // pictures fails.
    QVERIFY(std::any_of(def.layout.columns.begin(), def.layout.columns.end(),
                        [](const host::DetailColumn& c) { return !c.cell.picture; }));
    // Only the mould definition is expected to carry the picture element "aa". The pointer is
    // checked before its type is read.
    if (name == reports::d_w_rubberstk) {
        QVERIFY(def.element(QStringLiteral("aa")));
        QCOMPARE(def.element(QStringLiteral("aa"))->type, QStringLiteral("picture"));
    }
}

// Same five shipped definitions as above, one row each, tagged by name.
void tst_definitions::definitionNamesExistInSchema_data() {
    QTest::addColumn<QString>("name");
    for (const QString& n : {reports::d_w_po_rpt3, reports::d_w_fgstkdetail, reports::d_lastpurcont2,
                             reports::d_w_rmcurrprice, reports::d_w_rubberstk})
        QTest::newRow(qPrintable(n)) << n;
}

// The update rule's table and columns are written into statements at update time: they must exist.
void tst_definitions::definitionNamesExistInSchema() {
    // The backend comes from the global table, so the schema check runs against every server.
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, name);
    const ReportDefinition def = shipped(name);
    // A definition without an enabled update rule writes nothing, so there are no names to check
    // and the row passes as is.
    if (!def.update.enabled())
        return;
    // Uses the shared database: the probe below reads no rows and changes nothing.
    TestDb& db = shared(backend);
    host::Transaction t;
    QVERIFY(db.connect(t));
    // Key columns first, then the updatable ones. These are exactly the names the update
    // statements are built from.
    const QStringList cols = def.update.keyColumns + def.update.updatable;
    bool ok = false;
    QString error;
    t.withConnection([&](QSqlDatabase& c) {
        QSqlQuery q(c);
        // "where 1 = 0" returns no rows, but the server must still resolve the table and every
        // listed column, so exec fails exactly when one of them is missing. For example, "select
        // a,b from t where 1 = 0" fails if t has no column b.
        ok = q.exec(QStringLiteral("select %1 from %2 where 1 = 0").arg(cols.join(u','), def.update.table));
        // The error text is taken inside the lambda because the query object exists only there.
        error = q.lastError().text();
    });
    QVERIFY2(ok, qPrintable(error));
}

// Each row names a definition, the file content (or null for no file), and a fragment the error
// message must contain.
void tst_definitions::loaderErrors_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // null: no file at all
    QTest::addColumn<QString>("expected");

    // A valid columns fragment, a text column "a" and a number column "b", that the later rows
    // splice in, so each of them breaks only one rule.
    const QByteArray cols = R"("columns": [{"name": "a", "type": "text"}, {"name": "b", "type": "number"}])";
    // Null content: no file is written, so the loader reports the name as not found.
    QTest::newRow("missing file") << "d_absent" << QByteArray() << "Report definition d_absent not found";
    // The closing brace is missing, so the JSON parser rejects it.
    QTest::newRow("malformed json") << "d_bad" << QByteArray(R"({"name": "d_bad", "query": "select 1" )")
                                    << "not valid JSON";
    // Valid JSON, but the top level is an array instead of an object.
    QTest::newRow("not an object") << "d_list" << QByteArray("[1, 2]") << "must hold one JSON object";
    // Adding a const char* and a QByteArray yields a QByteArray, so the column gets the type it
    // declares.
    QTest::newRow("missing query") << "d_noquery" << (R"({"name": "d_noquery", )" + cols + "}")
                                   << R"(lacks the text field "query")";
    QTest::newRow("missing columns") << "d_nocols"
                                     << QByteArray(R"({"name": "d_nocols", "query": "select 1"})")
                                     << R"("columns" must be a non-empty list)";
    QTest::newRow("unknown type") << "d_type" << QByteArray(R"({"name": "d_type", "query": "select 1",
                                       "columns": [{"name": "a", "type": "blob"}]})")
                                  << R"(column 1 "type" has unknown type "blob")";
    // "c" is neither "a" nor "b", so the update rule names a column the definition lacks.
    QTest::newRow("update names a missing column")
        << "d_upd"
        << (R"({"name": "d_upd", "query": "select 1", )" + cols +
            R"(, "update": {"table": "t", "key": ["a"], "updatable": ["c"]}})")
        << R"("update" names the column "c", which the definition lacks)";
    // An update rule with a table but no "key" list is rejected.
    QTest::newRow("update without key")
        << "d_nokey"
        << (R"({"name": "d_nokey", "query": "select 1", )" + cols + R"(, "update": {"table": "t"}})")
        << R"("update.key" must name at least one column)";
    // The file is d_file.json but its "name" says d_other; the two must agree.
    QTest::newRow("name differs from file")
        << "d_file" << (R"({"name": "d_other", "query": "select 1", )" + cols + "}")
        << R"("name" is "d_other", not "d_file")";
    // Negative widths are rejected with the column's 1-based position.
    QTest::newRow("negative view width")
        << "d_width" << QByteArray(R"({"name": "d_width", "query": "select 1",
                          "columns": [{"name": "a", "type": "text", "width": -3}]})")
        << R"(column 1 "width" must be a number not below 0)";
    // The update rule's names go into statement text: only plain identifiers pass.
    QTest::newRow("update table not a plain name")
        << "d_table"
        << (R"({"name": "d_table", "query": "select 1", )" + cols +
            R"(, "update": {"table": "t; drop table t", "key": ["a"]}})")
        << R"("update" names "t; drop table t", which is not a plain table or column name)";
    // The key "a b" does exist among the columns, so the missing-column rule does not apply. The
    // expected message is the one about a name that is not plain.
    QTest::newRow("update column not a plain name")
        << "d_keyname" << QByteArray(R"({"name": "d_keyname", "query": "select 1",
                          "columns": [{"name": "a b", "type": "text"}],
                          "update": {"table": "s.t", "key": ["a b"]}})")
        << R"("update" names "a b", which is not a plain table or column name)";
}

// Each row gets its own temporary directory, removed when dir goes out of scope, so files from
// earlier rows cannot be found by later ones.
void tst_definitions::loaderErrors() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString error = loadError(dir.path(), name, content);
    // contains(), not equality: the message carries more text, such as the file path checked next.
    QVERIFY2(error.contains(expected), qPrintable(error));
    // The message names the file.
    QVERIFY2(error.contains(QDir(dir.path()).filePath(name + QStringLiteral(".json"))), qPrintable(error));
}

// Each row supplies only the inside of the "layout" object; the surrounding definition is fixed in
// layoutErrors.
void tst_definitions::layoutErrors_data() {
    QTest::addColumn<QByteArray>("layout");  // the inside of the layout object; empty: a list instead
    QTest::addColumn<QString>("expected");

    // Plain row: the layout text stands alone, so rows testing the detail list itself use this.
    const auto row = [](const char* tag, const char* layout, const char* expected) {
        QTest::newRow(tag) << QByteArray(layout) << QString::fromUtf8(expected);
    };
    // The same with a good detail column in front, so that only `rest` is wrong.
    const auto rowWith = [](const char* tag, const char* rest, const char* expected) {
        // Prefixes a valid detail entry on column "a", so the "at least one detail column" rule is
        // met and only the appended field can fail.
        QTest::newRow(tag) << QByteArray(R"("detail": [{"column": "a", "label": "A"}], )") + rest
                           << QString::fromUtf8(expected);
    };

    // The empty layout becomes "[]" in layoutErrors, a list where an object is required.
    row("layout not an object", "", R"("layout" must be an object)");
    rowWith("orientation neither", R"("orientation": "sideways")",
            R"("layout" "orientation" must be "portrait" or "landscape")");
    rowWith("header not a list", R"("header": {"column": "a"})", R"("layout" "header" must be a list)");
    // Positions are 1-based: the string "b" is the second header entry, hence "field 2".
    rowWith("header field not an object", R"("header": [{"column": "a"}, "b"])",
            R"("layout" header field 2 must be an object)");
    rowWith("header names a missing column", R"("header": [{"column": "c", "label": "C:"}])",
            R"("layout" header field 1 names the column "c", which the definition lacks)");
    // A header field with no "column" is reported as naming the empty column "".
    rowWith("header field without a column", R"("header": [{"label": "A:"}])",
            R"("layout" header field 1 names the column "", which the definition lacks)");
    row("detail not a list", R"("detail": {"column": "a"})", R"("layout" "detail" must be a list)");
    row("detail column not an object", R"("detail": [{"column": "a"}, 7])",
        R"("layout" detail column 2 must be an object)");
    row("detail names a missing column", R"("detail": [{"column": "a"}, {"column": "qtty"}])",
        R"("layout" detail column 2 names the column "qtty", which the definition lacks)");
    row("detail width below 0", R"("detail": [{"column": "a", "width": -1}])",
        R"("layout" detail column 1 "width" must be a number not below 0)");
    // A width given as text is rejected with the same message as a negative one.
    row("detail width as text", R"("detail": [{"column": "a", "width": "8"}])",
        R"("layout" detail column 1 "width" must be a number not below 0)");
    // A layout with only a title has no detail list at all, which is reported like an empty one.
    row("no detail", R"("title": "T")", R"("layout" "detail" must list at least one column)");
    row("empty detail", R"("title": "T", "detail": [])",
        R"("layout" "detail" must list at least one column)");
    rowWith("picture not an object", R"("picture": "b")", R"("layout" "picture" must be an object)");
    row("picture alone names a missing column", R"("picture": {"column": "pic"})",
        R"("layout" "picture" names the column "pic", which the definition lacks)");
    rowWith("picture width_mm below 0", R"("picture": {"column": "a", "width_mm": -18})",
            R"("layout" "picture" "width_mm" must be a number not below 0)");
    rowWith("picture height_mm as text", R"("picture": {"column": "a", "height_mm": "18"})",
            R"("layout" "picture" "height_mm" must be a number not below 0)");
    rowWith("totals not a list", R"("totals": 1)", R"("layout" "totals" must be a list)");
    rowWith("total not an object", R"("totals": [[]])", R"("layout" total 1 must be an object)");
    // "b" exists, so the first total passes and the error names total 2, "sum".
    rowWith("total names a missing column", R"("totals": [{"column": "b"}, {"column": "sum"}])",
            R"("layout" total 2 names the column "sum", which the definition lacks)");
}

// A bad layout stops the load, with the file and the field, like every other definition error.
void tst_definitions::layoutErrors() {
    QFETCH(QByteArray, layout);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The fixed definition has columns "a" and "b". For example, the layout text "title": "T"
    // gives …"layout": {"title": "T"}} and an empty one gives …"layout": []}.
    const QByteArray content = R"({"name": "d_layout", "query": "select 1",
        "columns": [{"name": "a", "type": "text"}, {"name": "b", "type": "number"}],
        "layout": )" + (layout.isEmpty() ? QByteArray("[]") : "{" + layout + "}") +
                               "}";
    // Every row uses the file name d_layout, inside a fresh temporary directory.
    const QString error = loadError(dir.path(), QStringLiteral("d_layout"), content);
    QVERIFY2(error.contains(expected), qPrintable(error));
    QVERIFY2(error.contains(QDir(dir.path()).filePath(QStringLiteral("d_layout.json"))), qPrintable(error));
}

// Row counts each shipped definition must return for given arguments on the demo data. The column
// is long to match the type retrieve returns.
void tst_definitions::retrieveRowCounts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<long>("rows");

    // Short alias for the demo year series, used by most order keys.
    const char* y = demo::kYrSr;
    // Rows are gathered in an array first so that each case reads as one line of tag, definition,
    // arguments and count.
    struct Case {
        const char* tag;
        QString name;
        QVariantList args;
        long rows;
    };
    // The zero cases check that every key part has to match: a missing order number, the type of
    // another contract, a lower-case style and an empty key all return no rows. The quote case
    // returns its one row, so a quote inside an argument is treated as data.
    const Case cases[] = {
        {"po three items", reports::d_w_po_rpt3, orderKey(y, demo::kOrder3Type, demo::kOrder3No),
         demo::kOrder3Items},
        {"po one item", reports::d_w_po_rpt3, orderKey(y, demo::kOrder1Type, demo::kOrder1No), 1},
        {"po two items", reports::d_w_po_rpt3, orderKey(y, demo::kOrder2Type, demo::kOrder2No), 2},
        {"po twenty items", reports::d_w_po_rpt3, orderKey(y, demo::kOrder20Type, demo::kOrder20No),
         demo::kOrder20Items},
        {"po other year", reports::d_w_po_rpt3,
         orderKey(demo::kOtherYrSr, demo::kOrder3Type, demo::kOrder3No), demo::kOtherYearOrderItems},
        {"po no such order", reports::d_w_po_rpt3, orderKey(y, demo::kOrder3Type, demo::kNoOrderNo), 0},
        {"po type with blanks", reports::d_w_po_rpt3, orderKey(y, demo::kPoTypeABlanks, demo::kOrder3No), 0},
        {"fg three lines", reports::d_w_fgstkdetail, {s(demo::kFgContType), s(demo::kFgContNo3)}, 3},
        {"fg two lines", reports::d_w_fgstkdetail, {s(demo::kFgContType), s(demo::kFgContNo2)}, 2},
        {"fg one line", reports::d_w_fgstkdetail, {s(demo::kFgLcType), s(demo::kFgLcNo1)}, 1},
        {"fg type of another contract",
         reports::d_w_fgstkdetail,
         {s(demo::kFgLcType), s(demo::kFgContNo3)},
         0},
        {"fg empty key", reports::d_w_fgstkdetail, {QString(""), QString("")}, 0},
        {"lastpur two lines", reports::d_lastpurcont2, {s(demo::kLastPurStyle2)}, 2},
        {"lastpur one line", reports::d_lastpurcont2, {s(demo::kLastPurStyle1)}, 1},
        {"lastpur lower case", reports::d_lastpurcont2, {s(demo::kLastPurStyle2).toLower()}, 0},
        {"rm three makers", reports::d_w_rmcurrprice, {s(demo::kRmCode3)}, 3},
        {"rm two makers", reports::d_w_rmcurrprice, {s(demo::kRmCode2)}, 2},
        {"rm one maker", reports::d_w_rmcurrprice, {s(demo::kRmCode1)}, 1},
        {"mould R of R and S", reports::d_w_rubberstk, {s("R"), s(demo::kStyleRS)}, 1},
        {"mould S of R and S", reports::d_w_rubberstk, {s("S"), s(demo::kStyleRS)}, 1},
        {"mould two R", reports::d_w_rubberstk, {s("R"), s(demo::kStyleTwoR)}, 2},
        {"mould no S", reports::d_w_rubberstk, {s("S"), s(demo::kStyleTwoR)}, 0},
        {"mould style without records", reports::d_w_rubberstk, {s("R"), s(demo::kStyleNoRecords)}, 0},
        {"mould style with a quote", reports::d_w_rubberstk, {s("R"), s(demo::kStyleQuote)}, 1},
    };
    // The tag becomes the row name Qt Test reports on failure.
    for (const Case& c : cases)
        QTest::newRow(c.tag) << c.name << c.args << c.rows;
}

// Retrieval against the shared database; nothing is written.
void tst_definitions::retrieveRowCounts() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, name);
    QFETCH(QVariantList, args);
    QFETCH(long, rows);

    host::Transaction t;
    QVERIFY(shared(backend).connect(t));
    host::DataStore ds;
    ds.setDataObject(shipped(name));
    ds.setTransObject(&t);
    // retrieve returns the number of rows it fetched.
    QCOMPARE(ds.retrieve(args), rows);
    // Zero rows is not enough: SQLCode must also be 0, so a failing statement cannot pass as an
    // empty result.
    QVERIFY2(t.SQLCode == 0, qPrintable(t.SQLErrText));
    // The rows kept in the DataStore must match the count retrieve reported.
    QCOMPARE(ds.rowCount(), rows);
}

// The cells the production order form export relies on, by position, with their types and nulls.
void tst_definitions::poReportCells() {
    QFETCH_GLOBAL(QString, backend);
    TestDb& db = shared(backend);
    host::Transaction t;
    QVERIFY(db.connect(t));
    host::DataStore ds;
    ds.setDataObject(shipped(reports::d_w_po_rpt3));
    ds.setTransObject(&t);
    // 3L, not 3: QCOMPARE needs both sides to have retrieve's long type.
    QCOMPARE(ds.retrieve(orderKey(demo::kYrSr, demo::kOrder3Type, demo::kOrder3No)), 3L);
    QCOMPARE(ds.columnCount(), 36);

    // Header columns, blanks of the order number kept for the export to trim.
    QCOMPARE(ds.item(1, 1), QVariant(s(demo::kOrder3OrdNo1)));
    QCOMPARE(ds.item(1, 2), QVariant(s(demo::kOrder3OrdNo2)));
    QCOMPARE(ds.getItemString(1, 25), s(demo::kCustomerCode));
    // The order date must arrive as a QDateTime on every server, not as text, before its date part
    // is compared.
    QCOMPARE(ds.item(1, 26).metaType().id(), QMetaType::QDateTime);
    QCOMPARE(ds.getItemDateTime(1, 26).date(), QDate::fromString(s(demo::kOrder3Date), Qt::ISODate));
    QCOMPARE(ds.getItemDateTime(1, 27).date(), QDate::fromString(s(demo::kOrder3Delivery), Qt::ISODate));
    // Columns 28 and 30 are null for this order; the end of the test shows the same columns filled
    // for the one-item order.
    QVERIFY(ds.isNull(1, 28));
    QVERIFY(ds.isNull(1, 30));
    QVERIFY(!ds.getItemString(1, 29).isEmpty());
    // Columns 31 to 36 only need to be non-empty; the failure message names the column number.
    for (int c = 31; c <= 36; ++c)
        QVERIFY2(!ds.getItemString(1, c).isEmpty(), qPrintable(QString::number(c)));

    // Item 1: metals 18K / null / Y, stone weight null with quality VS, price 200, quantity 10.
    QCOMPARE(ds.item(1, 10).metaType().id(), QMetaType::Double);
    QCOMPARE(ds.getItemNumber(1, 10), 10.0);
    QCOMPARE(ds.getItemString(1, 12), QStringLiteral("18K"));
    QVERIFY(ds.isNull(1, 13));
    QCOMPARE(ds.getItemString(1, 14), QStringLiteral("Y"));
    QVERIFY(ds.isNull(1, 18));
    QCOMPARE(ds.getItemString(1, 19), QStringLiteral("VS"));
    QCOMPARE(ds.getItemNumber(1, 20), 200.0);
    // Only the total of columns 15, 16 and 17 is pinned here, not each part.
    QCOMPARE(ds.getItemNumber(1, 15) + ds.getItemNumber(1, 16) + ds.getItemNumber(1, 17), 3.25);
    // Item 2: quantity 2.7 at 100.
    QCOMPARE(ds.getItemNumber(2, 10), 2.7);
    QCOMPARE(ds.getItemNumber(2, 20), 100.0);

    // Column 23: absolute paths; item 2's file is missing, the fallback beside the others is there.
    const QDir sketches(db.sketchesDir());
    // One check per item of the three-item order. The row number is compared with the item number
    // whose picture file is missing.
    for (long row = 1; row <= 3; ++row) {
        const QFileInfo pic(ds.getItemString(row, 23));
        QVERIFY2(pic.isAbsolute(), qPrintable(pic.filePath()));
        // canonicalPath resolves links and relative parts on both sides, so the directories
        // compare equal however the path was spelled.
        QCOMPARE(QDir(pic.absolutePath()).canonicalPath(), sketches.canonicalPath());
        QCOMPARE(pic.exists(), row != demo::kOrder3MissingPictureItem);
    }
    // The fallback picture must exist in the same sketches directory as the others.
    QVERIFY(QFileInfo::exists(sketches.filePath(s(demo::kFallbackPicture))));

    // The one-item order fills the two header columns that may be null.
    QCOMPARE(ds.retrieve(orderKey(demo::kYrSr, demo::kOrder1Type, demo::kOrder1No)), 1L);
    QCOMPARE(ds.getItemString(1, 28), s(demo::kOrder1Stamp));
    QCOMPARE(ds.getItemString(1, 30), s(demo::kOrder1CustPo));
}

// Items 1..20 come in item order (as numbers: 2 before 10), each picture present.
void tst_definitions::poReportRowsInItemOrder() {
    QFETCH_GLOBAL(QString, backend);
    host::Transaction t;
    QVERIFY(shared(backend).connect(t));
    host::DataStore ds;
    ds.setDataObject(shipped(reports::d_w_po_rpt3));
    ds.setTransObject(&t);
    QCOMPARE(ds.retrieve(orderKey(demo::kYrSr, demo::kOrder20Type, demo::kOrder20No)),
             long(demo::kOrder20Items));
    for (long row = 1; row <= ds.rowCount(); ++row) {
        QCOMPARE(ds.getItemString(row, 3), QStringLiteral("R%1-%2").arg(s(demo::kOrder20No)).arg(row));
        QVERIFY(QFileInfo::exists(ds.getItemString(row, 23)));
    }
}

// Columns are addressed by name here rather than by position.
void tst_definitions::mouldRecordCells() {
    QFETCH_GLOBAL(QString, backend);
    host::Transaction t;
    QVERIFY(shared(backend).connect(t));
    host::DataStore ds;
    ds.setDataObject(shipped(reports::d_w_rubberstk));
    ds.setTransObject(&t);
    QCOMPARE(ds.retrieve({QStringLiteral("R"), s(demo::kStyleTwoR)}), 2L);
    QCOMPARE(ds.getItemString(1, "location_cd"), QStringLiteral("JHPS1"));
    QCOMPARE(ds.getItemString(2, "location_cd"), QStringLiteral("JHPS2"));
    QCOMPARE(ds.getItemString(2, "cca"), s(demo::kMouldCca));
    QCOMPARE(ds.getItemString(2, "mould_type"), QStringLiteral("R"));
    // The two icr cost and amount columns are null in this record, not zero.
    QVERIFY(ds.isNull(2, "costicr"));
    QVERIFY(ds.isNull(2, "amt_closicr"));
    QCOMPARE(ds.getItemNumber(2, "clos_pieces"), 5.0);
    // The closing amount is cost times pieces: with clos_pieces 5, amt_closlca must equal costlca
    // × 5.
    QCOMPARE(ds.getItemNumber(2, "amt_closlca"), ds.getItemNumber(2, "costlca") * 5.0);
}

// The counts the windows' own statements see on the demo data, run in their stored spelling.
void tst_definitions::demoFactsForTheWindows() {
    QFETCH_GLOBAL(QString, backend);
    host::Transaction t;
    QVERIFY(shared(backend).connect(t));
    // Returns -1 when the statement fails or yields nothing, so the QCOMPARE fails with a value no
    // count can have.
    const auto count = [&t](const char* stored) {
        QVariantList into;
        t.selectInto(s(stored), {}, into);
        return t.SQLCode == 0 && !into.isEmpty() ? host::toNumber(into.front()) : -1.0;
    };
    QCOMPARE(count("select count(cyr_sr) from ja_s_yearseries "), double(demo::kYearSeriesCount));
    QCOMPARE(count("select count ( distinct type ) from ja_m_aso "), double(demo::kAsoDistinctRawTypes));
    QCOMPARE(count("select count(*) from (select distinct ltrim ( rtrim ( type ) ) as t FROM JA_m_aso ) x"),
             double(demo::kAsoDistinctTrimmedTypes));
    QCOMPARE(count("select count(*) from ja_m_rmmfg"), double(demo::kRmRows));
    QCOMPARE(count("select count(*) from ja_d_salinvrep"), double(demo::kInvoiceRows));
    QCOMPARE(count("select count(*) from ja_m_rsmaster"), double(demo::kMouldRecords));
    // The backup table is empty in the shared database; only backupCopiesEveryColumn fills one,
    // and it uses its own database.
    QCOMPARE(count("select count(*) from ja_m_rsmaster_bef_upd"), 0.0);

    QStringList got;
    t.withConnection([&](QSqlDatabase& c) {
        QSqlQuery codes(c);
        // translate adapts the double-quoted identifiers to the connected server. On failure the
        // error text is added to got, so the comparison below prints it.
        if (!codes.exec(t.translate(s(
                R"(SELECT DISTINCT "JA_M_RMMFG"."RMCODE" FROM "JA_M_RMMFG" ORDER BY "JA_M_RMMFG"."RMCODE" ASC )"))))
            got << codes.lastError().text();
        while (codes.next())
            got << codes.value(0).toString();
    });
    // The distinct raw material codes, in ascending order.
    QCOMPARE(got, (QStringList{"CZ-WHT", "GLD18K", "PLT950", "SLV925"}));

    QVariantList into;
    // selectInto returns 0 when a row was found and fills into with its value.
    QCOMPARE(
        t.selectInto(s("select msty from ja_prc_style_m where mono =' ' "), {s(demo::kStyleNoRecords)}, into),
        0L);
    QCOMPARE(into.value(0).toString(), QStringLiteral("EARRING"));
    QCOMPARE(
        t.selectInto(s("select msty from ja_prc_style_m where mono =' ' "), {s(demo::kStyleNoType)}, into),
        0L);
    // A style without a type gives a null value, not an empty string.
    QVERIFY(into.value(0).isNull());
    // 100 is the not-found code: no style row matches.
    QCOMPARE(
        t.selectInto(s("select msty from ja_prc_style_m where mono =' ' "), {s(demo::kStyleUnknown)}, into),
        100L);
}

// The mould window's backup copies all columns by position; copies of other styles, or the same
// style again, must not collide in the backup.
void tst_definitions::backupCopiesEveryColumn() {
    // A private database, because this test inserts rows and commits them.
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    // The statement text, including "select *from", is the mould window's own spelling.
    const QString copy = QStringLiteral(
        "insert into ja_m_rsmaster_bef_upd select *from ja_m_rsmaster where style_no =' ' and mould_type "
        "='R' ");
    // The style with two R moulds copies two rows.
    QCOMPARE(t.execute(copy, {s(demo::kStyleTwoR)}), 0L);
    QCOMPARE(t.SQLNRows, 2L);
    // The same style is copied twice; both inserts must succeed, so the backup table takes the
    // same rows again without a key clash.
    QCOMPARE(t.execute(copy, {s(demo::kStyleRS)}), 0L);
    QCOMPARE(t.execute(copy, {s(demo::kStyleRS)}), 0L);
    QCOMPARE(t.execute(copy, {s(demo::kStyleQuote)}), 0L);
    QCOMPARE(t.SQLNRows, 1L);
    // One commit covers all four copies: 2 + 1 + 1 + 1 = 5 backup rows.
    QCOMPARE(t.commit(), 0L);

    // Row by row and column by column the copies equal their originals (nulls included).
    std::vector<QVariantList> joined;  // each backup row's columns, then its original's
    bool ran = false;
    t.withConnection([&](QSqlDatabase& c) {
        QSqlQuery q(c);
        // Joins each backup row to its original on the five columns that identify a mould record.
        // The repeated copies each match the same original.
        ran = q.exec(QStringLiteral(
            "select b.*, m.* from ja_m_rsmaster_bef_upd b join ja_m_rsmaster m on m.cca = b.cca and m.yr_sr "
            "= "
            "b.yr_sr "
            "and m.style_no = b.style_no and m.mould_type = b.mould_type and m.location_cd = b.location_cd"));
        while (q.next()) {
            QVariantList row;
            // Reads every column of the joined row: the backup's first, then the original's.
            for (int col = 0; col < q.record().count(); ++col)
                row << q.value(col);
            joined.push_back(row);
        }
    });
    QVERIFY(ran);
    for (const QVariantList& row : joined) {
        // Half of the joined width per table, which must be 15, the same count as d_w_rubberstk's
        // columns.
        const int n = int(row.size()) / 2;
        QCOMPARE(n, 15);
        for (int c = 0; c < n; ++c) {
            // Nullness is compared separately from the values, so a null copied as some other
            // value is reported.
            QCOMPARE(row[c].isNull(), row[n + c].isNull());
            QCOMPARE(row[c], row[n + c]);
        }
    }
    // One joined row per backup row: the five copies counted above.
    QCOMPARE(int(joined.size()), 5);
}

// What the windows write through the two updatable definitions lands in the tables.
void tst_definitions::updateRulesWriteThroughTheSchema() {
    // A private database: the updates below are committed.
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));

    host::DataStore prices;
    prices.setDataObject(shipped(reports::d_w_rmcurrprice));
    prices.setTransObject(&t);
    QCOMPARE(prices.retrieve({s(demo::kRmCode3)}), 3L);
    for (long row = 1; row <= prices.rowCount(); ++row) {
        // 10 / 7.7 is a non-terminating fraction; the check below reads back only the exact 10
        // written to CURR_L_PRICE.
        prices.setItem(row, "CURR_I_PRICE", 10.0 / 7.7);
        prices.setItem(row, "CURR_L_PRICE", 10.0);
    }
    // update returns 1 on success; on failure the message shows the transaction's error text.
    QVERIFY2(prices.update() == 1, qPrintable(t.SQLErrText));

    // A new mould record as the window builds it, and new pieces on an existing one.
    host::DataStore moulds;
    moulds.setDataObject(shipped(reports::d_w_rubberstk));
    moulds.setTransObject(&t);
    // The style has no S mould, so the DataStore starts empty and the inserted row is the only
    // one.
    QCOMPARE(moulds.retrieve({QStringLiteral("S"), s(demo::kStyleNoRecords)}), 0L);
    // Every setItem below uses the row number insertRow returns.
    const long row = moulds.insertRow(0);
    const double pieces = 6;
    // All 15 columns are set. The amounts are pieces times the matching cost, for example 6 × 7.7
    // for amt_closlca.
    const QList<std::pair<const char*, QVariant>> values = {{"cca", QStringLiteral("CNZVCN")},
                                                            {"yr_sr", QStringLiteral("07-08")},
                                                            {"style_no", s(demo::kStyleNoRecords)},
                                                            {"style_type", QStringLiteral("EARRING")},
                                                            {"mould_type", QStringLiteral("S")},
                                                            {"location_cd", QStringLiteral("JHPS1")},
                                                            {"clos_pieces", pieces},
                                                            {"costlca", 7.7},
                                                            {"costlcr", 7.7},
                                                            {"costica", 1.0},
                                                            {"costicr", 1.0},
                                                            {"amt_closlca", pieces * 7.7},
                                                            {"amt_closlcr", pieces * 7.7},
                                                            {"amt_closica", pieces},
                                                            {"amt_closicr", pieces}};
    for (const auto& [column, value] : values)
        moulds.setItem(row, column, value);
    // The new row goes through the update rule as an insert into ja_m_rsmaster.
    QVERIFY2(moulds.update() == 1, qPrintable(t.SQLErrText));

    // Retrieving replaces the inserted row with the one R record of the R-and-S style.
    QCOMPARE(moulds.retrieve({QStringLiteral("R"), s(demo::kStyleRS)}), 1L);
    moulds.setItem(1, "clos_pieces", 3.0);
    // The amount is kept consistent with the new piece count: costlca × 3.
    moulds.setItem(1, "amt_closlca", moulds.getItemNumber(1, "costlca") * 3.0);
    QVERIFY2(moulds.update() == 1, qPrintable(t.SQLErrText));
    // One commit makes all three updates visible to the checks below.
    QCOMPARE(t.commit(), 0L);

    QCOMPARE(host::toNumber(db->scalar(QStringLiteral("select count(*) from ja_m_rmmfg where rmcode = ? and "
                                                      "curr_l_price = 10"),
                                       {s(demo::kRmCode3)})),
             3.0);
    // The whole table has only three rows at price 10, so no other raw material's rows were
    // changed.
    QCOMPARE(
        host::toNumber(db->scalar(QStringLiteral("select count(*) from ja_m_rmmfg where curr_l_price = 10"))),
        3.0);
    // The inserted record reads back with the amount written: 6 × 7.7.
    QCOMPARE(
        host::toNumber(db->scalar(
            QStringLiteral("select amt_closlca from ja_m_rsmaster where style_no = ? and mould_type = 'S'"),
            {s(demo::kStyleNoRecords)})),
        pieces * 7.7);
    QCOMPARE(
        host::toNumber(db->scalar(
            QStringLiteral("select clos_pieces from ja_m_rsmaster where style_no = ? and mould_type = 'R'"),
            {s(demo::kStyleRS)})),
        3.0);
}

// The benchmark order: its key is reported, its items retrieve in order, every 50th picture is missing.
void tst_definitions::extraOrder() {
    // Asks TestDb for an extra order of 120 items in a private database.
    QFETCH_GLOBAL(QString, backend);
    const int items = 120;
    auto db = TestDb::create(backend, items);
    // TestDb reports the extra order's key, which must equal the demo constants.
    QCOMPARE(db->extraYrsr, s(demo::kYrSr));
    QCOMPARE(db->extraPotype, s(demo::kExtraOrderType));
    QCOMPARE(db->extraPono, s(demo::kExtraOrderNo));

    host::Transaction t;
    QVERIFY(db->connect(t));
    host::DataStore ds;
    ds.setDataObject(shipped(reports::d_w_po_rpt3));
    ds.setTransObject(&t);
    QCOMPARE(ds.retrieve({db->extraYrsr, db->extraPotype, db->extraPono}), long(items));
    QStringList missing;
    for (long row = 1; row <= ds.rowCount(); ++row) {
        // Collects the row numbers whose picture file does not exist.
        if (!QFileInfo::exists(ds.getItemString(row, 23)))
            missing << QString::number(row);
    }
    // Of 120 items, only items 50 and 100 lack a picture: every 50th.
    QCOMPARE(missing, (QStringList{"50", "100"}));
    // The other orders are unchanged by it.
    QCOMPARE(ds.retrieve(orderKey(demo::kYrSr, demo::kOrder3Type, demo::kOrder3No)), 3L);
}

// Runs the tests under a QCoreApplication, without a GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_definitions)
#include "tst_definitions.moc"
