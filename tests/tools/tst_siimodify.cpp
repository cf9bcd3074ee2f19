/*
 * Tests the window that removes a sales invoice's report lines from ja_d_salinvrep by year series,
 * invoice type and invoice number. Each test opens a Session, which connects to a backend, opens
 * the window and records every message and question the window shows through s.rec. The helpers
 * type the three key parts into sle_1, sle_2 and sle_3 and count the table's rows through s.db. A
 * press of cb_1 must first check that every key part is given, then ask before deleting, then
 * either commit and report the count or roll back and report the error. Replies to questions are
 * queued in s.rec.questionReplies before the press that asks them.
 */
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "demodb.h"
#include "host/core/sqlca.h"
#include "reports/names.h"
#include "tools/register.h"
#include "tools/w_siimodify.h"
#include "windowsession.h"

using testsupport::TestDb;
using Session = testsupport::WindowSession;
namespace demo = kavel::db::demo;

class TstSiiModify : public QObject {
    Q_OBJECT
private slots:
    // Runs every test that reads the global "backend" column once per backend row;
    // missingKeyPartIsPrompted runs on sqlite only.
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { registerToolsWindows(); }
    void missingKeyPartIsPrompted_data();
    void missingKeyPartIsPrompted();
    void deletesTheInvoiceAndCommits_data();
    void deletesTheInvoiceAndCommits();
    void failedDeleteIsRolledBackAndReported();
    void recordInUseIsToldAndDeletesNothing();
};

namespace {
// Counts all lines of the table, not only the key's lines, so a delete that reaches past the key
// also shows up.
int invoiceLines(const Session& s) {
    return s.db->scalar(QStringLiteral("select count(*) from ja_d_salinvrep")).toInt();
}

// Formats the key the way the window's messages name an invoice, e.g. "A / B / C" for yrsr "A",
// type "B" and number "C".
QString invoice(const QString& yrsr, const QString& type, const QString& no) {
    return QStringLiteral("%1 / %2 / %3").arg(yrsr, type, no);
}

// The text the window shows after a committed delete, with the number of lines removed.
QString removed(const QString& yrsr, const QString& type, const QString& no, int lines) {
    return QStringLiteral("Removed %1 report line(s) of invoice %2.").arg(lines).arg(invoice(yrsr, type, no));
}

// The text the window shows when the key matches no line; no question is asked in that case.
QString nothingMatched(const QString& yrsr, const QString& type, const QString& no) {
    return QStringLiteral("No report lines of invoice %1: nothing was removed.").arg(invoice(yrsr, type, no));
}

// Types each part into its own field; an empty part types nothing and leaves the field empty.
void typeKey(w_siimodify* w, const QString& yrsr, const QString& type, const QString& no) {
    QTest::keyClicks(w->sle_1, yrsr);
    QTest::keyClicks(w->sle_2, type);
    QTest::keyClicks(w->sle_3, no);
}
}  // namespace

// Rows that leave one key part or more empty, with the single prompt each one gets.
void TstSiiModify::missingKeyPartIsPrompted_data() {
    QTest::addColumn<QString>("yrsr");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("no");
    QTest::addColumn<QString>("message");
    const QString yrsr = QString::fromLatin1(demo::kYrSr), type = QString::fromLatin1(demo::kInvType),
                  no = QString::fromLatin1(demo::kInvNo2);
    // With all three parts empty only the year series is asked for, so the year series is checked
    // first, then the type, then the number.
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "please input the yrsr";
    QTest::newRow("year series empty") << "" << type << no << "please input the yrsr";
    QTest::newRow("type and number empty") << yrsr << ""
                                           << ""
                                           << "please input the Inv type";
    QTest::newRow("type empty") << yrsr << "" << no << "please input the Inv type";
    QTest::newRow("number empty") << yrsr << type << ""
                                  << "please input the Inv No";
}

// A missing key part gives one information message with no title, deletes nothing and leaves what
// was typed in the fields.
void TstSiiModify::missingKeyPartIsPrompted() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, yrsr);
    QFETCH(QString, type);
    QFETCH(QString, no);
    QFETCH(QString, message);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    auto* w = s.open<w_siimodify>(windows::w_siimodify);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Remove Sales Invoice Report"));
    typeKey(w, yrsr, type, no);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);

    // Exactly one message: the check stops at the first missing part instead of listing them all.
    QCOMPARE(s.rec.messages.size(), 1);
    QCOMPARE(s.rec.messages.front().title, QString());
    QCOMPARE(s.rec.messages.front().text, message);
    QCOMPARE(s.rec.messages.front().icon, host::Icon::Information);
    QCOMPARE(invoiceLines(s), demo::kInvoiceRows);
    QCOMPARE(w->sle_2->text(), type);
}

