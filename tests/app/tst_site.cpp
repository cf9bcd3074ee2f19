// A site's roll-out: layered settings files, errors that name the file, the failure log, the
// administrator's check and the hidden tools shown on request.
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/application.h"
#include "host/core/errors.h"
#include "host/core/log.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/ui/guard.h"
#include "host/ui/registry.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "testdb.h"
#include "windowsession.h"

using testsupport::RecordingDialogs;
using testsupport::TestDb;

namespace {

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(text);
}

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Sets environment variables for one test and puts back what was there.
class Env {
public:
    ~Env() {
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }
    void set(const char* name, const QString& value) {
        if (!saved_.contains(name))
            saved_.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }

private:
    QMap<QByteArray, QByteArray> saved_;
};

// A program of the build, run as a process with `env` over this process's environment; as the
// user `asUser` when given (runuser), since the tests run as root, who may read any file.
struct Run {
    int code = -1;
    QString out, err;
};
Run runProcess(const QString& program, const QStringList& args, const QMap<QString, QString>& env,
               const QString& asUser = QString()) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    const QString path = QStringLiteral(KAVELRPT_BINARY_DIR "/src/app/") + program;
    if (asUser.isEmpty()) {
        p.start(path, args);
    } else {
        // runuser keeps the environment given to it only with --preserve-environment.
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), asUser, QStringLiteral("--preserve-environment"),
                            QStringLiteral("--"), path} +
                    args);
    }
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Whether `user` can be switched to and reach the build's programs (the non-root cases need one).
bool canRunAs(const QString& user) {
    if (::geteuid() != 0)
        return false;
    QProcess p;
    p.start(QStringLiteral("runuser"),
            {QStringLiteral("-u"), user, QStringLiteral("--"),
             QStringLiteral(KAVELRPT_BINARY_DIR "/src/app/kavelrpt"), QStringLiteral("--version")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A folder another user may enter and read (QTemporaryDir makes its folder private).
void openToOthers(const QString& dir) {
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
}

QStringList linesWith(const QString& text, const QString& start) {
    QStringList found;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(start))
            found.append(line);
    return found;
}

// A settings file for a test database: the program's settings as the test installs them.
QString writeSettingsFor(const TestDb& db, const QString& dir, const QStringList& tools = {}) {
    host::Settings s = db.settings();
    s.showTools = tools;
    const QString ini = QDir(dir).filePath(QStringLiteral("kavelrpt.ini"));
    QFile::remove(ini);
    s.save(ini);
    return ini;
}

}  // namespace

class tst_site : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { registerAllWindows(); }
    void cleanup() {
        host::WindowRegistry::instance().closeAll();
        QApplication::processEvents();
        host::sqlca().disconnect();
        host::failurelog::setEnabled(false);
    }
    void layeredSettings_data();
    void layeredSettings();
    void helpListsTheFiles();
    void unusableSettingsFileNamed_data();
    void unusableSettingsFileNamed();
    void unreadableAsAnotherUser();
    void notYetConnectEndsWithStatus1AndIsLogged();
    void logNeverHoldsThePassword();
    void logRotatesUnder1MB();
    void runtimeErrorLoggedWithItsWindow();
    void checkPassesOnTheDemoDatabase();
    void checkNamesADroppedTable();
    void checkNamesAMissingUpdatePrivilege();
    void toolsShownOnRequest();
};

