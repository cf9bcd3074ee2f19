// A site's roll-out: layered settings files, errors that name the file, the failure log, the
// administrator's check and the hidden tools shown on request.
#ifndef _WIN32
#include <unistd.h>
#endif
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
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
#include "demodb.h"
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
namespace demo = kavel::db::demo;

namespace {

// Creates the parent folders first and replaces any earlier content. If the file cannot be opened,
// QVERIFY2 records a failure naming the path.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(text);
}

// Returns an empty string when the file cannot be opened, so a later contains() check fails and
// prints the empty text.
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Sets environment variables for one test and puts back what was there.
class Env {
public:
    // Each variable saved by the first set() is restored: a null saved value means it was unset
    // before, so it is unset again; otherwise its earlier bytes are put back.
    ~Env() {
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }
    // Only the first call for a name records the earlier value, so several sets of one variable
    // still restore what was there before the test. A null value unsets the variable; any other
    // value is stored in the local 8-bit encoding.
    void set(const char* name, const QString& value) {
        if (!saved_.contains(name))
            saved_.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }

private:
    // Maps the variable name to its value from before the test, or to a null array when it was not
    // set.
    QMap<QByteArray, QByteArray> saved_;
};

// The variable that names the log's folder (the log is kavelrpt/kavelrpt.log under it).
#ifdef Q_OS_WIN
constexpr const char* kLogVariable = "LOCALAPPDATA";
#else
constexpr const char* kLogVariable = "XDG_STATE_HOME";
#endif

// The desktop's settings places under a test's folder, and the variables that point the programs
// there: the XDG folders on Linux; on Windows %PROGRAMDATA%, %APPDATA% and %LOCALAPPDATA%, whose
// kavelrpt folders hold the files. Windows has one site folder, Linux a second with `twoSites`.
struct Places {
    // site2 stays empty on Windows, and on Linux unless twoSites is given.
    QString site, site2, user;  // the folders of the site's and the user's kavelrpt.ini
    QString log;                // the log file
    QMap<QString, QString> env;

    explicit Places(const QString& root, bool twoSites = false) {
        const QDir r(root);
#ifdef Q_OS_WIN
        Q_UNUSED(twoSites);
        site = r.filePath(QStringLiteral("programdata/kavelrpt"));
        user = r.filePath(QStringLiteral("appdata/kavelrpt"));
        log = r.filePath(QStringLiteral("localappdata/kavelrpt/kavelrpt.log"));
        // Each variable names the parent folder; the programs add kavelrpt themselves, as the site
        // and user paths above show.
        env = {{QStringLiteral("PROGRAMDATA"), r.filePath(QStringLiteral("programdata"))},
               {QStringLiteral("APPDATA"), r.filePath(QStringLiteral("appdata"))},
               {QStringLiteral("LOCALAPPDATA"), r.filePath(QStringLiteral("localappdata"))}};
#else
        site = r.filePath(QStringLiteral("etc/xdg"));
        if (twoSites)
            site2 = r.filePath(QStringLiteral("usr/etc/xdg"));
        user = r.filePath(QStringLiteral("home/.config"));
        log = r.filePath(QStringLiteral("state/kavelrpt/kavelrpt.log"));
        // With two sites, site comes before site2 in XDG_CONFIG_DIRS, and layeredSettings expects
        // the earlier folder's keys to win.
        env = {{QStringLiteral("XDG_CONFIG_DIRS"), twoSites ? site + u':' + site2 : site},
               {QStringLiteral("XDG_CONFIG_HOME"), user},
               {QString::fromLatin1(kLogVariable), r.filePath(QStringLiteral("state"))}};
#endif
        // Empty paths, site2 on Windows for instance, are skipped.
        for (const QString& d : {site, site2, user})
            if (!d.isEmpty())
                QDir().mkpath(d);
        // KAVELRPT_SETTINGS is always part of the map, empty, so a value in the test's own
        // environment does not reach the programs. Tests that need a named file set it afterwards.
        env.insert(QStringLiteral("KAVELRPT_SETTINGS"), QString());
    }
    // The site file in the first site folder only.
    QString siteFile() const {
        return site + QStringLiteral("/kavelrpt.ini");
    }
    QString userFile() const {
        return user + QStringLiteral("/kavelrpt.ini");
    }
    // Points this process there (for as long as `e` lives).
    void apply(Env& e) const {
        // Each entry goes through Env, so the variables go back to their earlier values when e is
        // destroyed. Variable names are ASCII, hence toLatin1.
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            e.set(it.key().toLatin1().constData(), it.value());
    }
};

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A program of the build, run as a process with `env` over this process's environment; as the
// user `asUser` when given (runuser), since the tests run as root, who may read any file.
struct Run {
    // Stays -1 when the process timed out or did not exit normally.
    int code = -1;
    QString out, err;
};
// Starts from this process's environment, so the entries in env override it rather than replace
// it.
Run runProcess(const QString& program, const QStringList& args, const QMap<QString, QString>& env,
               const QString& asUser = QString()) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI program run with no display.
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    // The programs are taken from the build folder the build system passes in KAVELRPT_BINARY_DIR.
    const QString path = QStringLiteral(KAVELRPT_BINARY_DIR "/src/app/") + program;
    // Text: the programs end their lines as the platform does ("\r\n" on Windows); read as "\n".
    if (asUser.isEmpty()) {
        p.start(path, args, QIODevice::ReadWrite | QIODevice::Text);
    } else {
        // runuser keeps the environment given to it only with --preserve-environment.
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), asUser, QStringLiteral("--preserve-environment"),
                            QStringLiteral("--"), path} +
                    args,
                QIODevice::ReadWrite | QIODevice::Text);
    }
    Run r;
    // Two minutes at most. A process still running is killed and waited for, and the result
    // carries code -1 with "timed out" in err.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    // A crash counts as -1, so no test mistakes it for a real exit status.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Both streams are read only after the process has finished, and decoded in the local 8-bit
    // encoding.
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Whether `user` can be switched to and reach the build's programs (the non-root cases need one).
bool canRunAs(const QString& user) {
#ifdef Q_OS_WIN
    Q_UNUSED(user);
    return false;  // no runuser
#else
    // Only root may use runuser without a password, so any other user gets false and the caller
    // skips.
    if (::geteuid() != 0)
        return false;
    QProcess p;
    // Running kavelrpt --version as that user proves both that the user exists and that it can
    // reach the binary through the folders above it.
    p.start(QStringLiteral("runuser"),
            {QStringLiteral("-u"), user, QStringLiteral("--"),
             QStringLiteral(KAVELRPT_BINARY_DIR "/src/app/kavelrpt"), QStringLiteral("--version")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
#endif
}

// A folder another user may enter and read (QTemporaryDir makes its folder private).
void openToOthers(const QString& dir) {
    // Gives rwxr-xr-x: others may enter and read, but only the owner may write.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
}

// The logon password the shipped defaults file holds, everyone's password.
QString shippedPassword() {
    // Read directly with QSettings as an INI file. The tests compare settings against this value
    // and check that it never appears in any output.
    const QString value = QSettings(host::Settings::shippedDefaultsFile(), QSettings::IniFormat)
                              .value(QStringLiteral("database/LogPass"))
                              .toString();
    // Q_ASSERT is active only in debug builds.
    Q_ASSERT(!value.isEmpty());
    return value;
}

// Splits on '\n' only; runProcess reads in text mode, so "\r\n" has already become "\n". Each line
// is matched by its start.
QStringList linesWith(const QString& text, const QString& start) {
    QStringList found;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(start))
            found.append(line);
    return found;
}

// A settings file for a test database: the program's settings as the test installs them.
QString writeSettingsFor(const TestDb& db, const QString& dir, const QStringList& tools = {}) {
    // The test database's settings, with the shown tools replaced by tools.
    host::Settings s = db.settings();
    s.showTools = tools;
    const QString ini = QDir(dir).filePath(QStringLiteral("kavelrpt.ini"));
    // Any earlier file is removed so each call writes it anew. checkPassesOnTheDemoDatabase writes
    // twice into one folder with different tools.
    QFile::remove(ini);
    s.save(ini);
    return ini;
}

}  // namespace

