/*
 * Tests the startup of the kavelrpt program. It checks connecting and opening the main window, the
 * single failure message when connecting fails, loading an ini file over the shipped defaults,
 * resolving relative paths against the ini file's folder, finding the shipped definitions, and the
 * --version and --help output of both programs. Tests that open the program create a kavelrpt,
 * call create() and then open(), and finish with destroy(). cleanup() resets the state they share
 * after each test: the registered windows and the global sqlca transaction. The global backend
 * table runs each test once per backend row.
 */
#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "app/application.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/ui/registry.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "testdb.h"

using testsupport::RecordingDialogs;
using testsupport::TestDb;

namespace {
// The windows on screen, by class and name (to say which when there are too many).
QStringList visibleWindows() {
    // Only visible top-level widgets count, so a window that still exists but is hidden does not
    // break the window counts. Each entry is the class name, a space and the object name.
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown.append(QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName());
    return shown;
}
}  // namespace

class tst_startup : public QObject {
    Q_OBJECT
private slots:
    // Adds the global backend column: every test runs once per row, and connectsAndOpensMain reads
    // the row with QFETCH_GLOBAL.
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { registerAllWindows(); }
    void cleanup() {
        // Windows are closed first and pending events are handled before the disconnect, so closes
        // that run later in the event loop are finished before the next test counts visible
        // windows.
        host::WindowRegistry::instance().closeAll();
        QApplication::processEvents();
        // Drops the shared connection, so the next test's open() connects from nothing.
        host::sqlca().disconnect();
    }
    void connectsAndOpensMain();
    void failureShowsOneMessage_data();
    void failureShowsOneMessage();
    void settingsFileAndDefaults();
    void relativePathsFollowTheFile_data();
    void relativePathsFollowTheFile();
    void shippedDefinitionsFoundFromTheBuild();
    void versionAndHelp_data();
    void versionAndHelp();
};

void tst_startup::connectsAndOpensMain() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    db->install();
    RecordingDialogs rec;
    kavelrpt app;
    app.create();
    QCOMPARE(app.appname, QStringLiteral("kavelrpt"));
    // The command line is arbitrary text with slash and double-dash words, and open() still
    // succeeds, so such text does not stop startup.
    QVERIFY(app.open(QStringLiteral("any text /x --y")));
    QVERIFY(rec.messages.isEmpty());
    // On failure, the message lists every visible window, joined with commas.
    QVERIFY2(visibleWindows().size() == 1, qPrintable(visibleWindows().join(u',')));
    QVERIFY(host::WindowRegistry::instance().find(windows::w_main));
    // After a successful open, the shared transaction runs with autocommit off and its last
    // SQLCode is 0.
    QCOMPARE(host::sqlca().AutoCommit, false);
    QCOMPARE(host::sqlca().SQLCode, 0L);
    app.destroy();
}

void tst_startup::failureShowsOneMessage_data() {
    QTest::addColumn<QString>("dbms");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("password");
    // The Oracle row has an empty database name. The SQLite row names a file that cannot exist.
    // Neither row needs a server.
    QTest::newRow("oracle interface not installed") << "O84 Oracle8/8i (8.x.4+)"
                                                    << ""
                                                    << "WrongPass42";
    QTest::newRow("sqlite file missing") << "SQLite"
                                         << "/nonexistent/kavelrpt.db"
                                         << "WrongPass42";
    // The PostgreSQL rows are added only when a server can be reached.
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
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, dbms);
    QFETCH(QString, database);
    QFETCH(QString, password);
    // Starts from the defaults, so only dbms, database, password and, for PostgreSQL, the server
    // and user differ.
    host::Settings s = host::Settings::defaults();
    s.dbms = dbms;
    s.database = database;
    s.logPass = password;
    if (dbms == QLatin1String("PostgreSQL")) {
        const testsupport::PgServer pg = testsupport::PgServer::fromEnvironment();
        // Points at the real server and its user, so the only thing that can fail is the password.
        s.serverName = QStringLiteral("%1:%2").arg(pg.host).arg(pg.port);
        s.logId = pg.user;
    }
    // The settings are installed before create() and open(), which start from them.
    host::setSettings(s);
    RecordingDialogs rec;
    kavelrpt app;
    app.create();
    // An empty command line. Every failure must make open() return false.
    QVERIFY(!app.open(QString()));
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].title, QString());
    QCOMPARE(rec.messages[0].text, QStringLiteral("NOT YET CONNECT"));
    QCOMPARE(rec.messages[0].icon, host::Icon::StopSign);  // a failure, as every failure message
    const QString& details = rec.messages[0].details;
    // Only this password is a word that no driver or server answer contains, so only these rows
    // can check that it is absent.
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
    QVERIFY2(visibleWindows().isEmpty(), qPrintable(visibleWindows().join(u',')));
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_main));
    app.destroy();
}