// Site file(s) in XDG_CONFIG_DIRS, the user's in XDG_CONFIG_HOME, KAVELRPT_SETTINGS naming one.
void tst_site::layeredSettings_data() {
    QTest::addColumn<QByteArray>("site1");  // the first folder of XDG_CONFIG_DIRS
    QTest::addColumn<QByteArray>("site2");  // the second
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("named");  // KAVELRPT_SETTINGS names the user file
    QTest::addColumn<QString>("dbms");
    QTest::addColumn<QString>("logId");
    QTest::addColumn<QString>("database");  // "@site1/", "@user/" stand for the file's folder
    QTest::addColumn<QString>("sketches");
    QTest::addColumn<int>("files");
    const QByteArray site =
        "[database]\nDBMS=SQLite\nDatabase=data/kavel.db\nLogId=SITE\n"
        "[paths]\nsketches=pics\n";
    const QByteArray user = "[database]\nLogId=ALICE\n[paths]\nsketches=../mine\n";
    QTest::newRow("site only") << site << QByteArray() << QByteArray() << false << "SQLite"
                               << "SITE"
                               << "@site1/data/kavel.db"
                               << "@site1/pics" << 1;
    QTest::newRow("user only") << QByteArray() << QByteArray() << user << false << "O84 Oracle8/8i (8.x.4+)"
                               << "ALICE"
                               << ""
                               << "@user/../mine" << 1;
    // The user's file overrides the site's key by key; the site's database file stays relative to
    // the site's file, the user's sketches to the user's.
    QTest::newRow("both, keys overridden") << site << QByteArray() << user << false << "SQLite"
                                           << "ALICE"
                                           << "@site1/data/kavel.db"
                                           << "@user/../mine" << 2;
    // The first folder of XDG_CONFIG_DIRS wins over the later ones.
    QTest::newRow("two site folders")
        << QByteArray("[database]\nLogId=FIRST\n") << site << QByteArray() << false << "SQLite"
        << "FIRST"
        << "@site2/data/kavel.db"
        << "@site2/pics" << 2;
    QTest::newRow("KAVELRPT_SETTINGS: the one file")
        << site << QByteArray() << user << true << "O84 Oracle8/8i (8.x.4+)"
        << "ALICE"
        << ""
        << "@user/../mine" << 1;
}

void tst_site::layeredSettings() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QByteArray, site1);
    QFETCH(QByteArray, site2);
    QFETCH(QByteArray, user);
    QFETCH(bool, named);
    QFETCH(QString, dbms);
    QFETCH(QString, logId);
    QFETCH(QString, database);
    QFETCH(QString, sketches);
    QFETCH(int, files);
    QTemporaryDir tmp;
    const QString site1Dir = tmp.filePath(QStringLiteral("etc/xdg"));
    const QString site2Dir = tmp.filePath(QStringLiteral("usr/etc/xdg"));
    const QString userDir = tmp.filePath(QStringLiteral("home/.config"));
    for (const QString& d : {site1Dir, site2Dir, userDir})
        QDir().mkpath(d);
    if (!site1.isEmpty())
        writeFile(site1Dir + QStringLiteral("/kavelrpt.ini"), site1);
    if (!site2.isEmpty())
        writeFile(site2Dir + QStringLiteral("/kavelrpt.ini"), site2);
    if (!user.isEmpty())
        writeFile(userDir + QStringLiteral("/kavelrpt.ini"), user);
    Env env;
    env.set("XDG_CONFIG_DIRS", site1Dir + u':' + site2Dir);
    env.set("XDG_CONFIG_HOME", userDir);
    env.set("KAVELRPT_SETTINGS", named ? userDir + QStringLiteral("/kavelrpt.ini") : QString());

    const host::SettingsLoad loaded = host::Settings::loadStandard();
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    const auto place = [&](QString v) {
        v.replace(QLatin1String("@site1/"), site1Dir + u'/');
        v.replace(QLatin1String("@site2/"), site2Dir + u'/');
        v.replace(QLatin1String("@user/"), userDir + u'/');
        return v.isEmpty() ? v : QDir::cleanPath(v);
    };
    const host::Settings& s = loaded.settings;
    QCOMPARE(s.dbms, dbms);
    QCOMPARE(s.logId, logId);
    QCOMPARE(s.database, place(database));
    QCOMPARE(s.sketches, place(sketches));
    QCOMPARE(s.logPass, host::Settings::defaults().logPass);  // a key no file holds
    QCOMPARE(s.files.size(), files);
    QCOMPARE(loaded.files.size(), named ? 1 : 3);
}