class tst_site : public QObject {
    Q_OBJECT
private slots:
    // Global data: every test runs once for each backend row that TestDb provides, and reads it
    // with QFETCH_GLOBAL.
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { registerAllWindows(); }
    // Runs after every test. Windows are closed and pending events handled before the connection
    // is dropped, and the failure log is turned off again for tests that turned it on.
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
    void settingsMistakesNamed_data();
    void settingsMistakesNamed();
    void settingsMistakesStopEveryProgram();
    void passwordSourceSaid_data();
    void passwordSourceSaid();
    void checkStatusNamesTheClass_data();
    void checkStatusNamesTheClass();
    void checkJsonLines();
    void clerkGrantsSufficeAndNoMore();
    void readOnlySqliteReads();
    void readOnlySqliteSaysSoOnSave();
};

// Site file(s) in XDG_CONFIG_DIRS, the user's in XDG_CONFIG_HOME, KAVELRPT_SETTINGS naming one.
void tst_site::layeredSettings_data() {
    // Empty arrays mean that no file is written at that place.
    QTest::addColumn<QByteArray>("site1");  // the first folder of XDG_CONFIG_DIRS
    QTest::addColumn<QByteArray>("site2");  // the second
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("named");  // KAVELRPT_SETTINGS names the user file
    QTest::addColumn<QString>("dbms");
    QTest::addColumn<QString>("logId");
    // The markers are replaced at run time by the temporary folders, which are unknown here. An
    // empty value means the setting is left empty.
    QTest::addColumn<QString>("database");  // "@site1/", "@user/" stand for the file's folder
    QTest::addColumn<QString>("sketches");
    // The number of settings files in force, not counting the shipped defaults.
    QTest::addColumn<int>("files");
    // The database and sketches paths are relative, so they are resolved against the folder of the
    // file that sets them.
    const QByteArray site =
        "[database]\nDBMS=SQLite\nDatabase=data/kavel.db\nLogId=SITE\n"
        "[paths]\nsketches=pics\n";
    const QByteArray user = "[database]\nLogId=ALICE\n[paths]\nsketches=../mine\n";
    QTest::newRow("site only") << site << QByteArray() << QByteArray() << false << "SQLite"
                               << "SITE"
                               << "@site1/data/kavel.db"
                               << "@site1/pics" << 1;
    // Without a site file, DBMS comes from the shipped defaults.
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
    // The named file replaces both the site and the user layer, so the site file's DBMS and
    // database are not read even though it exists.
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
    // Always asks for two site folders; on Windows site2 stays empty, so rows that need it are
    // skipped.
    const Places places(tmp.path(), true);
    if (!site2.isEmpty() && places.site2.isEmpty())
        QSKIP("one site folder on this platform");
    const QString &site1Dir = places.site, &site2Dir = places.site2, &userDir = places.user;
    if (!site1.isEmpty())
        writeFile(site1Dir + QStringLiteral("/kavelrpt.ini"), site1);
    if (!site2.isEmpty())
        writeFile(site2Dir + QStringLiteral("/kavelrpt.ini"), site2);
    if (!user.isEmpty())
        writeFile(userDir + QStringLiteral("/kavelrpt.ini"), user);
    Env env;
    places.apply(env);
    // Overrides the empty KAVELRPT_SETTINGS that Places put in.
    env.set("KAVELRPT_SETTINGS", named ? userDir + QStringLiteral("/kavelrpt.ini") : QString());

    // Reads the files through the environment just set, as the program does at start.
    const host::SettingsLoad loaded = host::Settings::loadStandard();
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    // Turns a marker into a real path and cleans it. For example "@user/../mine" with userDir
    // <tmp>/home/.config becomes <tmp>/home/mine. An empty value stays empty.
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
    // Under them all, also under the file KAVELRPT_SETTINGS names, the shipped defaults: the logon
    // password, which no file here holds, is theirs.
    const QString shipped = host::Settings::shippedDefaultsFile();
    QVERIFY2(QFileInfo::exists(shipped), qPrintable(shipped));
    // The shipped defaults file comes first in the list of files in force, under every other
    // layer.
    QCOMPARE(s.files.constFirst(), shipped);
    QCOMPARE(s.logPass, shippedPassword());
    QCOMPARE(s.files.size(), 1 + files);
    // loaded.files lists every file looked for, found or not: the shipped defaults plus either the
    // named file alone, or the site and user files, or two site files and the user file. On Linux
    // with two sites and no named file that makes 1 + 3 = 4.
    QCOMPARE(loaded.files.size(), 1 + (named ? 1 : site2Dir.isEmpty() ? 2 : 3));
}

// --help of both programs lists each file looked for with its state, and the log file.
void tst_site::helpListsTheFiles() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    const Places places(tmp.path());
    const QString site = native(places.siteFile());
    const QString user = native(places.userFile());
    // Only the site file exists, so --help must report the user file as not found.
    writeFile(places.siteFile(), "[database]\nDBMS=SQLite\n");
    const QMap<QString, QString>& env = places.env;
    const QString log = native(places.log);
    // Both programs must report the same files and the same log path.
    for (const QString& program : {QStringLiteral("kavelrpt"), QStringLiteral("kavelrpt-export")}) {
        const Run r = runProcess(program, {QStringLiteral("--help")}, env);
        QCOMPARE(r.code, 0);
        // The trailing "\n" ensures that the state ends the line.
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
    // When false, the broken file is the site file of Places rather than a named one.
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
    const Places places(tmp.path());
    // A named file lives in a conf folder outside the Places folders.
    const QString dir = named ? tmp.filePath(QStringLiteral("conf")) : places.site;
    const QString file = QDir(dir).filePath(QStringLiteral("kavelrpt.ini"));
    QDir().mkpath(dir);
    // "missing" writes nothing, so the named path does not exist.
    if (kind == QLatin1String("json"))
        writeFile(file, "{\"database\": {\"DBMS\": \"SQLite\"}}\n");
    else if (kind == QLatin1String("binary")) {
        static const char elf[] =
            "\x7f"
            "ELF\x02\x01\x01\0\0\0 [x\n\x01\x02=\n";
        // sizeof counts the terminating zero, so one is taken off; the zero bytes inside the text
        // stay.
        writeFile(file, QByteArray(elf, sizeof elf - 1));  // its zero bytes included
    } else if (kind == QLatin1String("folder"))
        QDir().mkpath(file);
    Env env;
    places.apply(env);
    env.set("KAVELRPT_SETTINGS", named ? file : QString());

    RecordingDialogs rec;
    // The start runs in this process with RecordingDialogs standing in for the message boxes. It
    // must return 1 after exactly one stop message with no title, and no main window may have been
    // registered.
    QCOMPARE(::runProgram(rec), 1);
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].text, QStringLiteral("NOT YET CONNECT"));
    QCOMPARE(rec.messages[0].title, QString());
    QCOMPARE(rec.messages[0].icon, host::Icon::StopSign);
    QVERIFY2(rec.messages[0].details.contains(QDir::toNativeSeparators(file)),
             qPrintable(rec.messages[0].details));
    QVERIFY2(rec.messages[0].details.contains(reason), qPrintable(rec.messages[0].details));
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_main));

    // The child processes get the same places and named file through an explicit map.
    QMap<QString, QString> penv = places.env;
    penv.insert(QStringLiteral("KAVELRPT_SETTINGS"), named ? file : QString());
    const Run exp = runProcess(QStringLiteral("kavelrpt-export"),
                               {QStringLiteral("--yrsr"), QStringLiteral("07-08"), QStringLiteral("--potype"),
                                QStringLiteral("A"), QStringLiteral("--pono"), QStringLiteral("0703"),
                                QStringLiteral("--out"), tmp.filePath(QStringLiteral("x.xlsx"))},
                               penv);
    // The export exits with 2, not 1, and writes the message to stderr.
    QCOMPARE(exp.code, 2);
    QVERIFY2(exp.err.startsWith(QStringLiteral("NOT YET CONNECT\n")), qPrintable(exp.err));
    QVERIFY2(exp.err.contains(native(file)) && exp.err.contains(reason), qPrintable(exp.err));
    const Run help = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--help")}, penv);
    // --help uses its own word for each state: a folder is reported as "unreadable", although the
    // start's reason calls it "a folder"; the JSON and binary files are both "not an INI file".
    const QString state = kind == QLatin1String("missing")  ? QStringLiteral("not found")
                          : kind == QLatin1String("folder") ? QStringLiteral("unreadable")
                                                            : QStringLiteral("not an INI file");
    QVERIFY2(help.out.contains(QStringLiteral("Settings file: %1 (%2)").arg(native(file), state)),
             qPrintable(help.out));
    const Run check = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, penv);
    QCOMPARE(check.code, 2);  // the settings class
    QVERIFY2(check.out.contains(QStringLiteral("FAILED settings file ") + native(file)),
             qPrintable(check.out));
}