// Keys missing from the settings file keep the shipped values.
void tst_startup::settingsFileAndDefaults() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir dir;
    // The ini file sits in a temporary folder. The relative Database and sketches values resolve
    // against that folder, not the working folder.
    const QString ini = dir.filePath(QStringLiteral("kavelrpt.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Plain QSettings reads an unquoted comma as a string list. The expected "ab,cd" shows
        // that load() keeps the value whole.
        f.write(
            "[database]\nDBMS=SQLite\nDatabase=demo.db\nLogPass=ab,cd\nDBParm=\"a=1;b=2\"\n"
            "[paths]\nsketches=pics\n");
    }
    const host::Settings s = host::Settings::load(ini);
    QCOMPARE(s.dbms, QStringLiteral("SQLite"));
    QCOMPARE(s.database, QDir(dir.path()).filePath(QStringLiteral("demo.db")));
    QCOMPARE(s.sketches, QDir(dir.path()).filePath(QStringLiteral("pics")));
    // logId, serverName and settingsSource are missing from the file, so they come from the
    // shipped values.
    QCOMPARE(s.logId, QStringLiteral("SJCUX_WX"));
    // A comma or a quoted semicolon belongs to the value.
    QCOMPARE(s.logPass, QStringLiteral("ab,cd"));
    QCOMPARE(s.dbParm, QStringLiteral("a=1;b=2"));
    QVERIFY(s.serverName.endsWith(QStringLiteral(".NMP")));
    QCOMPARE(s.settingsSource, QStringLiteral("d:\\project\\qlm\\JS.ini"));
    // The logon password is no constant of the program: the shipped defaults hold the original's.
    QCOMPARE(host::Settings::defaults().logPass, QString());
    QCOMPARE(QSettings(host::Settings::shippedDefaultsFile(), QSettings::IniFormat)
                 .value(QStringLiteral("database/LogPass"))
                 .toString(),
             QStringLiteral("QWMRTZ"));
    QCOMPARE(host::Settings::defaults().dbParm, QString());
    const host::Settings d = host::Settings::defaults();
    // The default DBMS is the same Oracle string as the first failure row.
    QCOMPARE(d.dbms, QStringLiteral("O84 Oracle8/8i (8.x.4+)"));
}