// --help of both programs lists each file looked for with its state, and the log file.
void tst_site::helpListsTheFiles() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    const QString site = tmp.filePath(QStringLiteral("etc/xdg/kavelrpt.ini"));
    const QString user = tmp.filePath(QStringLiteral("home/.config/kavelrpt.ini"));
    writeFile(site, "[database]\nDBMS=SQLite\n");
    QDir().mkpath(QFileInfo(user).absolutePath());
    const QMap<QString, QString> env = {
        {QStringLiteral("XDG_CONFIG_DIRS"), QFileInfo(site).absolutePath()},
        {QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(user).absolutePath()},
        {QStringLiteral("XDG_STATE_HOME"), tmp.filePath(QStringLiteral("state"))},
        {QStringLiteral("KAVELRPT_SETTINGS"), QString()}};
    const QString log = tmp.filePath(QStringLiteral("state/kavelrpt/kavelrpt.log"));
    for (const QString& program : {QStringLiteral("kavelrpt"), QStringLiteral("kavelrpt-export")}) {
        const Run r = runProcess(program, {QStringLiteral("--help")}, env);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Settings file: %1 (found)\n").arg(site)), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("Settings file: %1 (not found)\n").arg(user)),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("Log file: ") + log), qPrintable(r.out));
        // The site's file comes first: the user's overrides it.
        QVERIFY(r.out.indexOf(site) < r.out.indexOf(user));
    }
}

void tst_site::unusableSettingsFileNamed_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("named");  // by KAVELRPT_SETTINGS, else the site's file
    QTest::addColumn<QString>("reason");
    QTest::newRow("named file missing") << "missing" << true << "no such file";
    QTest::newRow("named file not INI") << "json" << true << "not an INI file";
    QTest::newRow("site file not INI") << "binary" << false << "not an INI file";
    QTest::newRow("site file is a folder") << "folder" << false << "a folder";
}

// A settings file that cannot be used stops the start with "NOT YET CONNECT" naming the file and
// the reason (status 1), and the export with the same on stderr (status 2); --help calls it so.
void tst_site::unusableSettingsFileNamed() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, kind);
    QFETCH(bool, named);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(named ? QStringLiteral("conf") : QStringLiteral("etc/xdg"));
    const QString file = QDir(dir).filePath(QStringLiteral("kavelrpt.ini"));
    QDir().mkpath(dir);
    if (kind == QLatin1String("json"))
        writeFile(file, "{\"database\": {\"DBMS\": \"SQLite\"}}\n");
    else if (kind == QLatin1String("binary")) {
        static const char elf[] =
            "\x7f"
            "ELF\x02\x01\x01\0\0\0 [x\n\x01\x02=\n";
        writeFile(file, QByteArray(elf, sizeof elf - 1));  // its zero bytes included
    } else if (kind == QLatin1String("folder"))
        QDir().mkpath(file);
    Env env;
    env.set("KAVELRPT_SETTINGS", named ? file : QString());
    env.set("XDG_CONFIG_DIRS", dir);
    env.set("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("home")));
    env.set("XDG_STATE_HOME", tmp.filePath(QStringLiteral("state")));

    RecordingDialogs rec;
    QCOMPARE(::runProgram(rec), 1);
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, QStringLiteral("NOT YET CONNECT"));
    QCOMPARE(rec.messages[0].title, QString());
    QCOMPARE(rec.messages[0].icon, host::Icon::StopSign);
    QVERIFY2(rec.messages[0].details.contains(file), qPrintable(rec.messages[0].details));
    QVERIFY2(rec.messages[0].details.contains(reason), qPrintable(rec.messages[0].details));
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_main));

    QMap<QString, QString> penv;
    for (const char* name : {"KAVELRPT_SETTINGS", "XDG_CONFIG_DIRS", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        penv.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    const Run exp = runProcess(QStringLiteral("kavelrpt-export"),
                               {QStringLiteral("--yrsr"), QStringLiteral("07-08"), QStringLiteral("--potype"),
                                QStringLiteral("A"), QStringLiteral("--pono"), QStringLiteral("0703"),
                                QStringLiteral("--out"), tmp.filePath(QStringLiteral("x.xlsx"))},
                               penv);
    QCOMPARE(exp.code, 2);
    QVERIFY2(exp.err.startsWith(QStringLiteral("NOT YET CONNECT\n")), qPrintable(exp.err));
    QVERIFY2(exp.err.contains(file) && exp.err.contains(reason), qPrintable(exp.err));
    const Run help = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--help")}, penv);
    const QString state = kind == QLatin1String("missing")  ? QStringLiteral("not found")
                          : kind == QLatin1String("folder") ? QStringLiteral("unreadable")
                                                            : QStringLiteral("not an INI file");
    QVERIFY2(help.out.contains(QStringLiteral("Settings file: %1 (%2)").arg(file, state)),
             qPrintable(help.out));
    const Run check = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, penv);
    QCOMPARE(check.code, 1);
    QVERIFY2(check.out.contains(QStringLiteral("FAILED settings file ") + file), qPrintable(check.out));
}

