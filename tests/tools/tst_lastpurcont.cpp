/*
 * Tests the Last Purchase Contract window. A style typed into sle_1 is looked up, and its rows are
 * listed in dw_1 when cb_1 is clicked or when Enter or Alt+Q is pressed. Every case builds a fresh
 * Session on a backend and opens the window. It then drives the window with QTest events or the
 * testsupport keyboard helpers. Results are checked through row counts, cell texts, the
 * busy-pointer counters and the messages recorded in s.rec.
 */
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "demodb.h"
#include "host/ui/reportview.h"
#include "reports/names.h"
#include "tools/lineedit.h"
#include "tools/register.h"
#include "tools/w_lastpurcont.h"
#include "windowsession.h"

using testsupport::TestDb;
using Session = testsupport::WindowSession;
namespace demo = kavel::db::demo;

namespace {
// Types `style` into the style box and clicks the query button, as the user does.
void queryStyle(w_lastpurcont* w, const char* style) {
    // keyClicks appends to sle_1, so callers clear the box before a second query.
    QTest::keyClicks(w->sle_1, QString::fromLatin1(style));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
}
}  // namespace

class TstLastPurCont : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { registerToolsWindows(); }
    void query_data();
    void query();
    void secondQueryShowsOnlyItsRows();
    void emptyKeyIsPassedAsEmptyText();
    void failedQueryIsTold();
    void keysFromTheKeyboard();
};

// 'kr1001' typed must show demo::kLastPurStyle2, so typed letters are converted before the query.
// 'KP2002 ' keeps its trailing blank and finds no rows, because the key is not trimmed.
void TstLastPurCont::query_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<long>("rows");
    struct Case {
        const char* name;
        const char* typed;
        const char* shown;
        long rows;
    };
    const Case cases[] = {
        {"two lines", demo::kLastPurStyle2, demo::kLastPurStyle2, 2},
        {"one line", demo::kLastPurStyle1, demo::kLastPurStyle1, 1},
        {"lower case typed in capitals", "kr1001", demo::kLastPurStyle2, 2},
        {"not trimmed", "KP2002 ", "KP2002 ", 0},
        {"unknown style", "KX9999", "KX9999", 0},
    };
    for (const Case& c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.typed) << QString::fromLatin1(c.shown) << c.rows;
}

void TstLastPurCont::query() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(long, rows);
    Session s(backend);
    QVERIFY(s.connected);
    auto* w = s.open<w_lastpurcont>(windows::w_lastpurcont);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Last Purchase Contract"));
    QCOMPARE(w->dw_1->rowCount(), 0L);

    QTest::keyClicks(w->sle_1, typed);
    // Checks what the box holds before the query, which is the conversion of the typed letters.
    QCOMPARE(w->sle_1->text(), shown);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);

    QCOMPARE(w->dw_1->rowCount(), rows);
    for (long r = 1; r <= rows; ++r)
        QCOMPARE(w->dw_1->getItemString(r, "style_no"), shown);
    // The wait pointer was shown for the query and is gone again.
    QCOMPARE(s.rec.busyShown, 1);
    // A depth of 0 means the one showing of the wait pointer was undone, even for queries that
    // find no rows.
    QCOMPARE(s.rec.busyDepth, 0);
    QVERIFY(s.rec.messages.isEmpty());
}

// After two rows of one style, a query for the other style must show its single row, with contract
// 070045 from the demo data, and nothing left over.
void TstLastPurCont::secondQueryShowsOnlyItsRows() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    auto* w = s.open<w_lastpurcont>(windows::w_lastpurcont);
    QVERIFY(w);
    queryStyle(w, demo::kLastPurStyle2);
    QCOMPARE(w->dw_1->rowCount(), 2L);

    w->sle_1->clear();
    queryStyle(w, demo::kLastPurStyle1);
    QCOMPARE(w->dw_1->rowCount(), 1L);
    QCOMPARE(w->dw_1->getItemString(1, "style_no"), QString::fromLatin1(demo::kLastPurStyle1));
    QCOMPARE(w->dw_1->getItemString(1, "cont_no"), QStringLiteral("070045"));
    QVERIFY(s.rec.messages.isEmpty());
}

