// The program's statements on every route: keys found only as typed, bound text exact, an update
// that stores the value already there counted, every embedded statement and every shipped report
// definition's query accepted by the server.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/definition.h"
#include "host/core/transaction.h"
#include "testdb.h"

using testsupport::TestDb;
namespace demo = kavel::db::demo;

class tst_portable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void keysAsTyped_data();
    void keysAsTyped();
    void sameValueUpdateCounts();
    void embeddedStatementsRun();
    void definitionQueriesRun();
    void statementsSpelledPortably();
    void inexactDatabaseRefused();
};

namespace {
// Every statement literal of the windows' sources (the runtime's own statements are the server
// rules' and differ by server on purpose): adjacent string literals inside one
// QStringLiteral(...), joined, that start as a statement does. Texts completed with arg() (a %1)
// are not statements yet and are left out.
QStringList embeddedStatements() {
    static const QRegularExpression literal(
        QStringLiteral("QStringLiteral\\(\\s*((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+)\\)"));
    static const QRegularExpression piece(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    static const QRegularExpression statement(
        QStringLiteral("^\\s*(select\\s.+\\sfrom\\s|insert\\s+into\\s|update\\s+\\w+\\s+set\\s|"
                       "delete\\s+(from\\s+)?\\w+\\s+where\\s)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QStringList out;
    for (const char* folder : {"src/main", "src/porpt", "src/tools", "src/mould", "src/tree"}) {
        QDirIterator it(testsupport::sourcePath(QString::fromLatin1(folder)), {QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                QString joined;
                for (auto p = piece.globalMatch(m.next().captured(1)); p.hasNext();)
                    joined += p.next().captured(1);
                joined.replace(QLatin1String("\\\""), QLatin1String("\""))
                    .replace(QLatin1String("\\\\"), QLatin1String("\\"));
                if (statement.match(joined).hasMatch() && !joined.contains(u'%'))
                    out << joined;
            }
        }
    }
    out.removeDuplicates();
    return out;
}

QStringList definitionFiles() {
    return QDir(testsupport::sourcePath(QStringLiteral("definitions")))
        .entryList({QStringLiteral("d_*.json")}, QDir::Files, QDir::Name);
}
}  // namespace

void tst_portable::keysAsTyped_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("found");
    const QString poType =
        QStringLiteral("select count(*) from ja_m_pohdr where yr_sr = '07-08' and po_type =' ' ");
    const QString style = QStringLiteral("select count(*) from ja_m_rsmaster where style_no =' ' ");
    const QString contract =
        QStringLiteral("select count(*) from ja_d_fgstock where cont_type = 'EX' and cont_no =' ' ");
    const QString invoice = QStringLiteral("select count(*) from ja_d_salinvrep where inv_type =' ' ");
    QTest::newRow("PO type as typed") << poType << QStringLiteral("B") << 1;
    QTest::newRow("PO type lower case") << poType << QStringLiteral("b") << 0;
    QTest::newRow("PO type trailing blank") << poType << QStringLiteral("B ") << 0;
    QTest::newRow("style as typed") << style << QString::fromLatin1(demo::kStyleRS) << 2;
    QTest::newRow("style lower case") << style << QString::fromLatin1(demo::kStyleRS).toLower() << 0;
    QTest::newRow("style trailing blank") << style << QString::fromLatin1(demo::kStyleRS) + u' ' << 0;
    QTest::newRow("stock number as typed") << contract << QString::fromLatin1(demo::kFgContNo2) << 2;
    QTest::newRow("stock number trailing blank")
        << contract << QString::fromLatin1(demo::kFgContNo2) + u' ' << 0;
    QTest::newRow("invoice type lower case") << invoice << QStringLiteral("ex") << 0;
}

// A key is found only as typed: case and trailing blanks count on every server, and a bound text
// reaches the server without anything added (so the key typed exactly is found).
void tst_portable::keysAsTyped() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, sql);
    QFETCH(QString, key);
    QFETCH(int, found);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    QVariantList into;
    QCOMPARE(t.selectInto(sql, {key}, into), 0);
    QCOMPARE(into.value(0).toInt(), found);
}

// An UPDATE that stores what the record holds already counts the record it found: the program
// takes "no row" for "changed or deleted by someone else".
void tst_portable::sameValueUpdateCounts() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    QCOMPARE(
        t.execute(QStringLiteral("update ja_m_rsmaster set clos_pieces = clos_pieces where style_no =' ' "),
                  {QString::fromLatin1(demo::kStyleRS)}),
        0);
    QCOMPARE(t.SQLNRows, 2L);
    QCOMPARE(t.rollback(), 0);
}