// A file the user may not read, as a user other than root: named with the system's reason.
void tst_site::unreadableAsAnotherUser() {
    KAVEL_SQLITE_ONLY();
    const QString user = QStringLiteral("nobody");
    if (!canRunAs(user))
        QSKIP("needs root and runuser to run the programs as nobody");
    QTemporaryDir tmp;
    openToOthers(tmp.path());
    const QString etc = tmp.filePath(QStringLiteral("etc"));
    QDir().mkpath(etc);
    openToOthers(etc);
    const QString file = QDir(etc).filePath(QStringLiteral("kavelrpt.ini"));
    writeFile(file, "[database]\nDBMS=SQLite\nLogPass=TopSecret99\n");
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // 0600, root's
    const QString state = tmp.filePath(QStringLiteral("state"));
    QDir().mkpath(state);
    QFile::setPermissions(state, QFileDevice::Permissions(0x7777));
    const QMap<QString, QString> env = {
        {QStringLiteral("XDG_CONFIG_DIRS"), etc},
        {QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("home"))},
        {QStringLiteral("XDG_STATE_HOME"), state},
        {QStringLiteral("KAVELRPT_SETTINGS"), QString()}};
    const Run help = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--help")}, env, user);
    QVERIFY2(help.out.contains(QStringLiteral("Settings file: %1 (unreadable)").arg(file)),
             qPrintable(help.out));
    const Run exp = runProcess(QStringLiteral("kavelrpt-export"),
                               {QStringLiteral("--yrsr"), QStringLiteral("1"), QStringLiteral("--potype"),
                                QStringLiteral("A"), QStringLiteral("--pono"), QStringLiteral("1"),
                                QStringLiteral("--out"), tmp.filePath(QStringLiteral("x.xlsx"))},
                               env, user);
    QCOMPARE(exp.code, 2);
    QVERIFY2(exp.err.contains(QStringLiteral("Settings file %1: Permission denied").arg(file)),
             qPrintable(exp.err));
    const Run check = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, env, user);
    QCOMPARE(check.code, 1);
    QVERIFY2(check.out.contains(
                 QStringLiteral("FAILED settings file %1: unreadable, Permission denied").arg(file)),
             qPrintable(check.out));
    // The export logged its failure in nobody's state folder.
    const QString log = readFile(QDir(state).filePath(QStringLiteral("kavelrpt/kavelrpt.log")));
    QVERIFY2(log.contains(QStringLiteral("NOT YET CONNECT")) && log.contains(file), qPrintable(log));
}