void tst_startup::relativePathsFollowTheFile_data() {
    QTest::addColumn<QString>("dbms");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");  // "@/" stands for the settings file's folder
    // Seven path keys, each in five forms: relative, parent-relative, Unix absolute, drive letter
    // and UNC share. Only the first two are expected to change. With the four Database rows this
    // gives 39 rows.
    for (const char* key : {"definitions", "sketches", "mainBitmap", "settingsSource", "settingsTarget",
                            "listFolder", "pictureFile"}) {
        const QString k = QStringLiteral("paths/") + QLatin1String(key);
        QTest::addRow("%s relative", key) << "SQLite" << k << "site/x"
                                          << "@/site/x";
        QTest::addRow("%s up", key) << "SQLite" << k << "../shared/x"
                                    << "@/../shared/x";
        QTest::addRow("%s absolute", key) << "SQLite" << k << "/srv/kavel/x"
                                          << "/srv/kavel/x";
        // Windows drive and share paths stay as written on every platform, including where QDir
        // would not call them absolute.
        QTest::addRow("%s drive", key) << "SQLite" << k << "d:\\project\\qlm"
                                       << "d:\\project\\qlm";
        QTest::addRow("%s share", key) << "SQLite" << k << "\\\\KVSERVER\\S\\x"
                                       << "\\\\KVSERVER\\S\\x";
    }
    QTest::newRow("sqlite database file") << "SQLite"
                                          << "database/Database"
                                          << "data/demo.db"
                                          << "@/data/demo.db";
    QTest::newRow("sqlite absolute file") << "SQLite"
                                          << "database/Database"
                                          << "/srv/kavel/demo.db"
                                          << "/srv/kavel/demo.db";
    // For a server, Database is a name, not a file.
    QTest::newRow("postgres database name") << "PostgreSQL"
                                            << "database/Database"
                                            << "kavel"
                                            << "kavel";
    QTest::newRow("odbc data source") << "ODBC"
                                      << "database/Database"
                                      << "KAVEL"
                                      << "KAVEL";
}

// Every path in the settings file that is relative is taken relative to the file, wherever the
// program was started from.
void tst_startup::relativePathsFollowTheFile() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, dbms);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // The file sits in a conf subfolder, so "relative to the file" and "relative to the temporary
    // folder" give different answers.
    const QString ini = dir.filePath(QStringLiteral("conf/kavelrpt.ini"));
    {
        // The scope ends the QSettings writer, so the file is written before load() reads it.
        QSettings w(ini, QSettings::IniFormat);
        w.setValue(QStringLiteral("database/DBMS"), dbms);
        w.setValue(key, value);
    }
    const QString cwd = QDir::currentPath();
    // If load() resolved against the working folder, the results would point into the temp folder
    // and the comparison would fail.
    QDir::setCurrent(QDir::tempPath());  // the working folder plays no part
    const host::Settings s = host::Settings::load(ini);
    // The working folder is restored straight after load(), before any check can end the test
    // early.
    QDir::setCurrent(cwd);
    const QMap<QString, QString host::Settings::*> fields = {
        {QStringLiteral("paths/definitions"), &host::Settings::definitions},
        {QStringLiteral("paths/sketches"), &host::Settings::sketches},
        {QStringLiteral("paths/mainBitmap"), &host::Settings::mainBitmap},
        {QStringLiteral("paths/settingsSource"), &host::Settings::settingsSource},
        {QStringLiteral("paths/settingsTarget"), &host::Settings::settingsTarget},
        {QStringLiteral("paths/listFolder"), &host::Settings::listFolder},
        {QStringLiteral("paths/pictureFile"), &host::Settings::pictureFile},
        {QStringLiteral("database/Database"), &host::Settings::database},
    };
    // Stops a row whose key has no field before fields.value() returns a null member pointer.
    QVERIFY(fields.contains(key));
    if (expected.startsWith(QLatin1String("@/")))
        expected = QDir::cleanPath(dir.filePath(QStringLiteral("conf/")) + expected.mid(2));
    QCOMPARE(s.*fields.value(key), expected);
}