// Every statement the windows run is taken by the server as written (inputs that match nothing;
// whatever changes is rolled back).
void tst_portable::embeddedStatementsRun() {
    QFETCH_GLOBAL(QString, backend);
    const QStringList statements = embeddedStatements();
    QVERIFY2(statements.size() >= 10, qPrintable(statements.join(u'\n')));
    qInfo("%lld embedded statements", qlonglong(statements.size()));
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    for (const QString& stored : statements) {
        const int inputs = t.rules().translate(stored).inputs;
        QVariantList values;
        for (int i = 0; i < inputs; ++i)
            values << QStringLiteral("-none-");
        const int code = t.execute(stored, values);
        QVERIFY2(code == 0 || code == 100, qPrintable(stored + QStringLiteral(": ") + t.SQLErrText));
    }
    QCOMPARE(t.rollback(), 0);
}

// Every shipped report definition's query, in the spelling for this server, runs and returns the
// definition's columns.
void tst_portable::definitionQueriesRun() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    const QStringList files = definitionFiles();
    QVERIFY(!files.isEmpty());
    for (const QString& file : files) {
        const host::ReportDefinition def = host::ReportDefinition::load(
            QFileInfo(file).completeBaseName(), testsupport::sourcePath(QStringLiteral("definitions")));
        QVariantList args;
        for (const host::ArgumentDef& a : def.arguments)
            args << (a.type == host::ColumnType::Text ? QVariant(QStringLiteral("-none-")) : QVariant(0));
        host::DataStore rows;
        rows.setDataObject(def);
        rows.setTransObject(&t);
        QVERIFY2(rows.retrieve(args) >= 0, qPrintable(def.name + QStringLiteral(": ") + t.SQLErrText));
    }
}

// What only some servers read the same: a blank between a function's name and its parenthesis
// (a call of a stored routine on some), || (OR on some), table names in capitals (case-sensitive
// on some).
void tst_portable::statementsSpelledPortably() {
    KAVEL_SQLITE_ONLY();
    static const QRegularExpression blankCall(
        QStringLiteral("\\b(count|sum|min|max|avg|ltrim|rtrim|trim|upper|lower|coalesce|nvl|substr|abs|round|"
                       "trunc)\\s+\\("),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression capitalTable(QStringLiteral("\\bJA_[A-Z0-9_]*[A-Z]"));
    QStringList texts = embeddedStatements();
    for (const QString& file : definitionFiles()) {
        QFile f(QDir(testsupport::sourcePath(QStringLiteral("definitions"))).filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject def = QJsonDocument::fromJson(f.readAll()).object();
        // || only in a query for SQLite, whose older versions lack CONCAT.
        QStringList queries{def.value(QLatin1String("query")).toString()};
        const QJsonObject perServer = def.value(QLatin1String("queries")).toObject();
        for (auto q = perServer.begin(); q != perServer.end(); ++q) {
            if (q.key() != QLatin1String("sqlite"))
                queries << q.value().toString();
        }
        for (const QString& query : queries)
            QVERIFY2(!query.contains(QLatin1String("||")),
                     qPrintable(file + QStringLiteral(": use CONCAT, not ||")));
        texts << queries;
    }
    for (const QString& text : texts) {
        QVERIFY2(!blankCall.match(text).hasMatch(), qPrintable(text));
        QVERIFY2(!capitalTable.match(text).hasMatch(), qPrintable(text));
    }
}

// A MariaDB database created with the server's default collation (case-insensitive, trailing
// blanks ignored) is refused at connect, with the words that fix it.
void tst_portable::inexactDatabaseRefused() {
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("mariadb"))
        QSKIP("a database that compares inexactly is made here on MariaDB only");
    auto db = TestDb::create(backend);
    const QString loose = QStringLiteral("kl_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    QVERIFY(db->exec(QStringLiteral("CREATE DATABASE %1").arg(loose)));
    host::Transaction t;
    db->configure(t);
    t.Database.replace(db->mariaDatabase(), loose);
    QVERIFY(t.connect() != 0);
    QVERIFY2(t.SQLErrText.contains(QLatin1String("'A' equals 'a'")), qPrintable(t.SQLErrText));
    QVERIFY2(t.SQLErrText.contains(QLatin1String("'A' equals 'A '")), qPrintable(t.SQLErrText));
    QVERIFY2(t.SQLErrText.contains(QLatin1String("COLLATE utf8mb4_nopad_bin")), qPrintable(t.SQLErrText));
    QVERIFY(db->exec(QStringLiteral("DROP DATABASE %1").arg(loose)));
}

QTEST_GUILESS_MAIN(tst_portable)
#include "tst_portable.moc"