// A connection that fails: "NOT YET CONNECT", the driver's words and the settings file in the
// details, exit status 1, and the entry in the log with its time.
void tst_site::notYetConnectEndsWithStatus1AndIsLogged() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    const QString ini = tmp.filePath(QStringLiteral("kavelrpt.ini"));
    writeFile(ini, "[database]\nDBMS=SQLite\nDatabase=missing.db\nLogPass=Sekret-Pass-9\n");
    Env env;
    env.set("KAVELRPT_SETTINGS", ini);
    env.set("XDG_STATE_HOME", tmp.filePath(QStringLiteral("state")));
    RecordingDialogs rec;
    QCOMPARE(::runProgram(rec), 1);
    QCOMPARE(rec.texts(), QStringList{QStringLiteral("NOT YET CONNECT")});
    const QString details = rec.messages[0].details;
    QVERIFY2(details.contains(QStringLiteral("Database file not found: ") +
                              tmp.filePath(QStringLiteral("missing.db"))),
             qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("Settings file: ") + ini), qPrintable(details));
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_main));

    const QString logPath = tmp.filePath(QStringLiteral("state/kavelrpt/kavelrpt.log"));
    QCOMPARE(host::failurelog::path(), logPath);
    const QString log = readFile(logPath);
    QVERIFY2(log.contains(QStringLiteral("  text: NOT YET CONNECT\n")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Settings file: ") + ini), qPrintable(log));
    QVERIFY2(log.startsWith(QLatin1Char('[') + QDate::currentDate().toString(Qt::ISODate)), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("Sekret-Pass-9")));
    QCOMPARE(QFileInfo(logPath).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

// Whatever a failure's words hold, the password is not written: as the settings have it, or in a
// connection string.
void tst_site::logNeverHoldsThePassword() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    Env env;
    env.set("XDG_STATE_HOME", tmp.path());
    host::Settings s = host::Settings::defaults();
    s.logPass = QStringLiteral("Sekret-Pass-9");
    host::setSettings(s);
    host::failurelog::setEnabled(true);
    RecordingDialogs rec;
    host::LoggingDialogs logged(rec);
    host::setDialogs(&logged);
    logged.failureBox(
        QStringLiteral("t"), QStringLiteral("login Sekret-Pass-9 refused"), host::Icon::StopSign,
        QStringLiteral("DRIVER={PostgreSQL Unicode};UID=a;PWD=other;x\npassword=another host=h"));
    logged.messageBox(QString(), QStringLiteral("Update Failure !"), host::Icon::Exclamation,
                      QStringLiteral("server said Sekret-Pass-9"));
    logged.messageBox(QString(), QStringLiteral("Update Finished !"), host::Icon::Information, QString());
    host::setDialogs(&rec);
    // The boxes themselves show what they were given.
    QCOMPARE(rec.messages.size(), 3);
    const QString log = readFile(host::failurelog::path());
    for (const char* secret : {"Sekret-Pass-9", "other", "another"})
        QVERIFY2(!log.contains(QLatin1String(secret)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("login ******** refused")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("PWD=********;x")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Update Failure !")), qPrintable(log));
    // Information is not a failure.
    QVERIFY2(!log.contains(QStringLiteral("Update Finished !")), qPrintable(log));
    host::setSettings(host::Settings::defaults());
}

void tst_site::logRotatesUnder1MB() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    Env env;
    env.set("XDG_STATE_HOME", tmp.path());
    host::failurelog::setEnabled(true);
    const QString big(20000, QLatin1Char('x'));
    for (int i = 0; i < 120; ++i)  // about 2.4 MB of entries
        host::failurelog::write(QString(), QStringLiteral("entry %1").arg(i), big);
    const QFileInfo log(host::failurelog::path());
    const QFileInfo old(host::failurelog::path() + QStringLiteral(".1"));
    QVERIFY(log.size() > 0 && log.size() < 1000 * 1000);
    QVERIFY(old.size() > 900 * 1000 && old.size() < 1000 * 1000);
    QVERIFY(readFile(log.filePath()).contains(QStringLiteral("entry 119\n")));
}

// A runtime error in a window's handler is logged with the window and the handler.
void tst_site::runtimeErrorLoggedWithItsWindow() {
    QFETCH_GLOBAL(QString, backend);
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    Env env;
    env.set("XDG_STATE_HOME", tmp.path());
    testsupport::WindowSession session(backend);
    QVERIFY(session.connected);
    host::LoggingDialogs logged(session.rec);
    host::setDialogs(&logged);
    host::failurelog::setEnabled(true);
    QWidget* main = session.open<QWidget>(windows::w_main);
    QVERIFY(main);
    QVERIFY(!host::runHandler(main, QStringLiteral("clicked cb_12"), [] {
        throw host::RuntimeError(QStringLiteral("cannot write e:\\test2\\JS.ini"));
    }));
    host::setDialogs(&session.rec);
    QCOMPARE(session.rec.messages.size(), 1);
    QCOMPARE(session.rec.messages[0].title, host::kRuntimeErrorTitle);
    const QString log = readFile(host::failurelog::path());
    QVERIFY2(log.contains(QStringLiteral("window w_main, clicked cb_12\n")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("  title: ") + host::kRuntimeErrorTitle), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("cannot write e:\\test2\\JS.ini")), qPrintable(log));
}

namespace {
void dropRole(const QString& role) {
    const QString name = QStringLiteral("tst_site_roles");
    {
        QSqlDatabase pg = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const testsupport::PgServer server = testsupport::PgServer::fromEnvironment();
        pg.setHostName(server.host);
        pg.setPort(server.port);
        pg.setUserName(server.user);
        pg.setPassword(server.password);
        pg.setDatabaseName(server.dbname);
        if (pg.open())
            QSqlQuery(pg).exec(QStringLiteral("DROP ROLE IF EXISTS ") + role);
        pg.close();
    }
    QSqlDatabase::removeDatabase(name);
}

Run runCheck(const TestDb& db, const QString& dir, const QString& asUser = QString(),
             const QStringList& tools = {}) {
    const QString ini = writeSettingsFor(db, dir, tools);
    if (!asUser.isEmpty())
        QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    return runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")},
                      {{QStringLiteral("KAVELRPT_SETTINGS"), ini}}, asUser);
}
}  // namespace