// A file the user may not read, as a user other than root: named with the system's reason.
void tst_site::unreadableAsAnotherUser() {
    KAVEL_SQLITE_ONLY();
    const QString user = QStringLiteral("nobody");
    if (!canRunAs(user))
        QSKIP("needs root and runuser to run the programs as nobody");
    QTemporaryDir tmp;
    // Each folder on the way must be open to nobody, or the file could not even be reached.
    openToOthers(tmp.path());
    const QString etc = tmp.filePath(QStringLiteral("etc"));
    QDir().mkpath(etc);
    openToOthers(etc);
    const QString file = QDir(etc).filePath(QStringLiteral("kavelrpt.ini"));
    writeFile(file, "[database]\nDBMS=SQLite\nLogPass=TopSecret99\n");
    // Only root, the owner, may read the file, so nobody gets the system's "Permission denied".
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // 0600, root's
    const QString state = tmp.filePath(QStringLiteral("state"));
    QDir().mkpath(state);
    // Permissions(0x7777) sets every read, write and execute flag Qt has, so nobody can create its
    // log under this folder.
    QFile::setPermissions(state, QFileDevice::Permissions(0x7777));
    // Built by hand rather than with Places: the site folder has to be the one just opened to
    // others.
    const QMap<QString, QString> env = {
        {QStringLiteral("XDG_CONFIG_DIRS"), etc},
        {QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("home"))},
        {QString::fromLatin1(kLogVariable), state},
        {QStringLiteral("KAVELRPT_SETTINGS"), QString()}};
    // Every program run here is started as nobody through runuser.
    const Run help = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--help")}, env, user);
    QVERIFY2(help.out.contains(
                 QStringLiteral("Settings file: %1 (unreadable)").arg(QDir::toNativeSeparators(file))),
             qPrintable(help.out));
    const Run exp = runProcess(QStringLiteral("kavelrpt-export"),
                               {QStringLiteral("--yrsr"), QStringLiteral("1"), QStringLiteral("--potype"),
                                QStringLiteral("A"), QStringLiteral("--pono"), QStringLiteral("1"),
                                QStringLiteral("--out"), tmp.filePath(QStringLiteral("x.xlsx"))},
                               env, user);
    QCOMPARE(exp.code, 2);
    QVERIFY2(exp.err.contains(
                 QStringLiteral("Settings file %1: Permission denied").arg(QDir::toNativeSeparators(file))),
             qPrintable(exp.err));
    const Run check = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, env, user);
    QCOMPARE(check.code, 2);  // the settings class
    QVERIFY2(check.out.contains(QStringLiteral("FAILED settings file %1: unreadable, Permission denied")
                                    .arg(QDir::toNativeSeparators(file))),
             qPrintable(check.out));
    // The export logged its failure in nobody's state folder.
    const QString log = readFile(QDir(state).filePath(QStringLiteral("kavelrpt/kavelrpt.log")));
    // The log path is written as given, and the file path is compared in the same form.
    QVERIFY2(log.contains(QStringLiteral("NOT YET CONNECT")) && log.contains(file), qPrintable(log));
}

// A connection that fails: "NOT YET CONNECT", the driver's words and the settings file in the
// details, exit status 1, and the entry in the log with its time.
void tst_site::notYetConnectEndsWithStatus1AndIsLogged() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    const QString ini = tmp.filePath(QStringLiteral("kavelrpt.ini"));
    // The database path is relative and resolves against the settings file's folder, as the
    // expected "<tmp>/missing.db" in the details shows.
    writeFile(ini, "[database]\nDBMS=SQLite\nDatabase=missing.db\nLogPass=Sekret-Pass-9\n");
    Env env;
    env.set("KAVELRPT_SETTINGS", ini);
    // The log goes under <tmp>/state, so its path is known below.
    env.set(kLogVariable, tmp.filePath(QStringLiteral("state")));
    RecordingDialogs rec;
    QCOMPARE(::runProgram(rec), 1);
    QCOMPARE(rec.texts(), QStringList{QStringLiteral("NOT YET CONNECT")});
    const QString details = rec.messages[0].details;
    QVERIFY2(details.contains(QStringLiteral("Database file not found: ") +
                              native(tmp.filePath(QStringLiteral("missing.db")))),
             qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("Settings file: ") + native(ini)), qPrintable(details));
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_main));

    const QString logPath = tmp.filePath(QStringLiteral("state/kavelrpt/kavelrpt.log"));
    // failurelog::path() follows the variable set above.
    QCOMPARE(host::failurelog::path(), logPath);
    const QString log = readFile(logPath);
    QVERIFY2(log.contains(QStringLiteral("  text: NOT YET CONNECT\n")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Settings file: ") + native(ini)), qPrintable(log));
    // Each entry starts with '[' and the date in ISO form.
    QVERIFY2(log.startsWith(QLatin1Char('[') + QDate::currentDate().toString(Qt::ISODate)), qPrintable(log));
    // The LogPass value written in the settings file must not reach the log.
    QVERIFY(!log.contains(QStringLiteral("Sekret-Pass-9")));
#ifndef Q_OS_WIN
    // Windows keeps the log in the user's own profile, closed to others by its folder's access list.
    QCOMPARE(QFileInfo(logPath).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
#endif
}

// Whatever a failure's words hold, the password is not written: as the settings have it, or in a
// connection string.
void tst_site::logNeverHoldsThePassword() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    Env env;
    env.set(kLogVariable, tmp.path());
    // The password is set in this process's settings, so the log knows which word to mask in free
    // text.
    host::Settings s = host::Settings::defaults();
    s.logPass = QStringLiteral("Sekret-Pass-9");
    host::setSettings(s);
    host::failurelog::setEnabled(true);
    RecordingDialogs rec;
    // LoggingDialogs passes each box on to rec and writes failures to the log.
    host::LoggingDialogs logged(rec);
    host::setDialogs(&logged);
    // Three ways of carrying a password: the settings' word inside the text, PWD= in an ODBC-style
    // string, and password= in a key-value string. Each must be masked; the check below shows
    // PWD's value replaced up to the ';'.
    logged.failureBox(
        QStringLiteral("t"), QStringLiteral("login Sekret-Pass-9 refused"), host::Icon::StopSign,
        QStringLiteral("DRIVER={PostgreSQL Unicode};UID=a;PWD=other;x\npassword=another host=h"));
    logged.messageBox(QString(), QStringLiteral("Update Failure !"), host::Icon::Exclamation,
                      QStringLiteral("server said Sekret-Pass-9"));
    // An information box, which must reach the dialogs but not the log.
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
    // Puts the default settings back, so the password does not stay in force for later tests.
    host::setSettings(host::Settings::defaults());
}

void tst_site::logRotatesUnder1MB() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    Env env;
    env.set(kLogVariable, tmp.path());
    host::failurelog::setEnabled(true);
    // 120 entries of 20,000 characters make about 2.4 MB. That forces the log to rotate at least
    // twice, and only the newest old file, with the suffix .1, is kept.
    const QString big(20000, QLatin1Char('x'));
    for (int i = 0; i < 120; ++i)  // about 2.4 MB of entries
        host::failurelog::write(QString(), QStringLiteral("entry %1").arg(i), big);
    const QFileInfo log(host::failurelog::path());
    const QFileInfo old(host::failurelog::path() + QStringLiteral(".1"));
    // Both the current file and the .1 file stay under 1,000,000 bytes, and the .1 file holds more
    // than 900,000 bytes. The last entry, 119, is in the current file.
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
    env.set(kLogVariable, tmp.path());
    // The session connects to the backend's test database. Its recorder catches the boxes once
    // LoggingDialogs has passed them on.
    testsupport::WindowSession session(backend);
    QVERIFY(session.connected);
    host::LoggingDialogs logged(session.rec);
    host::setDialogs(&logged);
    host::failurelog::setEnabled(true);
    QWidget* main = session.open<QWidget>(windows::w_main);
    QVERIFY(main);
    // runHandler catches the exception and returns false. The label given to it, "clicked cb_12",
    // is what the log is expected to show after the window's name.
    QVERIFY(!host::runHandler(main, QStringLiteral("clicked cb_12"), [] {
        throw host::RuntimeError(QStringLiteral("cannot write e:\\test2\\JS.ini"));
    }));
    host::setDialogs(&session.rec);
    QCOMPARE(session.rec.messages.size(), 1);
    QCOMPARE(session.rec.messages[0].title, host::kRuntimeErrorTitle);
    const QString log = readFile(host::failurelog::path());
    QVERIFY2(log.contains(QStringLiteral("window w_main, clicked cb_12\n")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("  title: ") + host::kRuntimeErrorTitle), qPrintable(log));
    // The backslashes in the message are logged as they were.
    QVERIFY2(log.contains(QStringLiteral("cannot write e:\\test2\\JS.ini")), qPrintable(log));
}

