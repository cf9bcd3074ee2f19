/*
 * Tests the main window's file utilities by building a small layout of files and folders for each
 * data row, opening the main window through the window registry, pressing its buttons and checking
 * the recorded messages, the list contents and what is left on disk. initTestCase registers the
 * window and connects the shared SQLCA to an SQLite test database, which the window reads when it
 * opens. init points the global settings at a fresh temporary directory before every case, and
 * cleanup closes the windows and flushes deferred deletes before that directory goes. The last
 * case checks where settings, remembered values and the log are placed for given environment
 * variables.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "host/core/log.h"
#include "host/core/settings.h"
#include "host/core/sqlca.h"
#include "host/core/usersettings.h"
#include "host/ui/registry.h"
#include "main/fileutils.h"
#include "main/w_main.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "testdb.h"

using testsupport::RecordingDialogs;
using testsupport::TestDb;

namespace {
// Not plain text on purpose: the copy must be byte for byte.
const QByteArray kSettingsBytes("[database]\r\nServerName=kavel\r\n\0\xff\xfe end\n", 39);
// Written as an existing target; a refused copy must leave these bytes as they are.
const QByteArray kOldTarget("old target, must survive\n");

// True only when the file opens and every byte is written, so a short write fails the surrounding
// QVERIFY.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so callers check existence separately.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Texts in display order, so a comparison also checks the list's sort order.
QStringList items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Exact text match; the first of any duplicates, or null when none matches, which callers catch
// with QVERIFY.
QListWidgetItem* itemNamed(const QListWidget* list, const QString& text) {
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
}
}  // namespace

// The main window's file utilities, driven through their buttons: cb_12 copies the settings file,
// cb_10 lists a folder into lb_1, cb_11 tells whether the selected entry is a folder or a file.
class tst_fileutils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void copySettingsFile_data();
    void copySettingsFile();
    void listFolder_data();
    void listFolder();
    void folderOrFile_data();
    void folderOrFile();
    void settingsPlacesOfTheDesktop();

private:
    // Only valid between init and cleanup, since cleanup resets dir_.
    QString path(const QString& relative) const { return QDir(dir_->path()).filePath(relative); }
    // Null when the registry hands back nothing or something other than a w_main; every caller
    // verifies it.
    w_main* openMain();

    std::unique_ptr<TestDb> db_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void tst_fileutils::initTestCase() {
    // Must happen before openMain, which opens the window by this registered name.
    host::WindowRegistry::instance().registerWindow(windows::w_main, [] { return new w_main; });
    // The main window fills its lists from the database when it opens.
    db_ = TestDb::create(QStringLiteral("sqlite"));
    QVERIFY(db_->connect(host::sqlca()));
}

void tst_fileutils::cleanupTestCase() {
    // Disconnected first, while the database the connection points at still exists.
    host::sqlca().disconnect();
    db_.reset();
}

// Each case gets folders of its own for the settings file and the listing.
void tst_fileutils::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Starts from the test database's settings and replaces only the three paths; project/, test2/
    // and listing/ are not created here, so each case decides which of them exist.
    host::Settings s = db_->settings();
    s.settingsSource = path(QStringLiteral("project/JS.ini"));
    s.settingsTarget = path(QStringLiteral("test2/JS.ini"));
    s.listFolder = path(QStringLiteral("listing"));
    host::setSettings(s);
}

void tst_fileutils::cleanup() {
    // Closing alone may leave objects scheduled for deletion; running the deferred deletes
    // destroys them before the temporary directory is removed and the next case opens a fresh
    // window.
    host::WindowRegistry::instance().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dir_.reset();
}

w_main* tst_fileutils::openMain() {
    return qobject_cast<w_main*>(host::WindowRegistry::instance().open(windows::w_main));
}

// Messages read "1" for a copy, "-1" when the source is missing or a folder, "-2" when the target
// exists or its folder is missing. In the second-press row the first click copies and the second
// finds the target it just wrote, so "-2", with the copied bytes kept.
void tst_fileutils::copySettingsFile_data() {
    QTest::addColumn<QString>("source");          // "file", "missing" or "folder"
    QTest::addColumn<QString>("target");          // "free", "exists" or "no folder"
    QTest::addColumn<QStringList>("shown");       // one message per press
    QTest::addColumn<QByteArray>("targetAfter");  // empty: no target file

    QTest::newRow("copied") << "file"
                            << "free" << QStringList{"1"} << kSettingsBytes;
    QTest::newRow("second press does not replace") << "file"
                                                   << "free" << QStringList{"1", "-2"} << kSettingsBytes;
    QTest::newRow("existing target kept") << "file"
                                          << "exists" << QStringList{"-2"} << kOldTarget;
    QTest::newRow("target folder missing") << "file"
                                           << "no folder" << QStringList{"-2"} << QByteArray();
    QTest::newRow("missing source") << "missing"
                                    << "free" << QStringList{"-1"} << QByteArray();
    QTest::newRow("missing source, existing target") << "missing"
                                                     << "exists" << QStringList{"-1"} << kOldTarget;
    QTest::newRow("source is a folder") << "folder"
                                        << "free" << QStringList{"-1"} << QByteArray();
}

void tst_fileutils::copySettingsFile() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QStringList, shown);
    QFETCH(QByteArray, targetAfter);

    const QString sourcePath = host::settings().settingsSource;
    const QString targetPath = host::settings().settingsTarget;
    // The source's folder always exists; only its file varies, and "folder" turns the source path
    // itself into a directory.
    QVERIFY(QDir().mkpath(QFileInfo(sourcePath).path()));
    if (source == QLatin1String("file"))
        QVERIFY(writeFile(sourcePath, kSettingsBytes));
    else if (source == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(sourcePath));
    // "no folder" leaves the target's parent folder absent, so the copy has nowhere to go.
    if (target != QLatin1String("no folder"))
        QVERIFY(QDir().mkpath(QFileInfo(targetPath).path()));
    if (target == QLatin1String("exists"))
        QVERIFY(writeFile(targetPath, kOldTarget));

    // Recording starts before the window opens, so a message shown on opening would also land in
    // rec and fail the comparison.
    RecordingDialogs rec;
    w_main* w = openMain();
    QVERIFY(w);
    // One click per expected message.
    for (int i = 0; i < shown.size(); ++i)
        w->cb_12->click();

    QCOMPARE(rec.texts(), shown);
    // A failed copy ("-1", "-2") carries the warning icon.
    for (const testsupport::RecordedMessage& m : rec.messages) {
        QCOMPARE(m.title, QString());
        // The icon follows the sign of the message: a leading minus means the warning icon.
        QCOMPARE(m.icon,
                 m.text.startsWith(QLatin1Char('-')) ? host::Icon::Exclamation : host::Icon::Information);
    }
    // An empty targetAfter means no target file at all, not an empty one.
    QCOMPARE(QFileInfo::exists(targetPath), !targetAfter.isEmpty());
    if (!targetAfter.isEmpty())
        QCOMPARE(readFile(targetPath), targetAfter);
    // A copy must never alter its source.
    if (source == QLatin1String("file"))
        QCOMPARE(readFile(sourcePath), kSettingsBytes);
    // Nothing else is left beside the target (no half-written temporary file).
    if (target != QLatin1String("no folder"))
        QCOMPARE(QDir(QFileInfo(targetPath).path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 targetAfter.isEmpty() ? QStringList() : QStringList{QStringLiteral("JS.ini")});
}

void tst_fileutils::listFolder_data() {
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("readOnly");
    QTest::addColumn<QStringList>("expected");

    // Names compare character by character, so "a10.ini" sorts before "a2.ini" ('1' before '2').
    QTest::newRow("sorted as text") << true << QStringList{"js.ini", "b.txt", "a2.ini", "a10.ini"}
                                    << QStringList{} << QStringList{} << QStringList{}
                                    << QStringList{"a10.ini", "a2.ini", "b.txt", "js.ini"};
    QTest::newRow("no folders") << true << QStringList{"x.dat", "[notes]"} << QStringList{"sub", "a-dir"}
                                << QStringList{} << QStringList{} << QStringList{"[notes]", "x.dat"};
    QTest::newRow("no hidden or read-only files")
        << true << QStringList{"keep.txt"} << QStringList{} << QStringList{".secret"}
        << QStringList{"locked.txt"} << QStringList{"keep.txt"};
    QTest::newRow("only folders") << true << QStringList{} << QStringList{"sub"} << QStringList{}
                                  << QStringList{} << QStringList{};
    QTest::newRow("missing folder") << false << QStringList{} << QStringList{} << QStringList{}
                                    << QStringList{} << QStringList{};
}

// The listing replaces whatever lb_1 held and shows no message.
void tst_fileutils::listFolder() {
    QFETCH(bool, folderExists);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, readOnly);
    QFETCH(QStringList, expected);

    const QDir folder(host::settings().listFolder);
    if (folderExists) {
        QVERIFY(QDir().mkpath(folder.path()));
        // Hidden and read-only files are created like the others; only the expected list leaves
        // them out.
        for (const QString& name : files + hidden + readOnly)
            QVERIFY(writeFile(folder.filePath(name), name.toUtf8()));
        for (const QString& name : folders)
            QVERIFY(folder.mkdir(name));
        // Permissions are narrowed after writing, since writing needs write access.
        for (const QString& name : readOnly)
            QVERIFY(QFile::setPermissions(folder.filePath(name), QFile::ReadOwner | QFile::ReadGroup));
    }

    RecordingDialogs rec;
    w_main* w = openMain();
    QVERIFY(w);
    // A stale entry the listing must clear.
    w->lb_1->addItem(QStringLiteral("left from before"));
    w->cb_10->click();
    QCOMPARE(items(w->lb_1), expected);
    // Not even the missing folder shows a message.
    QVERIFY(rec.messages.isEmpty());

    // Pressed again after the folder changed: the new listing, not the old one added to.
    if (folderExists) {
        // The new file is added on disk and into the expected list, which is sorted again; for
        // "only folders" it becomes the single entry.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("c-new.txt")), "new"));
        expected << QStringLiteral("c-new.txt");
        expected.sort();
        w->cb_10->click();
        QCOMPARE(items(w->lb_1), expected);
    }
}

void tst_fileutils::folderOrFile_data() {
    // A file listed as "[notes]" stays a file; the folder entry "sub" is added with addDirEntry
    // and found by its text "[sub]", yet dirSelect hands back "sub".
    QTest::addColumn<QStringList>("files");    // listed by cb_10
    QTest::addColumn<QString>("folderEntry");  // a folder entry added to the listing, if any
    QTest::addColumn<QString>("pick");         // the entry the user selects, by its text
    QTest::addColumn<bool>("clearSelection");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("name");  // the name the list hands back for the selection

    QTest::newRow("empty list") << QStringList{} << ""
                                << "" << false << "file"
                                << "";
    QTest::newRow("nothing selected") << QStringList{"a.txt", "b.txt"} << ""
                                      << "" << false << "file"
                                      << "";
    QTest::newRow("file selected") << QStringList{"a.txt", "b.txt"} << ""
                                   << "b.txt" << false << "file"
                                   << "b.txt";
    QTest::newRow("selection taken back") << QStringList{"a.txt", "b.txt"} << ""
                                          << "b.txt" << true << "file"
                                          << "";
    QTest::newRow("file with a bracketed name") << QStringList{"[notes]", "a.txt"} << ""
                                                << "[notes]" << false << "file"
                                                << "[notes]";
    QTest::newRow("folder selected") << QStringList{"a.txt"} << "sub"
                                     << "[sub]" << false << "folder"
                                     << "sub";
}

void tst_fileutils::folderOrFile() {
    QFETCH(QStringList, files);
    QFETCH(QString, folderEntry);
    QFETCH(QString, pick);
    QFETCH(bool, clearSelection);
    QFETCH(QString, shown);
    QFETCH(QString, name);

    const QDir folder(host::settings().listFolder);
    QVERIFY(QDir().mkpath(folder.path()));
    for (const QString& file : files)
        QVERIFY(writeFile(folder.filePath(file), "x"));

    RecordingDialogs rec;
    w_main* w = openMain();
    QVERIFY(w);
    w->cb_10->click();
    if (!folderEntry.isEmpty())
        addDirEntry(w->lb_1, folderEntry, true);
    if (!pick.isEmpty()) {
        QListWidgetItem* item = itemNamed(w->lb_1, pick);
        QVERIFY(item);
        // A real mouse click at the centre of the item, in viewport coordinates, so the selection
        // goes through the view as a user's would.
        QTest::mouseClick(w->lb_1->viewport(), Qt::LeftButton, {}, w->lb_1->visualItemRect(item).center());
        // Exactly the clicked item must be selected, nothing else.
        QCOMPARE(w->lb_1->selectedItems(), QList<QListWidgetItem*>{item});
    }
    if (clearSelection)
        w->lb_1->clearSelection();

    // With nothing selected, or the selection taken back, the answer is "file".
    w->cb_11->click();
    QCOMPARE(rec.texts(), QStringList{shown});
    QCOMPARE(rec.messages.front().title, QString());
    QCOMPARE(rec.messages.front().icon, host::Icon::Information);

    // Preset so the comparison proves dirSelect wrote the name, even an empty one.
    QString selected = QStringLiteral("not set");
    // True only for the folder row.
    QCOMPARE(dirSelect(w->lb_1, selected), shown == QLatin1String("folder"));
    QCOMPARE(selected, name);
}

// Where the program looks for the site's and the user's settings, keeps what it remembers and logs:
// the XDG folders on Linux; %PROGRAMDATA%, %APPDATA% and %LOCALAPPDATA% on Windows.
void tst_fileutils::settingsPlacesOfTheDesktop() {
    // These paths need not exist; only the computed names are compared.
    QTemporaryDir tmp;
    const QString site = tmp.filePath(QStringLiteral("site"));
    const QString user = tmp.filePath(QStringLiteral("user"));
    const QString local = tmp.filePath(QStringLiteral("local"));
#ifdef Q_OS_WIN
    const QList<std::pair<const char*, QString>> env{
        {"PROGRAMDATA", site}, {"APPDATA", user}, {"LOCALAPPDATA", local}};
    const QString siteFile = site + QStringLiteral("/kavelrpt/kavelrpt.ini");
    const QString userFile = user + QStringLiteral("/kavelrpt/kavelrpt.ini");
#else
    const QList<std::pair<const char*, QString>> env{
        {"XDG_CONFIG_DIRS", site}, {"XDG_CONFIG_HOME", user}, {"XDG_STATE_HOME", local}};
    const QString siteFile = site + QStringLiteral("/kavelrpt.ini");
    const QString userFile = user + QStringLiteral("/kavelrpt.ini");
#endif
    // Both platforms' variables are saved so the environment is left as found whichever ones this
    // platform reads.
    QList<std::pair<const char*, QByteArray>> saved;
    for (const char* name : {"PROGRAMDATA", "APPDATA", "LOCALAPPDATA", "XDG_CONFIG_DIRS", "XDG_CONFIG_HOME",
                             "XDG_STATE_HOME", "KAVELRPT_SETTINGS", "KAVELRPT_USER_SETTINGS"})
        saved.append({name, qgetenv(name)});
    // Cleared so they cannot steer the lookups below away from the standard places.
    qunsetenv("KAVELRPT_SETTINGS");
    qunsetenv("KAVELRPT_USER_SETTINGS");
    for (const auto& [name, value] : env)
        qputenv(name, QFile::encodeName(value));
    // All three are read while the test environment is in place; the environment is restored
    // before any QCOMPARE, since a failing one returns from the function.
    const QStringList files = host::Settings::standardFiles();
    const QString remembered = host::userSettingsPath();
    const QString log = host::failurelog::path();
    for (const auto& [name, value] : saved) {
        // qgetenv gives a null array for an unset variable; such variables are unset again rather
        // than set to empty.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // The site file comes before the user file.
    QCOMPARE(files, (QStringList{siteFile, userFile}));
    QCOMPARE(remembered, user + QStringLiteral("/kavelrpt/user.ini"));
    QCOMPARE(log, local + QStringLiteral("/kavelrpt/kavelrpt.log"));
}

QTEST_MAIN(tst_fileutils)
#include "tst_fileutils.moc"