void tst_site::checkPassesOnTheDemoDatabase() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    QTemporaryDir tmp;
    const Run r = runCheck(*db, tmp.path(), QString(), {QStringLiteral("all")});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(!r.out.contains(QStringLiteral("FAILED")), qPrintable(r.out));
    for (const char* expected :
         {"ok     settings file ", "ok     connect: ", "ok     table ja_m_rsmaster (",
          "ok     query of d_w_po_rpt3", "ok     privilege UPDATE on ja_m_rmmfg (curr_i_price, curr_l_price)",
          "ok     definitions folder ", "ok     sketches folder ",
          "ok     tools shown ([tools] show): \"Chk Tree\", \"SII Modify\""})
        QVERIFY2(r.out.contains(QLatin1String(expected)), qPrintable(expected + (u'\n' + r.out)));
    QVERIFY2(r.out.contains(backend == QLatin1String("pg") ? QStringLiteral("connect: PostgreSQL ")
                                                           : QStringLiteral("connect: SQLite ")),
             qPrintable(r.out));
    // Without tools shown, their tables are not asked for.
    const Run plain = runCheck(*db, tmp.path());
    QCOMPARE(plain.code, 0);
    QVERIFY2(plain.out.contains(
                 QStringLiteral("skip   table ja_d_salinvrep: used only by the \"SII Modify\" tool")),
             qPrintable(plain.out));
    QVERIFY2(plain.out.contains(QStringLiteral("ok     tools shown ([tools] show): none")),
             qPrintable(plain.out));
}

void tst_site::checkNamesADroppedTable() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    QVERIFY(db->exec(QStringLiteral("DROP TABLE ja_d_fgstock")));
    QTemporaryDir tmp;
    const Run r = runCheck(*db, tmp.path());
    QCOMPARE(r.code, 1);
    const QStringList failed = linesWith(r.out, QStringLiteral("FAILED"));
    QVERIFY2(failed.size() == 2, qPrintable(r.out));  // the table, and the query that reads it
    QVERIFY2(failed[0].startsWith(QStringLiteral("FAILED table ja_d_fgstock (")) &&
                 failed[0].contains(QStringLiteral("ja_d_fgstock")),
             qPrintable(r.out));
    QVERIFY2(failed[1].startsWith(QStringLiteral("FAILED query of d_w_fgstkdetail")), qPrintable(r.out));
}