void TstLastPurCont::emptyKeyIsPassedAsEmptyText() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    // Lines under an empty style number: only an empty text finds them, NULL would not.
    QVERIFY(
        s.db->exec(QStringLiteral("insert into ja_d_lastpurcont (style_no, line_no, cont_no) "
                                  "values ('', 1, 'E1')")));
    auto* w = s.open<w_lastpurcont>(windows::w_lastpurcont);
    QVERIFY(w);
    // Query is clicked with sle_1 untouched, so its empty text is the lookup key.
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(w->dw_1->rowCount(), 1L);
    QCOMPARE(w->dw_1->getItemString(1, "cont_no"), QStringLiteral("E1"));
    QVERIFY(s.rec.messages.isEmpty());
}

// A query whose rows cannot be read says so, the server's words under details, and leaves no rows
// of an earlier query behind.
void TstLastPurCont::failedQueryIsTold() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    auto* w = s.open<w_lastpurcont>(windows::w_lastpurcont);
    QVERIFY(w);
    queryStyle(w, demo::kLastPurStyle2);
    QCOMPARE(w->dw_1->rowCount(), 2L);
    // The table is renamed while two rows are still shown, so the next read fails with earlier
    // rows on screen.
    QVERIFY(s.ddl(QStringLiteral("ALTER TABLE ja_d_lastpurcont RENAME TO kt_lastpurcont")));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(s.rec.texts(), QStringList{QStringLiteral("The report could not be read from the database.")});
    QCOMPARE(s.rec.messages.front().icon, host::Icon::StopSign);
    QVERIFY(!s.rec.messages.front().details.isEmpty());
    // Zero rows means the failed read cleared the earlier result rather than leaving it in place.
    QCOMPARE(w->dw_1->rowCount(), 0L);
}

// The window opens with the focus in the style box: a style typed at once goes there, Enter is
// Query (as in Check Stock), Alt+Q too, and Esc closes the window. Keys as a keyboard sends them.
void TstLastPurCont::keysFromTheKeyboard() {
    KAVEL_SQLITE_ONLY();
    KAVEL_NEEDS_ACTIVE_WINDOWS();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    auto* w = s.openActive<w_lastpurcont>(windows::w_lastpurcont);
    QVERIFY(w);
    // The static_cast gives both sides of QTRY_COMPARE the type QWidget*, the type that
    // focusWidget returns.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->sle_1));
    // keyboardText sends the text to the window, not to sle_1, so it reaches the box only through
    // the focus.
    testsupport::keyboardText(w, QString::fromLatin1(demo::kLastPurStyle2));
    QCOMPARE(w->sle_1->text(), QString::fromLatin1(demo::kLastPurStyle2));
    testsupport::keyboard(w, Qt::Key_Return);
    QCOMPARE(w->dw_1->rowCount(), 2L);

    w->sle_1->clear();
    testsupport::keyboardText(w, QString::fromLatin1(demo::kLastPurStyle1));
    // The ampersand in '&Query' makes Alt+Q the button's shortcut, which the next key press uses.
    QCOMPARE(w->cb_1->text(), QStringLiteral("&Query"));
    testsupport::keyboard(w, Qt::Key_Q, Qt::AltModifier);
    QTRY_COMPARE(w->dw_1->rowCount(), 1L);
    QVERIFY(s.rec.messages.isEmpty());

    // The QPointer becomes null once the window is deleted. Esc closes the window, and
    // sendPostedEvents runs the deferred delete posted for it at once.
    const QPointer<w_lastpurcont> alive(w);
    testsupport::keyboard(w, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!alive);
}

QTEST_MAIN(TstLastPurCont)
#include "tst_lastpurcont.moc"