namespace {
// The inner block destroys the QSqlDatabase object before removeDatabase is called, which Qt
// requires so the connection is not still in use. If the server cannot be reached the role is
// left, and IF EXISTS keeps a second drop from failing.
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

// When asUser is given, the file is also made readable by others, so that user can read it. The
// child gets only KAVELRPT_SETTINGS on top of this process's environment.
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
    // With tools "all", every hidden tool is shown, so the check also asks for their tables,
    // privileges and queries.
    const Run r = runCheck(*db, tmp.path(), QString(), {QStringLiteral("all")});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(!r.out.contains(QStringLiteral("FAILED")), qPrintable(r.out));
    // Each mark is padded to seven characters, "ok" followed by five spaces, as
    // checkStatusNamesTheClass requires of every line.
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
    // ja_d_fgstock is read by the d_w_fgstkdetail query, so the drop makes two checks fail.
    QVERIFY(db->exec(QStringLiteral("DROP TABLE ja_d_fgstock")));
    QTemporaryDir tmp;
    const Run r = runCheck(*db, tmp.path());
    // 8 + 16 = 24: the tables class, plus the definitions class for the query that reads the
    // table.
    QCOMPARE(r.code, 8 + 16);  // the tables class, and the definitions class for its query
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
        // The loop's condition moves to the parent folder before testing it, so the first folder
        // opened is the one holding the database. For example, for /tmp/a/b/kavel.db it opens
        // /tmp/a/b and /tmp/a, then stops at the temporary root.
        for (QString dir = db->sqlitePath();
             (dir = QFileInfo(dir).absolutePath()) != QDir::tempPath() && dir != QStringLiteral("/");)
            openToOthers(dir);
        // The clerk may read the file but not write it. The folder is open to all: a reader of a
        // database in WAL mode writes its shared-memory file beside it.
        QFile::setPermissions(QFileInfo(db->sqlitePath()).absolutePath(), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(db->sqlitePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        // The check runs as nobody, who may read the file but not write it.
        const Run r = runCheck(*db, tmp.path(), QStringLiteral("nobody"));
        QCOMPARE(r.code, 8);  // the tables and privileges class
        QVERIFY2(r.out.contains(QStringLiteral("ok     privilege SELECT on ja_m_rsmaster")),
                 qPrintable(r.out));
        const QStringList update =
            linesWith(r.out, QStringLiteral("FAILED privilege UPDATE on ja_m_rsmaster"));
        QVERIFY2(update.size() == 1 && update[0].contains(QStringLiteral("is not writable for this user")),
                 qPrintable(r.out));
        // The SQLite case ends here; the rest needs PostgreSQL roles.
        return;
    }
    // A login role of this test, given what db/grants.sql grants the clerks' group role. Roles
    // belong to the whole server: it goes when the test ends, after its database.
    const QString role = QStringLiteral("kavel_clerk_%1").arg(QRandomGenerator::global()->bounded(1000000));
    const QString password = QStringLiteral("Clerk-%1").arg(QRandomGenerator::global()->bounded(1000000));
    QVERIFY(db->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password)));
    // Its destructor runs on every return, including a failed QVERIFY, so the role is dropped even
    // when the test stops early.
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
    // Lines that begin with "--" after trimming are dropped; the remaining text is split on ";\n",
    // so each statement must end its line with ';'.
    for (const QString& line : QString::fromUtf8(grants.readAll()).split(u'\n'))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            sql += line + u'\n';
    int statements = 0;
    for (const QString& st : sql.split(QStringLiteral(";\n"), Qt::SkipEmptyParts)) {
        if (st.trimmed().isEmpty())
            continue;
        QString stmt = st.trimmed();
        // Every grant to the clerks' group role is given to this role instead.
        stmt.replace(QLatin1String("kavelrpt_clerk"), role);
        QVERIFY2(db->exec(stmt), qPrintable(stmt));
        ++statements;
    }
    // Guards against a grants file that yields almost nothing and would let the check pass for
    // want of checks.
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

    // Removes exactly the privilege the mould window's save needs.
    QVERIFY(db->exec(QStringLiteral("REVOKE UPDATE ON ja_m_rsmaster FROM %1").arg(role)));
    const Run r = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, env);
    QCOMPARE(r.code, 8);
    const QStringList failed = linesWith(r.out, QStringLiteral("FAILED"));
    // Exactly one FAILED line: only that privilege is missing.
    QVERIFY2(failed.size() == 1, qPrintable(r.out));
    QVERIFY2(failed[0].startsWith(QStringLiteral("FAILED privilege UPDATE on ja_m_rsmaster (")) &&
                 failed[0].contains(QStringLiteral("not granted to ") + role),
             qPrintable(r.out));
    // Even a failing privilege check does not print the password.
    QVERIFY(!r.out.contains(password));
}

// [tools] show=RM currPrice shows that button, where it was placed, and it opens its window; the
// other hidden tools stay hidden.
void tst_site::toolsShownOnRequest() {
    QFETCH_GLOBAL(QString, backend);
    testsupport::WindowSession session(backend);
    QVERIFY(session.connected);
    // Changes the settings in this process before w_main opens, with only RM currPrice shown.
    host::Settings s = host::settings();
    s.showTools = {QStringLiteral("RM currPrice")};
    host::setSettings(s);
    QWidget* main = session.open<QWidget>(windows::w_main);
    QVERIFY(main);
    QVERIFY(QTest::qWaitForWindowExposed(main));
    // The four hidden tools; only cb_7 is asked for, so only it is visible.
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
    // Its label, whatever Alt letter it was given.
    QCOMPARE(QString(cb_7->text()).remove(QLatin1Char('&')), QStringLiteral("RM currPrice"));
    // The price window is not open before the click, so the click is what opened it.
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_rmcurrprice));
    QTest::mouseClick(cb_7, Qt::LeftButton);
    QWidget* opened = host::WindowRegistry::instance().find(windows::w_rmcurrprice);
    QVERIFY(opened);
    QVERIFY(QTest::qWaitForWindowExposed(opened));
    QVERIFY(session.rec.messages.isEmpty());
    // Clears the shown tools again so later tests start without them.
    s.showTools.clear();
    host::setSettings(s);
}