// PostgreSQL: a clerk's role with the shipped grants passes; without UPDATE on the mould table the
// check names it. SQLite: the same clerk is a user who may read the file but not write it.
void tst_site::checkNamesAMissingUpdatePrivilege() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    QTemporaryDir tmp;
    if (backend == QLatin1String("sqlite")) {
        if (!canRunAs(QStringLiteral("nobody")))
            QSKIP("needs root and runuser to run the check as nobody");
        openToOthers(tmp.path());
        for (QString dir = db->sqlitePath();
             (dir = QFileInfo(dir).absolutePath()) != QDir::tempPath() && dir != QStringLiteral("/");)
            openToOthers(dir);
        // The clerk may read the file but not write it. The folder is open to all: a reader of a
        // database in WAL mode writes its shared-memory file beside it.
        QFile::setPermissions(QFileInfo(db->sqlitePath()).absolutePath(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(db->sqlitePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        const Run r = runCheck(*db, tmp.path(), QStringLiteral("nobody"));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("ok     privilege SELECT on ja_m_rsmaster")),
                 qPrintable(r.out));
        const QStringList update =
            linesWith(r.out, QStringLiteral("FAILED privilege UPDATE on ja_m_rsmaster"));
        QVERIFY2(update.size() == 1 && update[0].contains(QStringLiteral("is not writable for this user")),
                 qPrintable(r.out));
        return;
    }
    // A login role of this test, given what db/grants.sql grants the clerks' group role. Roles
    // belong to the whole server: it goes when the test ends, after its database.
    const QString role = QStringLiteral("kavel_clerk_%1").arg(QRandomGenerator::global()->bounded(1000000));
    const QString password = QStringLiteral("Clerk-%1").arg(QRandomGenerator::global()->bounded(1000000));
    QVERIFY(db->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password)));
    struct Cleanup {
        std::unique_ptr<TestDb>& db;
        QString role;
        ~Cleanup() {
            db.reset();
            dropRole(role);
        }
    } cleanup{db, role};
    QFile grants(testsupport::sourcePath(QStringLiteral("db/grants.sql")));
    QVERIFY(grants.open(QIODevice::ReadOnly));
    QString sql;
    for (const QString& line : QString::fromUtf8(grants.readAll()).split(u'\n'))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            sql += line + u'\n';
    int statements = 0;
    for (const QString& st : sql.split(QStringLiteral(";\n"), Qt::SkipEmptyParts)) {
        if (st.trimmed().isEmpty())
            continue;
        QString stmt = st.trimmed();
        stmt.replace(QLatin1String("kavelrpt_clerk"), role);
        QVERIFY2(db->exec(stmt), qPrintable(stmt));
        ++statements;
    }
    QVERIFY(statements >= 5);
    host::Settings s = db->settings();
    s.logId = role;
    s.logPass = password;
    const QString ini = tmp.filePath(QStringLiteral("kavelrpt.ini"));
    s.save(ini);
    const QMap<QString, QString> env = {{QStringLiteral("KAVELRPT_SETTINGS"), ini}};
    const Run granted = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, env);
    QVERIFY2(granted.code == 0, qPrintable(granted.out + granted.err));
    QVERIFY2(granted.out.contains(QStringLiteral("ok     privilege UPDATE on ja_m_rsmaster (")),
             qPrintable(granted.out));

    QVERIFY(db->exec(QStringLiteral("REVOKE UPDATE ON ja_m_rsmaster FROM %1").arg(role)));
    const Run r = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, env);
    QCOMPARE(r.code, 1);
    const QStringList failed = linesWith(r.out, QStringLiteral("FAILED"));
    QVERIFY2(failed.size() == 1, qPrintable(r.out));
    QVERIFY2(failed[0].startsWith(QStringLiteral("FAILED privilege UPDATE on ja_m_rsmaster (")) &&
                 failed[0].contains(QStringLiteral("not granted to ") + role),
             qPrintable(r.out));
    QVERIFY(!r.out.contains(password));
}

// [tools] show=RM currPrice shows that button, where it was placed, and it opens its window; the
// other hidden tools stay hidden.
void tst_site::toolsShownOnRequest() {
    QFETCH_GLOBAL(QString, backend);
    testsupport::WindowSession session(backend);
    QVERIFY(session.connected);
    host::Settings s = host::settings();
    s.showTools = {QStringLiteral("RM currPrice")};
    host::setSettings(s);
    QWidget* main = session.open<QWidget>(windows::w_main);
    QVERIFY(main);
    QVERIFY(QTest::qWaitForWindowExposed(main));
    QMap<QString, bool> expected = {{QStringLiteral("cb_4"), false},
                                    {QStringLiteral("cb_5"), false},
                                    {QStringLiteral("cb_6"), false},
                                    {QStringLiteral("cb_7"), true}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        auto* b = main->findChild<QPushButton*>(it.key());
        QVERIFY(b);
        QCOMPARE(b->isVisible(), it.value());
    }
    auto* cb_7 = main->findChild<QPushButton*>(QStringLiteral("cb_7"));
    QCOMPARE(cb_7->text(), QStringLiteral("RM &currPrice"));
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_rmcurrprice));
    QTest::mouseClick(cb_7, Qt::LeftButton);
    QWidget* opened = host::WindowRegistry::instance().find(windows::w_rmcurrprice);
    QVERIFY(opened);
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    QVERIFY(session.rec.messages.isEmpty());
    s.showTools.clear();
    host::setSettings(s);
}

QTEST_MAIN(tst_site)
#include "tst_site.moc"