void TstSiiModify::deletesTheInvoiceAndCommits_data() {
    QTest::addColumn<QString>("yrsr");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("no");
    QTest::addColumn<int>("deleted");
    // One row per key, with the number of lines that key must remove, traced from the fixture and
    // the two rows added in the test.
    struct Case {
        const char* name;
        const char* yrsr;
        const char* type;
        const char* no;
        int deleted;
    };
    // The fixture adds one line keyed by single blanks and one whose number holds a quote.
    const Case cases[] = {
        {"two lines", demo::kYrSr, demo::kInvType, demo::kInvNo2, 2},
        {"one line", demo::kYrSr, demo::kInvType, demo::kInvNo1, 1},
        {"other type", demo::kYrSr, demo::kInvOtherType, demo::kInvNo2, 1},
        {"other year series", demo::kOtherYrSr, demo::kInvType, demo::kInvNo2, 1},
        {"no such invoice", demo::kYrSr, demo::kInvType, "0009999", 0},
        {"case kept as typed", demo::kYrSr, "ex", demo::kInvNo2, 0},
        {"blanks kept as typed", demo::kYrSr, demo::kInvType, "0001234 ", 0},
        {"single blanks accepted", " ", " ", " ", 1},
        {"quote in the key", demo::kYrSr, demo::kInvType, "12'34", 1},
        {"quotes cannot widen the key", demo::kYrSr, demo::kInvType, "x' or '1'='1", 0},
        {"quotes cannot end the statement", demo::kYrSr, demo::kInvType, "'; delete from ja_d_salinvrep; --",
         0},
    };
    // Each name becomes the data row's tag, shown in the test log when a row fails.
    for (const Case& c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.yrsr) << QString::fromLatin1(c.type)
                              << QString::fromLatin1(c.no) << c.deleted;
}

// Each key is pressed three times: once without a reply, once with a yes reply when lines match,
// and once more after the delete.
void TstSiiModify::deletesTheInvoiceAndCommits() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, yrsr);
    QFETCH(QString, type);
    QFETCH(QString, no);
    QFETCH(int, deleted);
    Session s(backend);
    QVERIFY(s.connected);
    const QString add =
        QStringLiteral("insert into ja_d_salinvrep (yr_sr, inv_type, inv_no, line_no) values (?, ?, ?, 1)");
    // The key parts are bound as parameters, so the blank and quoted values are stored as given.
    QVERIFY(s.db->exec(add, {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" ")}));
    QVERIFY(s.db->exec(add, {QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                             QStringLiteral("12'34")}));
    const int before = invoiceLines(s);
    // The two added lines must both be new rows beside the fixture's kInvoiceRows lines.
    QCOMPARE(before, demo::kInvoiceRows + 2);

    auto* w = s.open<w_siimodify>(windows::w_siimodify);
    QVERIFY(w);
    typeKey(w, yrsr, type, no);
    // Asked first, naming the invoice and its lines: No removes nothing.
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(invoiceLines(s), before);
    // The expected count of lines to remove decides whether a question must appear at all.
    if (deleted > 0) {
        // Exactly one question on the first press, naming the line count, e.g. "Remove the 2
        // report line(s) of invoice …?" for the "two lines" row.
        QCOMPARE(s.rec.questions.size(), 1);
        QCOMPARE(s.rec.questions.front().text, QStringLiteral("Remove the %1 report line(s) of invoice %2?")
                                                   .arg(deleted)
                                                   .arg(invoice(yrsr, type, no)));
        QVERIFY(s.rec.messages.isEmpty());
        // Queues reply 1 for the next question, so the second press goes ahead with the delete.
        s.rec.questionReplies << 1;
        QTest::mouseClick(w->cb_1, Qt::LeftButton);
        QCOMPARE(s.rec.texts(), QStringList{removed(yrsr, type, no, deleted)});
    } else {
        // Nothing to remove: no question, and the clerk is told.
        QVERIFY(s.rec.questions.isEmpty());
        QCOMPARE(s.rec.texts(), QStringList{nothingMatched(yrsr, type, no)});
    }
    // Clears the recorded messages and questions so the checks after the third press see only what
    // that press showed.
    s.rec.clear();

    // Seen from another connection: the delete is committed, and only the key's lines are gone.
    const QString count =
        QStringLiteral("select count(*) from ja_d_salinvrep where yr_sr = ? and inv_type = ? and inv_no = ?");
    // For rows with a zero count this also shows the key matched no stored line before the delete.
    QCOMPARE(s.db->scalar(count, {yrsr, type, no}).toInt(), 0);
    // The total drops by exactly the expected count, so rows holding quotes remove no line outside
    // their key.
    QCOMPARE(invoiceLines(s), before - deleted);
    // The fields keep their text after the delete, which lets the third press reuse the same key.
    QCOMPARE(w->sle_1->text(), yrsr);
    QCOMPARE(w->sle_2->text(), type);
    QCOMPARE(w->sle_3->text(), no);

    // The same key again finds nothing and says so.
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(invoiceLines(s), before - deleted);
    QCOMPARE(s.rec.texts(), QStringList{nothingMatched(yrsr, type, no)});
    QVERIFY(s.rec.questions.isEmpty());
}