// A mistake in a settings file, on every layer (the site's file, the user's, the one file
// KAVELRPT_SETTINGS names): named with the file, the line and what is allowed or meant.
void tst_site::settingsMistakesNamed_data() {
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("words");
    // Each case holds the file's text, the number of the line with the mistake and the start of
    // the expected words.
    const struct {
        const char* name;
        QByteArray text;
        int line;
        const char* words;
    } cases[] = {
        {"unknown key", "[database]\nDBMS=SQLite\nLokWait=5\n", 3,
         "unknown key LokWait in [database]; did you mean LockWait?"},
        {"key of another section", "[database]\nsketches=/srv/s\n", 2,
         "unknown key sketches in [database]; did you mean [paths] sketches?"},
        {"key in the wrong case", "[database]\ndbms=SQLite\n", 2,
         "unknown key dbms in [database]; did you mean DBMS?"},
        {"key outside any section", "DBMS=SQLite\n", 1,
         "key DBMS outside any section; did you mean [database] DBMS?"},
        {"unknown section", "; site\n[pahts]\nsketches=/srv/s\n", 2,
         "unknown section [pahts], its keys are not read; did you mean [paths]?"},
        {"section nothing like", "[printing]\ncopies=2\n", 1,
         "unknown section [printing], its keys are not read"},
        {"LockWait a word", "[database]\nLockWait=ten\n", 2,
         "LockWait=ten is not allowed: a whole number of seconds from 0 to 86400"},
        {"LockWait negative", "[database]\nLockWait=-5\n", 2,
         "LockWait=-5 is not allowed: a whole number of seconds from 0 to 86400"},
        {"LockWait too large", "[database]\nLockWait=999999\n", 2, "LockWait=999999 is not allowed"},
        {"LockWait empty", "[database]\nLockWait=\n", 2, "LockWait= is not allowed"},
        {"NetworkTimeout zero", "[database]\nNetworkTimeout=0\n", 2,
         "NetworkTimeout=0 is not allowed: a whole number of seconds from 1 to 86400"},
        {"NetworkTimeout a word", "[database]\nNetworkTimeout=30s\n", 2, "NetworkTimeout=30s is not allowed"},
        {"DBMS unknown", "[database]\nDBMS=MySQL\n", 2,
         "unknown DBMS \"MySQL\"; the known values are \"O84 Oracle8/8i (8.x.4+)\", \"SQLite\", "
         "\"PostgreSQL\", \"ODBC\""},
        {"DBMS misspelt", "[database]\nDBMS=Postgre SQL\n", 2,
         "unknown DBMS \"Postgre SQL\"; the known values"},
        {"tool unknown", "[tools]\nshow=RM currPrice, Chk Tre\n", 2,
         "show: no tool is called \"Chk Tre\"; the names are \"Chk Tree\""},
        {"not INI", "[database]\nDBMS=SQLite\n\njust some words\n", 4,
         "not an INI file: line 4 is neither a [section] nor a key=value"},
        {"a # line, no comment to QSettings", "# the site's file\n[database]\nDBMS=SQLite\n", 1,
         "not an INI file: line 1 is neither a [section] nor a key=value"},
    };
    // Every case on each of the three layers: 17 cases make 51 rows.
    for (const char* layer : {"site", "user", "named"})
        for (const auto& c : cases)
            QTest::addRow("%s, %s", layer, c.name)
                << QString::fromLatin1(layer) << c.text << c.line << QString::fromUtf8(c.words);
}

void tst_site::settingsMistakesNamed() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, layer);
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, words);
    QTemporaryDir tmp;
    const Places places(tmp.path());
    const QString &siteDir = places.site, &userDir = places.user;
    // A good file on the other layer: the mistake is found wherever it is.
    const QString good = layer == QLatin1String("site") ? userDir : siteDir;
    writeFile(good + QStringLiteral("/kavelrpt.ini"), "[database]\nDBMS=SQLite\nLockWait=5\n");
    // The named file lives in the temporary root, outside the Places folders.
    const QString file = (layer == QLatin1String("site")   ? siteDir
                          : layer == QLatin1String("user") ? userDir
                                                           : tmp.path()) +
                         QStringLiteral("/kavelrpt.ini");
    writeFile(file, text);
    Env env;
    places.apply(env);
    env.set("KAVELRPT_SETTINGS", layer == QLatin1String("named") ? file : QString());

    const host::SettingsLoad loaded = host::Settings::loadStandard();
    // Exactly one problem: the good file adds none.
    QVERIFY(!loaded.ok());
    QCOMPARE(loaded.problems.size(), 1);
    const QString where =
        words.startsWith(QLatin1String("not an INI"))
            ? QStringLiteral("Settings file %1: ").arg(QDir::toNativeSeparators(file))
            : QStringLiteral("Settings file %1, line %2: ").arg(QDir::toNativeSeparators(file)).arg(line);
    QVERIFY2(loaded.error.startsWith(where + words), qPrintable(loaded.error));
}

// Two mistakes: --check prints one line each with file and line and fails with the settings class;
// the program does not start, shows the first and logs both; the export names both.
void tst_site::settingsMistakesStopEveryProgram() {
    KAVEL_SQLITE_ONLY();
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("kavelrpt.ini"));
    writeFile(file, "[database]\nDBMS=SQLite\nLokWait=5\n[pahts]\nsketches=pics\n");
    const QMap<QString, QString> env = {
        {QStringLiteral("KAVELRPT_SETTINGS"), file},
        {QString::fromLatin1(kLogVariable), tmp.filePath(QStringLiteral("state"))}};
    const QString first =
        QStringLiteral("Settings file %1, line 3: unknown key LokWait").arg(QDir::toNativeSeparators(file));
    const QString second = QStringLiteral("Settings file %1, line 4: unknown section [pahts]")
                               .arg(QDir::toNativeSeparators(file));

    const Run check = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, env);
    // Both mistakes fall in the settings class, 2, and the check stops before it connects.
    QCOMPARE(check.code, 2);
    const QStringList failed = linesWith(check.out, QStringLiteral("FAILED"));
    QVERIFY2(failed.size() == 2, qPrintable(check.out));
    QVERIFY2(failed[0].startsWith(QStringLiteral("FAILED settings file %1, line 3: unknown key LokWait in "
                                                 "[database]; did you mean LockWait?")
                                      .arg(QDir::toNativeSeparators(file))),
             qPrintable(check.out));
    QVERIFY2(failed[1].startsWith(QStringLiteral("FAILED settings file %1, line 4: unknown section [pahts]")
                                      .arg(QDir::toNativeSeparators(file))),
             qPrintable(check.out));
    QVERIFY2(!check.out.contains(QStringLiteral("connect")), qPrintable(check.out));

    {
        // The program itself, in this process: its message box would wait for a click.
        Env inProcess;
        inProcess.set("KAVELRPT_SETTINGS", file);
        inProcess.set(kLogVariable, tmp.filePath(QStringLiteral("state")));
        RecordingDialogs rec;
        QCOMPARE(::runProgram(rec), 1);
        // Only the first mistake is shown in the box; the log, read below, holds both, in file
        // order.
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(rec.messages[0].text, QStringLiteral("NOT YET CONNECT"));
        QVERIFY2(rec.messages[0].details.contains(first), qPrintable(rec.messages[0].details));
    }
    const QString log = readFile(tmp.filePath(QStringLiteral("state/kavelrpt/kavelrpt.log")));
    QVERIFY2(log.contains(first) && log.contains(second), qPrintable(log));
    QVERIFY2(log.indexOf(first) < log.indexOf(second), qPrintable(log));

    const Run exp = runProcess(QStringLiteral("kavelrpt-export"),
                               {QStringLiteral("--yrsr"), QStringLiteral("07-08"), QStringLiteral("--potype"),
                                QStringLiteral("A"), QStringLiteral("--pono"), QStringLiteral("0703"),
                                QStringLiteral("--out"), tmp.filePath(QStringLiteral("x.xlsx"))},
                               env);
    QCOMPARE(exp.code, 2);
    QVERIFY2(exp.err.contains(first) && exp.err.contains(second), qPrintable(exp.err));
}

