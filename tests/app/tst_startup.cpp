#include <QApplication>
#include <QTest>

#include "app/application.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/ui/registry.h"
#include "recordingdialogs.h"
#include "testdb.h"

using testsupport::RecordingDialogs;
using testsupport::TestDb;

namespace {
int visibleWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->isVisible() ? 1 : 0;
    return n;
}
}  // namespace

class tst_startup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { registerAllWindows(); }
    void cleanup() {
        host::WindowRegistry::instance().closeAll();
        QApplication::processEvents();
        host::sqlca().disconnect();
    }
    void connectsAndOpensMain_data();
    void connectsAndOpensMain();
    void failureShowsOneMessage_data();
    void failureShowsOneMessage();
    void settingsFileAndDefaults();
};

void tst_startup::connectsAndOpensMain_data() {
    TestDb::addBackendColumn();
    TestDb::addBackendRows();
}

void tst_startup::connectsAndOpensMain() {
    QFETCH(QString, backend);
    auto db = TestDb::create(backend);
    db->install();
    RecordingDialogs rec;
    kavelrpt app;
    app.create();
    QCOMPARE(app.appname, QStringLiteral("kavelrpt"));
    QVERIFY(app.open(QStringLiteral("any text /x --y")));
    QVERIFY(rec.messages.isEmpty());
    QCOMPARE(visibleWindows(), 1);
    QVERIFY(host::WindowRegistry::instance().find(QStringLiteral("w_main")));
    QCOMPARE(host::sqlca().AutoCommit, false);
    QCOMPARE(host::sqlca().SQLCode, 0L);
    app.destroy();
}

void tst_startup::failureShowsOneMessage_data() {
    QTest::addColumn<QString>("dbms");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("password");
    QTest::newRow("oracle interface not installed") << "O84 Oracle8/8i (8.x.4+)"
                                                    << ""
                                                    << "WrongPass42";
    QTest::newRow("sqlite file missing") << "SQLite"
                                         << "/nonexistent/kavelrpt.db"
                                         << "WrongPass42";
    if (TestDb::postgresAvailable()) {
        QTest::newRow("postgres wrong password") << "PostgreSQL"
                                                 << "postgres"
                                                 << "WrongPass42";
        // Passwords that occur in the server's answer or address: the answer stays as written.
        for (const char* word : {"e", "127", "authentication"})
            QTest::addRow("postgres wrong password %s", word) << "PostgreSQL"
                                                              << "postgres" << QString::fromLatin1(word);
    }
}

// Any failure: exactly one "NOT YET CONNECT" with an empty title and no window; the driver's or
// server's words in the details, as they wrote them, never the password.
void tst_startup::failureShowsOneMessage() {
    QFETCH(QString, dbms);
    QFETCH(QString, database);
    QFETCH(QString, password);
    host::Settings s = host::Settings::defaults();
    s.dbms = dbms;
    s.database = database;
    s.logPass = password;
    if (dbms == QLatin1String("PostgreSQL")) {
        const testsupport::PgServer pg = testsupport::PgServer::fromEnvironment();
        s.serverName = QStringLiteral("%1:%2").arg(pg.host).arg(pg.port);
        s.logId = pg.user;
    }
    host::setSettings(s);
    RecordingDialogs rec;
    kavelrpt app;
    app.create();
    QVERIFY(!app.open(QString()));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].title, QString());
    QCOMPARE(rec.messages[0].text, QStringLiteral("NOT YET CONNECT"));
    QCOMPARE(rec.messages[0].icon, host::Icon::Information);
    const QString& details = rec.messages[0].details;
    if (password == QLatin1String("WrongPass42"))  // a word that no answer holds of its own
        QVERIFY(!details.contains(s.logPass));
    if (dbms == QLatin1String("PostgreSQL")) {
        const testsupport::PgServer pg = testsupport::PgServer::fromEnvironment();
        QVERIFY2(
            details.contains(QStringLiteral("password authentication failed for user \"%1\"").arg(pg.user)),
            qPrintable(details));
        QVERIFY2(details.contains(pg.host), qPrintable(details));
        QVERIFY2(!details.contains(u'*'), qPrintable(details));
    }
    QCOMPARE(visibleWindows(), 0);
    QVERIFY(!host::WindowRegistry::instance().find(QStringLiteral("w_main")));
    app.destroy();
}

// Keys missing from the settings file keep the shipped values.
void tst_startup::settingsFileAndDefaults() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("kavelrpt.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "[database]\nDBMS=SQLite\nDatabase=demo.db\nLogPass=ab,cd\nDBParm=\"a=1;b=2\"\n"
            "[paths]\nsketches=pics\n");
    }
    const host::Settings s = host::Settings::load(ini);
    QCOMPARE(s.dbms, QStringLiteral("SQLite"));
    QCOMPARE(s.database, QStringLiteral("demo.db"));
    QCOMPARE(s.sketches, QDir(dir.path()).filePath(QStringLiteral("pics")));
    QCOMPARE(s.logId, QStringLiteral("SJCUX_WX"));
    // A comma or a quoted semicolon belongs to the value.
    QCOMPARE(s.logPass, QStringLiteral("ab,cd"));
    QCOMPARE(s.dbParm, QStringLiteral("a=1;b=2"));
    QVERIFY(s.serverName.endsWith(QStringLiteral(".NMP")));
    QCOMPARE(s.settingsSource, QStringLiteral("d:\\project\\qlm\\JS.ini"));
    QCOMPARE(host::Settings::defaults().logPass, QStringLiteral("QWMRTZ"));
    QCOMPARE(host::Settings::defaults().dbParm, QString());
    const host::Settings d = host::Settings::defaults();
    QCOMPARE(d.dbms, QStringLiteral("O84 Oracle8/8i (8.x.4+)"));
}

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
