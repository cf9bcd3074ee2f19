// kavelrpt-export run as a separate process: its exit status, where its messages go, and that it
// writes nothing when it fails.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>
#include <csignal>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "demodb.h"
#include "reports/names.h"
#include "testdb.h"

using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {

const QString kExport = QStringLiteral(KAVELRPT_BINARY_DIR "/src/app/kavelrpt-export");

struct Outcome {
    int status = -1;
    QString out, err;
};

// Runs the export of year series kYrSr, type `potype`, number `pono` into `target` with the
// database's settings. A file size limit (in KB) runs it under `ulimit -f`, the limit's signal
// ignored, so that a write beyond it fails as on a full disk.
Outcome runExport(const TestDb& db, const host::Settings& settings, const QString& potype,
                  const QString& pono, const QString& target, int fileSizeLimitKb = 0) {
    const QString ini = db.tempPath() + QStringLiteral("/kavelrpt.ini");
    settings.save(ini);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVELRPT_SETTINGS"), ini);
    p.setProcessEnvironment(env);
    const QStringList args{QStringLiteral("--yrsr"),   QString::fromLatin1(demo::kYrSr),
                           QStringLiteral("--potype"), potype,
                           QStringLiteral("--pono"),   pono,
                           QStringLiteral("--out"),    target};
    if (fileSizeLimitKb > 0)
        p.start(
            QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(fileSizeLimitKb),
                        kExport} +
                args);
    else
        p.start(kExport, args, QIODevice::ReadWrite | QIODevice::Text);  // Windows' "\r\n" read as "\n"
    Outcome o;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return o;
    o.status = p.exitCode();
    o.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    o.err = QString::fromLocal8Bit(p.readAllStandardError());
    return o;
}

}  // namespace

class tst_export : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void exitStatusAndMessages_data();
    void exitStatusAndMessages();
    void emptyOutIsRefused();
    void columnCountMismatch();
    void fileSizeLimitKeepsTheOldFile();
    void interruptLeavesNothing_data();
    void interruptLeavesNothing();
};

void tst_export::exitStatusAndMessages_data() {
    QTest::addColumn<QString>("pono");
    QTest::addColumn<bool>("unwritable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("err");
    // The order's second item names a picture that does not exist: the fallback stands in, and
    // the item is listed after the success message.
    QTest::newRow("written") << demo::kOrder3No << false << 0 << "Po report already transfered to Excel file"
                             << QStringList{QStringLiteral("NA.jpg stands in: item 2 (")};
    QTest::newRow("no records") << "9999" << false << 1 << QString()
                                << QStringList{QStringLiteral("No Records")};
    QTest::newRow("unwritable") << demo::kOrder3No << true << 2 << QString()
                                << QStringList{QStringLiteral("Save as")};
}

void tst_export::exitStatusAndMessages() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, pono);
    QFETCH(bool, unwritable);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QStringList, err);

    const std::unique_ptr<TestDb> db = TestDb::create(backend);
    QVERIFY(db);
    // A folder that does not exist stands for any place the export cannot write (the tests may
    // run as root, whom permissions do not stop).
    const QString folder = db->tempPath() + (unwritable ? QStringLiteral("/missing") : QString());
    const QString target = folder + QStringLiteral("/form.xlsx");
    const Outcome o = runExport(*db, db->settings(), QString::fromLatin1(demo::kOrder3Type), pono, target);

    QCOMPARE(o.status, status);
    if (out.isEmpty())
        QVERIFY2(!o.out.contains(QStringLiteral("transfered")), qPrintable(o.out));
    else
        QVERIFY2(o.out.contains(out), qPrintable(o.out));
    for (const QString& e : err)
        QVERIFY2(o.err.contains(e), qPrintable(o.err));
    if (status == 0)
        QVERIFY(QFileInfo(target).size() > 1000);
    else
        QVERIFY(!QFileInfo::exists(target));
}

// An empty --out is an error of its own, said before anything is done.
void tst_export::emptyOutIsRefused() {
    KAVEL_SQLITE_ONLY();
    QProcess p;
    p.start(kExport,
            {QStringLiteral("--yrsr"), QString::fromLatin1(demo::kYrSr), QStringLiteral("--potype"),
             QString::fromLatin1(demo::kOrder3Type), QStringLiteral("--pono"),
             QString::fromLatin1(demo::kOrder3No), QStringLiteral("--out"), QString()},
            QIODevice::ReadWrite | QIODevice::Text);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("--out")), qPrintable(err));
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