// Where the password in force comes from, said by --check and never the password itself; the
// built-in one on a server is warned of.
void tst_site::passwordSourceSaid_data() {
    QTest::addColumn<QString>("layer");  // where LogPass is set: "", "site", "user", "named"
    QTest::addColumn<QString>("logPass");
    QTest::addColumn<QString>("dbms");
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("warns");
    // An empty layer means no file sets LogPass, so the shipped default is in force.
    QTest::newRow("shipped, server") << ""
                                     << ""
                                     << "PostgreSQL"
                                     << "the shipped default in @shipped" << true;
    QTest::newRow("shipped, SQLite") << ""
                                     << ""
                                     << "SQLite"
                                     << "the shipped default in @shipped" << false;
    QTest::newRow("site file") << "site"
                               << "Site-Pass-1"
                               << "PostgreSQL"
                               << "the site file @site" << false;
    QTest::newRow("user file") << "user"
                               << "User-Pass-2"
                               << "PostgreSQL"
                               << "the user file @user" << false;
    QTest::newRow("named file") << "named"
                                << "Named-Pass-3"
                                << "PostgreSQL"
                                << "the file @named named by KAVELRPT_SETTINGS" << false;
    // An explicitly empty LogPass in the site file: the words say that no password is in force.
    QTest::newRow("empty: the server's ways") << "site"
                                              << ""
                                              << "PostgreSQL"
                                              << "none (LogPass is empty" << false;
}

void tst_site::passwordSourceSaid() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, layer);
    QFETCH(QString, logPass);
    QFETCH(QString, dbms);
    QFETCH(QString, words);
    QFETCH(bool, warns);
    QTemporaryDir tmp;
    const Places places(tmp.path());
    const QString site = places.siteFile();
    const QString user = places.userFile();
    const QString named = tmp.filePath(QStringLiteral("named.ini"));
    // Nothing listens on port 1: the check gets as far as the connection and fails there.
    const QByteArray base = "[database]\nDBMS=" + dbms.toLatin1() + "\nServerName=127.0.0.1:1\nDatabase=" +
                            tmp.filePath(QStringLiteral("x.db")).toUtf8() + "\n";
    // An empty logPass still writes "LogPass=", an explicitly empty value.
    const QByteArray pass = "LogPass=" + logPass.toUtf8() + "\n";
    // The site file is written with the password only on the site layer. The user file always
    // exists, with just a [database] header unless this is the user layer.
    writeFile(site, base + (layer == QLatin1String("site") ? pass : QByteArray()));
    writeFile(user, layer == QLatin1String("user") ? "[database]\n" + pass : QByteArray("[database]\n"));
    // The named file is written every time but is read only when KAVELRPT_SETTINGS names it below.
    writeFile(named, base + pass);
    QMap<QString, QString> env = places.env;
    if (layer == QLatin1String("named"))
        env.insert(QStringLiteral("KAVELRPT_SETTINGS"), named);
    // The placeholders become native paths, since the check prints paths that way.
    words.replace(QLatin1String("@site"), native(site)).replace(QLatin1String("@user"), native(user));
    words.replace(QLatin1String("@named"), native(named));
    words.replace(QLatin1String("@shipped"), QDir::toNativeSeparators(host::Settings::shippedDefaultsFile()));
    const Run r = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, env);
    const QStringList lines = linesWith(r.out, QStringLiteral("ok     password: "));
    // Exactly one password line, whatever else failed.
    QVERIFY2(lines.size() == 1, qPrintable(r.out + r.err));
    QVERIFY2(lines[0].startsWith(QStringLiteral("ok     password: ") + words), qPrintable(lines[0]));
    QCOMPARE(
        lines[0].contains(QStringLiteral("warning: the server is reached with the shipped default password")),
        warns);
    // Neither the shipped password nor the row's own password may be printed.
    QVERIFY(!r.out.contains(shippedPassword()));
    if (!logPass.isEmpty())
        QVERIFY(!r.out.contains(logPass));
}

// The exit status of --check is the sum of the classes that failed, so a script tells them apart.
void tst_site::checkStatusNamesTheClass_data() {
    QTest::addColumn<QString>("mistake");
    QTest::addColumn<int>("status");
    // The statuses are bits, so two failing classes add up: table dropped gives 8 + 16 = 24.
    QTest::newRow("all well") << "" << 0;
    QTest::newRow("settings") << "LockWait" << 2;
    QTest::newRow("connect") << "server down" << 4;
    QTest::newRow("tables and definitions") << "table dropped" << 8 + 16;
    QTest::newRow("definitions") << "definition broken" << 16;
    QTest::newRow("folders") << "sketches gone" << 32;
}

void tst_site::checkStatusNamesTheClass() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, mistake);
    QFETCH(int, status);
    auto db = TestDb::create(QStringLiteral("sqlite"));
    QTemporaryDir tmp;
    host::Settings s = db->settings();
    // Each case breaks one thing in the settings of a fresh SQLite database; "all well" changes
    // nothing.
    if (mistake == QLatin1String("server down")) {
        s.dbms = QStringLiteral("PostgreSQL");
        s.serverName = QStringLiteral("127.0.0.1:1");
    } else if (mistake == QLatin1String("table dropped")) {
        QVERIFY(db->exec(QStringLiteral("DROP TABLE ja_d_fgstock")));
    } else if (mistake == QLatin1String("definition broken")) {
        const QString defs = tmp.filePath(QStringLiteral("defs"));
        QDir().mkpath(defs);
        // Every definition is copied to a folder of the test's own, and one copy is then broken,
        // so the shipped definitions stay untouched.
        for (const QFileInfo& f : QDir(s.definitions).entryInfoList({QStringLiteral("*.json")}, QDir::Files))
            QVERIFY(QFile::copy(f.filePath(), QDir(defs).filePath(f.fileName())));
        writeFile(QDir(defs).filePath(QStringLiteral("d_w_fgstkdetail.json")), "{ not json");
        s.definitions = defs;
    } else if (mistake == QLatin1String("sketches gone")) {
        s.sketches = tmp.filePath(QStringLiteral("no-such-folder"));
    }
    const QString ini = tmp.filePath(QStringLiteral("kavelrpt.ini"));
    s.save(ini);
    if (mistake == QLatin1String("LockWait")) {
        // A value the settings object cannot hold is written with QSettings after save(). The
        // QSettings object writes the file when it is destroyed at the end of this block, before
        // the check runs.
        QSettings edit(ini, QSettings::IniFormat);
        edit.setValue(QStringLiteral("database/LockWait"), QStringLiteral("ten"));
    }
    const Run r = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")},
                             {{QStringLiteral("KAVELRPT_SETTINGS"), ini}});
    QVERIFY2(r.code == status, qPrintable(QString::number(r.code) + u'\n' + r.out + r.err));
    // Every line keeps the documented form: the mark padded to seven columns, the subject, the words.
    // A subject's path may begin with a drive letter and its colon.
    static const QRegularExpression form(
        QStringLiteral("^(ok     |FAILED |skip   )([A-Za-z]:\\\\|[^:])+(: .*)?$"));
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
}

// --check --json: one JSON object per line with the result, the class, the subject and the words.
void tst_site::checkJsonLines() {
    KAVEL_SQLITE_ONLY();
    auto db = TestDb::create(QStringLiteral("sqlite"));
    // A dropped table, so the JSON output holds both FAILED lines and ok lines.
    QVERIFY(db->exec(QStringLiteral("DROP TABLE ja_d_fgstock")));
    QTemporaryDir tmp;
    const QString ini = writeSettingsFor(*db, tmp.path());
    const QMap<QString, QString> env = {{QStringLiteral("KAVELRPT_SETTINGS"), ini}};
    const Run text = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, env);
    const Run json =
        runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check"), QStringLiteral("--json")}, env);
    QCOMPARE(json.code, text.code);
    const QStringList textLines = text.out.split(u'\n', Qt::SkipEmptyParts);
    const QStringList jsonLines = json.out.split(u'\n', Qt::SkipEmptyParts);
    // One JSON object for each text line, in the same order.
    QCOMPARE(jsonLines.size(), textLines.size());
    QStringList failedClasses;
    for (qsizetype i = 0; i < jsonLines.size(); ++i) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(jsonLines[i].toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(jsonLines[i]));
        const QString result = o.value(QStringLiteral("result")).toString();
        const QString subject = o.value(QStringLiteral("subject")).toString();
        const QString words = o.value(QStringLiteral("words")).toString();
        QVERIFY2(QStringList({QStringLiteral("ok"), QStringLiteral("FAILED"), QStringLiteral("skip")})
                     .contains(result),
                 qPrintable(jsonLines[i]));
        // The text line is rebuilt from the object: for example result "FAILED" padded to seven
        // characters, then the subject, then ": " and the words when there are any.
        QCOMPARE(textLines[i],
                 result.leftJustified(7) + subject + (words.isEmpty() ? QString() : ": " + words));
        if (result == QLatin1String("FAILED"))
            failedClasses.append(o.value(QStringLiteral("class")).toString());
    }
    // In check order: the table first, then the query that reads it.
    QCOMPARE(failedClasses, (QStringList{QStringLiteral("tables"), QStringLiteral("definitions")}));
}