// Without a definitions key, a program run from its build finds the shipped definitions (an
// installed one finds them under ../share/kavelrpt; the package check runs that case).
void tst_startup::shippedDefinitionsFoundFromTheBuild() {
    KAVEL_SQLITE_ONLY();
    // No settings file is installed, so definitions comes from the search that starts at the
    // build.
    const QFileInfo found(host::Settings::defaults().definitions);
    QVERIFY2(found.isDir(), qPrintable(found.filePath()));
    const QString source = testsupport::sourcePath(QStringLiteral("definitions"));
#ifdef Q_OS_WIN
    // The Windows build's share folder holds a copy of the definitions (no links there).
    QCOMPARE(QDir(found.filePath()).entryList(QDir::Files, QDir::Name),
             QDir(source).entryList(QDir::Files, QDir::Name));
#else
    // Resolving links gives the same folder as the source tree's definitions.
    QCOMPARE(found.canonicalFilePath(), QFileInfo(source).canonicalFilePath());
#endif
    QVERIFY(found.absoluteFilePath().endsWith(QLatin1String("share/kavelrpt/definitions")));
}

void tst_startup::versionAndHelp_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");
    // The version comes from a build macro. --version must print exactly "name version" and a
    // newline.
    const QString version = QStringLiteral(KAVELRPT_VERSION);
    QTest::newRow("kavelrpt --version")
        << "kavelrpt"
        << "--version" << QStringList{QStringLiteral("kavelrpt ") + version + u'\n'};
    QTest::newRow("kavelrpt -v") << "kavelrpt"
                                 << "-v" << QStringList{QStringLiteral("kavelrpt ") + version + u'\n'};
    QTest::newRow("kavelrpt --help") << "kavelrpt"
                                     << "--help"
                                     << QStringList{QStringLiteral("Usage: kavelrpt"),
                                                    QStringLiteral("@ini (found)"),
                                                    QStringLiteral("KAVELRPT_SETTINGS"),
                                                    QStringLiteral("Report definitions: @defs")};
    QTest::newRow("kavelrpt-export --version")
        << "kavelrpt-export"
        << "--version" << QStringList{QStringLiteral("kavelrpt-export ") + version + u'\n'};
    QTest::newRow("kavelrpt-export --help")
        << "kavelrpt-export"
        << "--help" << QStringList{QStringLiteral("--yrsr"), QStringLiteral("--version")};
}

// Both programs answer --version and --help on stdout with status 0, without a window system (a
// display that cannot be reached would end a program that tried to open one). Any other command
// line is the one the program ignores.
void tst_startup::versionAndHelp() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("site.ini"));
    // Where the relative "defs" in site.ini resolves: next to the ini file. --help must print this
    // path.
    const QString defs = dir.filePath(QStringLiteral("defs"));
    {
        QSettings w(ini, QSettings::IniFormat);
        w.setValue(QStringLiteral("paths/definitions"), QStringLiteral("defs"));
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The programs find their settings file through this variable.
    env.insert(QStringLiteral("KAVELRPT_SETTINGS"), ini);
    // The xcb platform is forced and both display variables are removed, so any attempt to open a
    // window cannot reach a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    // Text: Windows' "\r\n" line ends read as "\n".
    p.start(QStringLiteral(KAVELRPT_BINARY_DIR "/src/app/") + program, {option},
            QIODevice::ReadWrite | QIODevice::Text);
    // Gives up after 30 seconds. A program that hangs fails here.
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    for (QString e : expected) {
        e.replace(QLatin1String("@ini"), QDir::toNativeSeparators(ini));
        e.replace(QLatin1String("@defs"), QDir::toNativeSeparators(defs));
        QVERIFY2(out.contains(e), qPrintable(out));
    }
    // For --version the whole output is compared, so nothing may be printed besides that one line.
    if (option == QLatin1String("--version"))
        QCOMPARE(out, expected.front());
    // Only these options are answered; anything else, or more, is ignored as before.
    QVERIFY(commandLineAnswer({option, QStringLiteral("x")}).isEmpty());
    QVERIFY(commandLineAnswer({option + QLatin1Char('x')}).isEmpty());
    QVERIFY(commandLineAnswer({}).isEmpty());
}

// With QApplication included, QTEST_MAIN builds a QApplication and runs the private slots in
// declaration order.
QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