// A definition whose query returns fewer columns than it declares is a failure naming the
// definition and both counts, not an empty form.
void tst_export::columnCountMismatch() {
    QFETCH_GLOBAL(QString, backend);
    const std::unique_ptr<TestDb> db = TestDb::create(backend);
    QVERIFY(db);
    host::Settings s = db->settings();
    const QString definitions = db->tempPath() + QStringLiteral("/definitions");
    QVERIFY(QDir().mkpath(definitions));
    QFile source(QDir(s.definitions).filePath(QStringLiteral("d_w_po_rpt3.json")));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray json = source.readAll();
    QVERIFY(json.contains(", c.tel from"));
    json.replace(", c.tel from", " from");
    QFile changed(QDir(definitions).filePath(QStringLiteral("d_w_po_rpt3.json")));
    QVERIFY(changed.open(QIODevice::WriteOnly));
    changed.write(json);
    changed.close();
    s.definitions = definitions;

    const QString target = db->tempPath() + QStringLiteral("/form.xlsx");
    const Outcome o = runExport(*db, s, QString::fromLatin1(demo::kOrder3Type),
                                QString::fromLatin1(demo::kOrder3No), target);
    QCOMPARE(o.status, 2);
    QVERIFY2(o.err.contains(reports::d_w_po_rpt3) && o.err.contains(QLatin1String("36")) &&
                 o.err.contains(QLatin1String("35")),
             qPrintable(o.err));
    QVERIFY2(!o.out.contains(QLatin1String("transfered")), qPrintable(o.out));
    QVERIFY(!QFileInfo::exists(target));
}

// Writing beyond a file size limit fails as a full disk does: said in words with the file's name,
// exit status 2, the file already there untouched and no temporary left.
void tst_export::fileSizeLimitKeepsTheOldFile() {
    KAVEL_SQLITE_ONLY();
    const std::unique_ptr<TestDb> db = TestDb::create(QStringLiteral("sqlite"));
    QVERIFY(db);
    // The first item's design becomes a picture of noise, which no compression makes smaller: the
    // workbook outgrows a limit that the database, read, stays within.
    QImage noise(700, 700, QImage::Format_RGB32);
    quint32 x = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int c = 0; c < noise.width(); ++c) {
            x = x * 1664525u + 1013904223u;
            noise.setPixel(c, y, x >> 8);
        }
    const QString design = QDir(db->sketchesDir()).filePath(QStringLiteral("KR1001.jpg"));
    QVERIFY(noise.save(design, "JPEG", 95));
    constexpr int kLimitKb = 256;
#ifdef Q_OS_WIN
    QSKIP("Windows has no per-process file size limit to stand in for a full disk");
#endif
    QVERIFY(QFileInfo(design).size() > 2 * kLimitKb * 1024);
    QVERIFY(QFileInfo(db->sqlitePath()).size() < kLimitKb * 1024 / 2);

    const QString folder = db->tempPath() + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/form.xlsx");
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous contents");
    }
    const Outcome o = runExport(*db, db->settings(), QString::fromLatin1(demo::kOrder3Type),
                                QString::fromLatin1(demo::kOrder3No), target, kLimitKb);
    QCOMPARE(o.status, 2);
    QVERIFY2(o.err.contains(QLatin1String("File too large")) && o.err.contains(target), qPrintable(o.err));
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("previous contents"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("form.xlsx")});
}

void tst_export::interruptLeavesNothing_data() {
    QTest::addColumn<int>("signal");
#ifdef Q_OS_WIN
    // A console program's Ctrl+C reaches only its own console group; a group of its own is sent
    // Ctrl+Break, which the export takes the same way.
    QTest::newRow("Ctrl+Break") << int(CTRL_BREAK_EVENT);
#else
    QTest::newRow("Ctrl+C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
#endif
}

// Ctrl+C (or SIGTERM) while a long order is written: the export stops with status 130 and leaves
// neither the workbook nor any temporary, beside the target or in the temporary folder.
void tst_export::interruptLeavesNothing() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(int, signal);
    const std::unique_ptr<TestDb> db = TestDb::create(backend, 16000);
    QVERIFY(db);
    const QString ini = db->tempPath() + QStringLiteral("/kavelrpt.ini");
    db->settings().save(ini);
    QTemporaryDir out, tmp;
    const QString target = out.filePath(QStringLiteral("form.xlsx"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVELRPT_SETTINGS"), ini);
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    p.setProcessEnvironment(env);
#ifdef Q_OS_WIN
    p.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NEW_PROCESS_GROUP; });
#endif
    p.start(kExport,
            {QStringLiteral("--yrsr"), db->extraYrsr, QStringLiteral("--potype"), db->extraPotype,
             QStringLiteral("--pono"), db->extraPono, QStringLiteral("--out"), target},
            QIODevice::ReadWrite | QIODevice::Text);
    QVERIFY(p.waitForStarted());
    // Under way: its temporary beside the target exists, and some items are written.
    const QDir folder(out.path());
    QTRY_VERIFY_WITH_TIMEOUT(!folder.entryList(QDir::Files | QDir::Hidden).isEmpty(), 30000);
    QTest::qWait(300);
    QCOMPARE(p.state(), QProcess::Running);
#ifdef Q_OS_WIN
    QVERIFY(GenerateConsoleCtrlEvent(DWORD(signal), DWORD(p.processId())));
#else
    ::kill(pid_t(p.processId()), signal);
#endif
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QCOMPARE(
        QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList());
}

QTEST_GUILESS_MAIN(tst_export)
#include "tst_export.moc"