namespace {
// A login role given exactly what db/grants.sql grants the clerks' group role, the hidden tools'
// grants included. Returns the statements run, 0 on a failure.
int grantAsShipped(const TestDb& db, const QString& role) {
    QFile grants(testsupport::sourcePath(QStringLiteral("db/grants.sql")));
    if (!grants.open(QIODevice::ReadOnly))
        return 0;
    QString sql;
    for (QString line : QString::fromUtf8(grants.readAll()).split(u'\n')) {
        // Dropping the leading "-- " turns a commented-out grant into a statement. Other "--"
        // lines, after trimming, are still left out.
        if (line.startsWith(QLatin1String("-- GRANT ")))
            line = line.mid(3);  // a hidden tool's grant, enabled
        if (!line.trimmed().startsWith(QLatin1String("--")))
            sql += line + u'\n';
    }
    int statements = 0;
    for (const QString& st : sql.split(QStringLiteral(";\n"), Qt::SkipEmptyParts)) {
        if (st.trimmed().isEmpty())
            continue;
        // Returns 0 as soon as one statement fails, so the caller's count check fails too.
        if (!db.exec(QString(st.trimmed()).replace(QLatin1String("kavelrpt_clerk"), role)))
            return 0;
        ++statements;
    }
    return statements;
}

template <typename W>
W* child(QWidget* w, const char* name) {
    // Gives null for a null window instead of calling findChild on it.
    return w ? w->findChild<W*>(QLatin1String(name)) : nullptr;
}
}  // namespace

// PostgreSQL: on exactly the shipped grants every window works (the check as the clerk with every
// tool shown; the mould windows' saves of an existing and of a new record; the price update), and
// a write outside them is refused.
void tst_site::clerkGrantsSufficeAndNoMore() {
    QFETCH_GLOBAL(QString, backend);
    if (backend != QLatin1String("pg"))
        QSKIP("grants are PostgreSQL's; SQLite has no roles");
    testsupport::WindowSession session(backend);
    QVERIFY(session.connected);
    const QString role = QStringLiteral("kavel_clerk_%1").arg(QRandomGenerator::global()->bounded(1000000));
    const QString password = QStringLiteral("Clerk-%1").arg(QRandomGenerator::global()->bounded(1000000));
    QVERIFY(session.db->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password)));
    // Closes the windows and drops the program's connection as the clerk before the role itself is
    // dropped.
    struct Cleanup {
        QString role;
        ~Cleanup() {
            host::WindowRegistry::instance().closeAll();
            host::sqlca().disconnect();
            dropRole(role);
        }
    } cleanup{role};
    // The shipped grants with the hidden tools' grants enabled.
    QVERIFY(grantAsShipped(*session.db, role) >= 6);

    host::Settings s = session.db->settings();
    s.logId = role;
    s.logPass = password;
    // Every tool is shown, so the check covers the hidden tools' privileges too.
    s.showTools = {QStringLiteral("all")};
    QTemporaryDir tmp;
    const QString ini = tmp.filePath(QStringLiteral("kavelrpt.ini"));
    s.save(ini);
    const Run check = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")},
                                 {{QStringLiteral("KAVELRPT_SETTINGS"), ini}});
    QVERIFY2(check.code == 0, qPrintable(check.out + check.err));
    // The UPDATE on the mould table covers exactly the closing pieces and amount columns.
    QVERIFY2(check.out.contains(
                 QStringLiteral("ok     privilege UPDATE on ja_m_rsmaster (clos_pieces, amt_closica, "
                                "amt_closlca, amt_closicr, amt_closlcr)")),
             qPrintable(check.out));

    // The program's connection, now as the clerk.
    host::Transaction& sqlca = host::sqlca();
    // The program's connection is rebuilt from the clerk's settings: disconnect, set the settings,
    // assign, connect. connect() returns 0 on success.
    sqlca.disconnect();
    host::setSettings(s);
    host::assignConnection(sqlca, s);
    QVERIFY2(sqlca.connect() == 0, qPrintable(sqlca.SQLErrText));

    const QString finished = QStringLiteral("Update Finished !");
    // Rubber: a style with records (its backup, then the closing pieces and amounts); silver: a
    // style without (a whole new record).
    const QList<std::pair<QString, QString>> saves = {
        {windows::w_rubberstk, QString::fromLatin1(demo::kStyleRS)},
        {windows::w_silverstk, QString::fromLatin1(demo::kStyleNoRecords)}};
    for (const auto& [className, style] : saves) {
        QWidget* w = host::WindowRegistry::instance().open(className);
        QVERIFY(w && QTest::qWaitForWindowActive(w));
        // The style, then 7 pieces, then cb_1; the save must end with the "Update Finished !" box.
        testsupport::enter(child<QLineEdit>(w, "sle_style_no"), style);
        testsupport::enter(child<QLineEdit>(w, "em_pcs"), QStringLiteral("7"));
        QTest::mouseClick(child<QPushButton>(w, "cb_1"), Qt::LeftButton);
        // value() gives an empty string when nothing was recorded, so the comparison fails instead
        // of reading outside the list.
        QVERIFY2(session.rec.texts().value(session.rec.texts().size() - 1) == finished,
                 qPrintable(session.rec.texts().join(u'|') + u' ' + className));
    }
    // At least one row for each of the two styles now has 7 closing pieces.
    QVERIFY(session.db
                ->scalar(QStringLiteral("select count(*) from ja_m_rsmaster where style_no in (?, ?) and "
                                        "clos_pieces = 7"),
                         {QString::fromLatin1(demo::kStyleRS), QString::fromLatin1(demo::kStyleNoRecords)})
                .toInt() >= 2);

    QWidget* prices = host::WindowRegistry::instance().open(windows::w_rmcurrprice);
    QVERIFY(prices && QTest::qWaitForWindowActive(prices));
    auto* code = child<QComboBox>(prices, "ddplb_1");
    QVERIFY(code && code->findText(QString::fromLatin1(demo::kRmCode3)) >= 0);
    code->setCurrentIndex(code->findText(QString::fromLatin1(demo::kRmCode3)));
    auto* iPrice = child<QLineEdit>(prices, "em_1");
    QVERIFY(iPrice);
    // The field must have focus before selectAll, so the typed "10" replaces the whole value.
    iPrice->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(iPrice));
    iPrice->selectAll();
    QTest::keyClicks(iPrice, QStringLiteral("10"));
    const qsizetype before = session.rec.messages.size();
    QTest::mouseClick(child<QPushButton>(prices, "cb_1"), Qt::LeftButton);
    // The save showed no box at all.
    QVERIFY2(session.rec.messages.size() == before, qPrintable(session.rec.texts().join(u'|')));
    QCOMPARE(
        session.db
            ->scalar(QStringLiteral("select count(*) from ja_m_rmmfg where rmcode = ? and curr_i_price = 10"),
                     {QString::fromLatin1(demo::kRmCode3)})
            .toInt(),
        3);

    // A write outside the grants: refused by the server, nothing changed.
    for (const char* outside :
         {"update ja_m_rsmaster set costica = 99 where style_no = ' '",
          "update ja_m_rmmfg set rmcode = 'X' where rmcode = ' '",
          "delete ja_m_rsmaster where style_no = ' '", "insert into ja_m_company (cca) values (' ')"}) {
        // Each write outside the grants is sent with the program's own connection, now the
        // clerk's.
        sqlca.execute(QString::fromLatin1(outside), {QString::fromLatin1(demo::kStyleRS)});
        QVERIFY2(sqlca.SQLCode == -1 && sqlca.SQLErrText.contains(QStringLiteral("permission denied")),
                 qPrintable(QString::fromLatin1(outside) + u' ' + sqlca.SQLErrText));
        // After an error PostgreSQL refuses further statements in the same transaction, so each
        // refused write is rolled back before the next.
        sqlca.rollback();
    }
    QCOMPARE(
        session.db->scalar(QStringLiteral("select count(*) from ja_m_rsmaster where costica = 99")).toInt(),
        0);
}

