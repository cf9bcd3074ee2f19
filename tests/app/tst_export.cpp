// kavelrpt-export run as a separate process: its exit status, where its messages go, and that it
// writes nothing when it fails.
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "demodb.h"
#include "testdb.h"

using testsupport::TestDb;
namespace demo = kavel::db::demo;

class tst_export : public QObject {
    Q_OBJECT
private slots:
    void exitStatusAndMessages_data();
    void exitStatusAndMessages();
};

void tst_export::exitStatusAndMessages_data() {
    TestDb::addBackendColumn();
    QTest::addColumn<QString>("pono");
    QTest::addColumn<bool>("unwritable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    for (const char* backend : {"sqlite", "pg"}) {
        if (QByteArray(backend) == "pg" && !TestDb::postgresAvailable())
            continue;
        QTest::addRow("%s written", backend) << backend << demo::kOrder3No << false << 0
                                             << "Po report already transfered to Excel file" << QString();
        QTest::addRow("%s no records", backend)
            << backend << "9999" << false << 1 << QString() << "No Records";
        QTest::addRow("%s unwritable", backend)
            << backend << demo::kOrder3No << true << 2 << QString() << "Save as";
    }
}

void tst_export::exitStatusAndMessages() {
    QFETCH(QString, backend);
    QFETCH(QString, pono);
    QFETCH(bool, unwritable);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const std::unique_ptr<TestDb> db = TestDb::create(backend);
    QVERIFY(db);
    const QString ini = db->tempPath() + QStringLiteral("/kavelrpt.ini");
    db->settings().save(ini);

    // A folder that does not exist stands for any place the export cannot write (the tests may
    // run as root, whom permissions do not stop).
    const QString folder = db->tempPath() + (unwritable ? QStringLiteral("/missing") : QString());
    const QString target = folder + QStringLiteral("/form.xlsx");

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVELRPT_SETTINGS"), ini);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KAVELRPT_BINARY_DIR "/src/app/kavelrpt-export"),
            {QStringLiteral("--yrsr"), QString::fromLatin1(demo::kYrSr), QStringLiteral("--potype"),
             QString::fromLatin1(demo::kOrder3Type), QStringLiteral("--pono"), pono, QStringLiteral("--out"),
             target});
    QVERIFY(p.waitForFinished(60000));
    const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());

    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
    if (out.isEmpty())
        QVERIFY2(!stdOut.contains(QStringLiteral("transfered")), qPrintable(stdOut));
    else
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    if (!err.isEmpty())
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    if (status == 0)
        QVERIFY(QFileInfo(target).size() > 1000);
    else
        QVERIFY(!QFileInfo::exists(target));
}

QTEST_GUILESS_MAIN(tst_export)
#include "tst_export.moc"