// A DELETE on the table is made to fail with a known text; the press must report it, undo the
// program's pending work and leave the connection ready for the next press.
void TstSiiModify::failedDeleteIsRolledBackAndReported() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    // Only DELETE statements on ja_d_salinvrep fail; other statements still run.
    QVERIFY(s.failOn(QStringLiteral("ja_d_salinvrep"), QStringLiteral("DELETE"),
                     QStringLiteral("invoice lines are locked")));
    auto* w = s.open<w_siimodify>(windows::w_siimodify);
    QVERIFY(w);
    // Work of the program's connection not yet committed must not be committed by a failed delete.
    QCOMPARE(host::sqlca().execute(QStringLiteral("insert into ja_s_yearseries (cyr_sr) values (' ')"),
                                   {QStringLiteral("99-00")}),
             0);

    typeKey(w, QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
            QString::fromLatin1(demo::kInvNo2));
    // Two yes replies are queued so each question the press may ask is answered yes.
    s.rec.questionReplies << 1 << 1;
    QTest::mouseClick(w->cb_1, Qt::LeftButton);

    // One message only: the stop-sign error, with no title.
    QCOMPARE(s.rec.messages.size(), 1);
    const testsupport::RecordedMessage& m = s.rec.messages.front();
    QCOMPARE(m.title, QString());
    QCOMPARE(m.icon, host::Icon::StopSign);
    QVERIFY2(m.text.startsWith(QStringLiteral("Delete failed, the changes were rolled back.")),
             qPrintable(m.text));
    // The message carries the backend's own error text after the fixed opening sentence.
    QVERIFY2(m.text.contains(QStringLiteral("invoice lines are locked")), qPrintable(m.text));
    QCOMPARE(invoiceLines(s), demo::kInvoiceRows);
    // The year series row added above is gone, so the rollback covered the work that came before
    // the delete.
    QCOMPARE(
        s.db->scalar(QStringLiteral("select count(*) from ja_s_yearseries where cyr_sr = '99-00'")).toInt(),
        0);
    QCOMPARE(s.db->scalar(QStringLiteral("select count(*) from ja_s_yearseries")).toInt(),
             demo::kYearSeriesCount);

    // The connection is usable again: once the lines are no longer locked, the same press deletes.
    QVERIFY(s.stopFailing(QStringLiteral("ja_d_salinvrep")));
    s.rec.clear();
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(),
             QStringList{removed(QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                                 QString::fromLatin1(demo::kInvNo2), 2)});
    QCOMPARE(invoiceLines(s), demo::kInvoiceRows - 2);
}

// Another user holds the invoice's lines: with LockWait at 1 second OK gives up, says the record is
// in use and deletes nothing; once the lock is gone OK deletes.
void TstSiiModify::recordInUseIsToldAndDeletesNothing() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    // LockWait is set before s.db connects with the program's transaction settings, so the wait of
    // 1 second is in force for the press.
    host::sqlca().LockWait = 1;
    QVERIFY(s.db->connect(host::sqlca()));
    auto* w = s.open<w_siimodify>(windows::w_siimodify);
    QVERIFY(w);
    // Takes the locks on s.db's own connection: on sqlite BEGIN IMMEDIATE holds the database's
    // write lock, elsewhere SELECT … FOR UPDATE holds every row of the table.
    QVERIFY(s.db->holdLocks(backend == QLatin1String("sqlite")
                                ? QStringList{QStringLiteral("BEGIN IMMEDIATE")}
                                : QStringList{QStringLiteral("BEGIN"),
                                              QStringLiteral("SELECT * FROM ja_d_salinvrep FOR UPDATE")}));
    typeKey(w, QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
            QString::fromLatin1(demo::kInvNo2));
    // Both replies are queued so the press reaches the delete and meets the lock.
    s.rec.questionReplies << 1 << 1;
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(),
             QStringList{QStringLiteral("The record is in use by another user. Try again later.")});
    QCOMPARE(s.rec.messages.front().icon, host::Icon::StopSign);
    // The error details are kept in the message, apart from the plain text shown.
    QVERIFY(!s.rec.messages.front().details.isEmpty());
    QCOMPARE(invoiceLines(s), demo::kInvoiceRows);
    // After giving up, the program's connection is not left inside a transaction.
    QVERIFY(!host::sqlca().inTransaction());

    // With the locks released the same key, still in the fields, removes its two lines.
    s.db->releaseLocks();
    s.rec.clear();
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts().size(), 1);
    QVERIFY2(s.rec.texts().front().startsWith(QStringLiteral("Removed 2 report line(s)")),
             qPrintable(s.rec.texts().join(u'|')));
    QCOMPARE(invoiceLines(s), demo::kInvoiceRows - 2);
}

QTEST_MAIN(TstSiiModify)
#include "tst_siimodify.moc"