// A site's shared reference copy: a WAL database this user may neither write nor write beside.
// The export reads an order's form from it and the check runs every query; only the privileges to
// write fail.
void tst_site::readOnlySqliteReads() {
    KAVEL_SQLITE_ONLY();
    const QString user = QStringLiteral("nobody");
    if (!canRunAs(user))
        QSKIP("needs root and runuser to run the programs as nobody, who may not write the database");
    auto db = TestDb::create(QStringLiteral("sqlite"));
    // TRUNCATE moves the write-ahead log into the main file and empties it, so copying only the
    // main file carries all the data.
    QVERIFY(db->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    QTemporaryDir tmp;
    openToOthers(tmp.path());
    const QString shared = tmp.filePath(QStringLiteral("shared"));
    QDir().mkpath(shared);
    const QString copy = QDir(shared).filePath(QStringLiteral("kavel.db"));
    QVERIFY(QFile::copy(db->sqlitePath(), copy));
    QFile header(copy);
    QVERIFY(header.open(QIODevice::ReadOnly));
    QCOMPARE(header.read(20).right(2), QByteArray("\x02\x02"));  // still in WAL mode
    // The copy is read-only (0444). The shared folder is made rwxr-xr-x below, so nobody can
    // create the -wal, -shm or -journal files beside the copy either.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    openToOthers(shared);
    QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString out = tmp.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    // Every read, write and execute flag, so nobody can write the form and its log here.
    QFile::setPermissions(out, QFileDevice::Permissions(0x7777));

    host::Settings s = db->settings();
    s.database = copy;
    s.sketches = shared;  // a folder this user may read, with the picture that stands in
    QImage na(8, 8, QImage::Format_RGB32);
    na.fill(Qt::white);
    // An 8 by 8 white JPEG named NA.jpg in the sketches folder.
    QVERIFY(na.save(QDir(shared).filePath(QStringLiteral("NA.jpg")), "JPG"));
    const QString ini = tmp.filePath(QStringLiteral("kavelrpt.ini"));
    s.save(ini);
    QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const QMap<QString, QString> env = {{QStringLiteral("KAVELRPT_SETTINGS"), ini},
                                        {QString::fromLatin1(kLogVariable), out + QStringLiteral("/state")}};
    const QString form = QDir(out).filePath(QStringLiteral("form.xlsx"));
    const Run exp =
        runProcess(QStringLiteral("kavelrpt-export"),
                   {QStringLiteral("--yrsr"), QString::fromLatin1(demo::kYrSr), QStringLiteral("--potype"),
                    QString::fromLatin1(demo::kOrder3Type), QStringLiteral("--pono"),
                    QString::fromLatin1(demo::kOrder3No), QStringLiteral("--out"), form},
                   env, user);
    // The export as nobody must succeed from the read-only copy and write a form larger than 1000
    // bytes.
    QVERIFY2(exp.code == 0, qPrintable(exp.out + exp.err));
    QVERIFY(QFileInfo(form).size() > 1000);

    const Run check = runProcess(QStringLiteral("kavelrpt"), {QStringLiteral("--check")}, env, user);
    // The privileges to write fail; nothing of the settings, the connection or the definitions does.
    QVERIFY2((check.code & 8) && !(check.code & (2 | 4 | 16)), qPrintable(check.out + check.err));
    QVERIFY2(linesWith(check.out, QStringLiteral("FAILED query")).isEmpty(), qPrintable(check.out));
    QVERIFY2(check.out.contains(QStringLiteral("ok     query of d_w_po_rpt3: runs")), qPrintable(check.out));
    for (const QString& line : linesWith(check.out, QStringLiteral("FAILED")))
        QVERIFY2(line.startsWith(QStringLiteral("FAILED privilege ")) &&
                     line.contains(QStringLiteral("is not writable for this user")),
                 qPrintable(line));
    // Reading left no write-ahead log or rollback journal beside the copy.
    QVERIFY(!QFileInfo::exists(copy + QStringLiteral("-wal")) &&
            !QFileInfo::exists(copy + QStringLiteral("-journal")));
}

// The windows that write, on a database opened read-only: each fails with its own words and says
// the database is read-only; nothing is written.
void tst_site::readOnlySqliteSaysSoOnSave() {
    KAVEL_SQLITE_ONLY();
    testsupport::WindowSession session(QStringLiteral("sqlite"));
    QVERIFY(session.connected);
    host::Transaction& sqlca = host::sqlca();
    sqlca.disconnect();
    host::Settings s = session.db->settings();
    // Qt's SQLite driver option that opens the file read-only; the program's connection is then
    // rebuilt with it.
    s.dbParm = QStringLiteral("QSQLITE_OPEN_READONLY");
    host::setSettings(s);
    host::assignConnection(sqlca, s);
    QVERIFY2(sqlca.connect() == 0, qPrintable(sqlca.SQLErrText));
    const QString readOnly = QStringLiteral("The database is read-only: nothing can be saved in it.");

    QWidget* mould = host::WindowRegistry::instance().open(windows::w_rubberstk);
    QVERIFY(mould && QTest::qWaitForWindowActive(mould));
    testsupport::enter(child<QLineEdit>(mould, "sle_style_no"), QString::fromLatin1(demo::kStyleRS));
    testsupport::enter(child<QLineEdit>(mould, "em_pcs"), QStringLiteral("7"));
    QTest::mouseClick(child<QPushButton>(mould, "cb_1"), Qt::LeftButton);
    // The mould save fails with one box: "Update Failure !" followed by the read-only words on its
    // own line.
    QCOMPARE(session.rec.messages.size(), 1);
    QCOMPARE(session.rec.messages[0].text, QStringLiteral("Update Failure !\n") + readOnly);

    QWidget* prices = host::WindowRegistry::instance().open(windows::w_rmcurrprice);
    QVERIFY(prices && QTest::qWaitForWindowActive(prices));
    auto* code = child<QComboBox>(prices, "ddplb_1");
    QVERIFY(code && code->findText(QString::fromLatin1(demo::kRmCode3)) >= 0);
    code->setCurrentIndex(code->findText(QString::fromLatin1(demo::kRmCode3)));
    auto* iPrice = child<QLineEdit>(prices, "em_1");
    iPrice->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(iPrice));
    iPrice->selectAll();
    QTest::keyClicks(iPrice, QStringLiteral("10"));
    QTest::mouseClick(child<QPushButton>(prices, "cb_1"), Qt::LeftButton);
    // The price save adds a second box that contains the read-only words.
    QCOMPARE(session.rec.messages.size(), 2);
    QVERIFY2(session.rec.messages[1].text.contains(readOnly), qPrintable(session.rec.messages[1].text));
    // The failed mould save wrote no closing pieces for the style.
    QCOMPARE(session.db
                 ->scalar(QStringLiteral(
                              "select count(*) from ja_m_rsmaster where clos_pieces = 7 and style_no = ?"),
                          {QString::fromLatin1(demo::kStyleRS)})
                 .toInt(),
             0);
    // Closes the windows and disconnects the read-only connection before the test ends.
    host::WindowRegistry::instance().closeAll();
    sqlca.disconnect();
}

QTEST_MAIN(tst_site)
#include "tst_site.moc"
