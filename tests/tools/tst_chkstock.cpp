/*
 * Exercises the Check Stock window and, for layout and scrolling, also the raw-material price and
 * last purchase contract windows. Every case builds a fresh Session on a backend and opens the
 * window under test. It then drives the window with QTest key and mouse events. Results are read
 * back from the report control dw_1 (row counts and cell texts) and from s.rec, which holds the
 * messages the window showed. The tools windows must be registered in initTestCase before any case
 * opens one. Layout cases turn layout units into expected pixels with host::unitsToPixelsX and
 * unitsToPixelsY.
 */
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "demodb.h"
#include "host/ui/registry.h"
#include "host/ui/reportview.h"
#include "host/ui/units.h"
#include "reports/names.h"
#include "tools/lineedit.h"
#include "tools/register.h"
#include "tools/w_chkstock.h"
#include "windowsession.h"

using testsupport::TestDb;
using Session = testsupport::WindowSession;
namespace demo = kavel::db::demo;

// QtTest runs each slot once per row of the global data table. Where a slot has a _data partner,
// it also runs once per row of that table within each global row.
class TstChkStock : public QObject {
    Q_OBJECT
private slots:
    // The rows added here give every case its backend value, which the cases read with
    // QFETCH_GLOBAL.
    void initTestCase_data() { TestDb::addBackendTable(); }
    // Runs once before any case, so that every window named in windows:: can be opened through the
    // session or WindowRegistry.
    void initTestCase() { registerToolsWindows(); }
    void opensMaximisedWithFocusInContType();
    void failedQueryIsTold();
    void query_data();
    void query();
    void enterInEitherFieldQueries_data();
    void enterInEitherFieldQueries();
    void emptyFieldsArePassedAsEmptyTexts();
    void tabbingIntoContNoSelectsSixCharacters_data();
    void tabbingIntoContNoSelectsSixCharacters();
    void resizeKeepsTheBottomRowUnderTheReport();
    void columnsWiderThanTheReportScroll_data();
    void columnsWiderThanTheReportScroll();
    void reportGrowsWithTheWindow_data();
    void reportGrowsWithTheWindow();
    void priceGridScrollsVertically();
};

namespace {
// Returns the typed window pointer from the session, and callers QVERIFY it before use. A null
// result means the window did not open.
w_chkstock* openActive(Session& s) {
    return s.openActive<w_chkstock>(windows::w_chkstock);
}
}  // namespace

// A fresh window is maximised, carries its title, has the focus in the contract type box, shows no
// rows and has raised no message.
void TstChkStock::opensMaximisedWithFocusInContType() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    w_chkstock* w = openActive(s);
    QVERIFY(w);
    QVERIFY(w->windowState() & Qt::WindowMaximized);
    QCOMPARE(w->windowTitle(), QStringLiteral("Check Stock"));
    // QTRY_COMPARE retries until it matches or times out, because the focus arrives through the
    // event loop after the window is shown.
    QTRY_COMPARE(QApplication::focusWidget(), w->sle_cont_type);
    // rowCount returns long, hence the 0L literal: QCOMPARE needs both sides to have the same
    // type.
    QCOMPARE(w->dw_1->rowCount(), 0L);
    QVERIFY(s.rec.messages.isEmpty());
}

// A query whose rows cannot be read says so, the server's words under details; the next one that
// reads, even an empty one, says nothing.
void TstChkStock::failedQueryIsTold() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    w_chkstock* w = openActive(s);
    QVERIFY(w);
    // Renaming the table makes the report's select fail on the server while the connection stays
    // up. The server's error then names the table the report asks for, which the details check
    // below looks for.
    QVERIFY(s.ddl(QStringLiteral("ALTER TABLE ja_d_fgstock RENAME TO kt_fgstock")));
    // The type is typed with keyClicks. testsupport::enter then types the number and confirms it,
    // and the report is expected to be queried by that.
    QTest::keyClicks(w->sle_cont_type, QString::fromLatin1(demo::kFgContType));
    testsupport::enter(w->sle_cont_no, QString::fromLatin1(demo::kFgContNo3));
    QCOMPARE(s.rec.texts(), QStringList{QStringLiteral("The report could not be read from the database.")});
    QCOMPARE(s.rec.messages.front().icon, host::Icon::StopSign);
    QVERIFY2(s.rec.messages.front().details.contains(QStringLiteral("ja_d_fgstock"), Qt::CaseInsensitive),
             qPrintable(s.rec.messages.front().details));
    QCOMPARE(w->dw_1->rowCount(), 0L);
    // readFailed tells a failed read apart from an empty result, since both leave zero rows.
    QVERIFY(w->dw_1->store().readFailed());

    // Renaming the table back lets the next query read again. The number NONE finds no row, so
    // this shows that an empty but successful read resets readFailed and raises no message.
    QVERIFY(s.ddl(QStringLiteral("ALTER TABLE kt_fgstock RENAME TO ja_d_fgstock")));
    // Clears what the first query recorded, so only the second query's messages are checked.
    s.rec.clear();
    testsupport::enter(w->sle_cont_no, QStringLiteral("NONE"));
    QVERIFY2(s.rec.messages.isEmpty(), qPrintable(s.rec.texts().join(u'|')));
    QCOMPARE(w->dw_1->rowCount(), 0L);
    QVERIFY(!w->dw_1->store().readFailed());
}

// Each row holds the type typed, the contract number, the type the box must show after typing, and
// the expected row count. The two capital cases show that typed letters are turned into the stored
// type before the query. The leading blank in ' 070124' is kept, so that number finds no rows.
void TstChkStock::query_data() {
    QTest::addColumn<QString>("typedType");
    QTest::addColumn<QString>("contNo");
    QTest::addColumn<QString>("shownType");
    QTest::addColumn<long>("rows");
    // Plain char pointers let the rows use the demo constants directly. They become QString only
    // when the row is added.
    struct Case {
        const char* name;
        const char* typed;
        const char* no;
        const char* shown;
        long rows;
    };
    const Case cases[] = {
        {"three lines", demo::kFgContType, demo::kFgContNo3, demo::kFgContType, 3},
        {"two lines", demo::kFgContType, demo::kFgContNo2, demo::kFgContType, 2},
        {"other type", demo::kFgLcType, demo::kFgLcNo1, demo::kFgLcType, 1},
        {"lower case typed in capitals", "ex", demo::kFgContNo2, demo::kFgContType, 2},
        {"mixed case typed in capitals", "Lc", demo::kFgLcNo1, demo::kFgLcType, 1},
        {"number not trimmed", demo::kFgContType, " 070124", demo::kFgContType, 0},
        {"unknown contract clears the report", demo::kFgContType, "999999", demo::kFgContType, 0},
    };
    for (const Case& c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.typed) << QString::fromLatin1(c.no)
                              << QString::fromLatin1(c.shown) << c.rows;
}

// The window opens with a three-row query, then the case's own query must replace those rows. A
// case with zero rows therefore shows that the report is cleared, not left as it was.
void TstChkStock::query() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, typedType);
    QFETCH(QString, contNo);
    QFETCH(QString, shownType);
    QFETCH(long, rows);
    Session s(backend);
    QVERIFY(s.connected);
    w_chkstock* w = openActive(s);
    QVERIFY(w);

    // A first query fills the report, so each case also shows that a query replaces what was shown.
    QTest::keyClicks(w->sle_cont_type, QString::fromLatin1(demo::kFgContType));
    QTest::keyClicks(w->sle_cont_no, QString::fromLatin1(demo::kFgContNo3));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(w->dw_1->rowCount(), 3L);

    // keyClicks appends to what the box holds, so both boxes are cleared before the case's own
    // text is typed.
    w->sle_cont_type->clear();
    w->sle_cont_no->clear();
    QTest::keyClicks(w->sle_cont_type, typedType);
    QTest::keyClicks(w->sle_cont_no, contNo);
    // Checks the conversion of the typed type before the query runs, so a failure points at the
    // box and not at the query.
    QCOMPARE(w->sle_cont_type->text(), shownType);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);

    QCOMPARE(w->dw_1->rowCount(), rows);
    // Report rows are numbered from 1, so the loop runs from 1 to rows. With 0 rows it checks no
    // cells.
    for (long r = 1; r <= rows; ++r) {
        QCOMPARE(w->dw_1->getItemString(r, "cont_type"), shownType);
        QCOMPARE(w->dw_1->getItemString(r, "cont_no"), contNo);
    }
    QVERIFY(s.rec.messages.isEmpty());
}

// The row names are widget object names, which the test looks up with findChild.
void TstChkStock::enterInEitherFieldQueries_data() {
    QTest::addColumn<QString>("field");
    for (const char* field : {"sle_cont_type", "sle_cont_no"})
        QTest::newRow(field) << QString::fromLatin1(field);
}

void TstChkStock::enterInEitherFieldQueries() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, field);
    Session s(backend);
    QVERIFY(s.connected);
    w_chkstock* w = openActive(s);
    QVERIFY(w);
    QTest::keyClicks(w->sle_cont_type, QString::fromLatin1(demo::kFgContType));
    QTest::keyClicks(w->sle_cont_no, QString::fromLatin1(demo::kFgContNo3));
    // Typing alone does not query: the report stays empty until a key or button asks for it.
    QCOMPARE(w->dw_1->rowCount(), 0L);

    // Lookup by object name, so the boxes must keep the names sle_cont_type and sle_cont_no for
    // this to pass.
    auto* edit = w->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    edit->setFocus();
    // Return in either box must run the same query that the button runs, filling the three demo
    // rows.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(w->dw_1->rowCount(), 3L);
    QVERIFY(s.rec.messages.isEmpty());
}

void TstChkStock::emptyFieldsArePassedAsEmptyTexts() {
    QFETCH_GLOBAL(QString, backend);
    Session s(backend);
    QVERIFY(s.connected);
    // A line whose contract type and number are empty texts: only empty texts find it, NULLs would not.
    QVERIFY(
        s.db->exec(QStringLiteral("insert into ja_d_fgstock (cont_type, cont_no, line_no, style_no) "
                                  "values ('', '', 1, 'KR1001')")));
    w_chkstock* w = openActive(s);
    QVERIFY(w);
    // Neither box has been typed into, so both are empty when Query is clicked.
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(w->dw_1->rowCount(), 1L);
    // style_no confirms that the one row found is the row inserted above.
    QCOMPARE(w->dw_1->getItemString(1, "style_no"), QStringLiteral("KR1001"));
    QVERIFY(s.rec.messages.isEmpty());
}

// afterTyping is the text after '99' is typed over the selection. For '0701234567' the first six
// characters '070123' are selected, and '99' replaces them, leaving '994567'. Texts of six
// characters or fewer are selected whole and become '99'.
void TstChkStock::tabbingIntoContNoSelectsSixCharacters_data() {
    QTest::addColumn<QString>("contNo");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("afterTyping");  // after typing "99" over the selection
    QTest::newRow("ten characters") << "0701234567"
                                    << "070123"
                                    << "994567";
    QTest::newRow("three characters") << "070"
                                      << "070"
                                      << "99";
    QTest::newRow("exactly six") << "070124"
                                 << "070124"
                                 << "99";
    QTest::newRow("empty") << ""
                           << ""
                           << "99";
}

void TstChkStock::tabbingIntoContNoSelectsSixCharacters() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, contNo);
    QFETCH(QString, selected);
    QFETCH(QString, afterTyping);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_chkstock* w = openActive(s);
    QVERIFY(w);
    // Text is sent to the number box while the focus stays in the type box, where the window put
    // it on opening.
    QTest::keyClicks(w->sle_cont_no, contNo);
    QTRY_COMPARE(QApplication::focusWidget(), w->sle_cont_type);

    // Tab moves to the number box, whose focus-in selects at most the first six characters of its
    // text.
    QTest::keyClick(w->sle_cont_type, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), w->sle_cont_no);
    QCOMPARE(w->sle_cont_no->selectedText(), selected);
    QTest::keyClicks(w->sle_cont_no, QStringLiteral("99"));
    QCOMPARE(w->sle_cont_no->text(), afterTyping);

    // Leaving the field does nothing to it.
    QTest::keyClick(w->sle_cont_no, Qt::Key_Tab);
    QTRY_VERIFY(QApplication::focusWidget() != w->sle_cont_no);
    QCOMPARE(w->sle_cont_no->text(), afterTyping);
}

// At 3387 x 1000 units the report spans from y 0 to 700, and the row of labels, boxes and buttons
// sits at y 700, right under it.
void TstChkStock::resizeKeepsTheBottomRowUnderTheReport() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    w_chkstock* w = openActive(s);
    QVERIFY(w);
    // The window opened maximised, and a maximised window keeps its size, so it is restored first.
    w->showNormal();
    w->resizeInUnits(3387, 1000);
    // unitsHeight reads the size back in layout units. The check waits because resizing goes
    // through the event loop.
    QTRY_COMPARE(w->unitsHeight(), 1000);

    // Positions are compared in pixels: layout units map to whole pixels, not back.
    using host::unitsToPixelsX;
    using host::unitsToPixelsY;
    // The report height of 700 units equals the bottom row's y, so the row starts exactly where
    // the report ends.
    QTRY_COMPARE(w->dw_1->height(), unitsToPixelsY(700));
    QCOMPARE(w->dw_1->y(), 0);
    QCOMPARE(w->dw_1->x(), unitsToPixelsX(37));
    QCOMPARE(w->dw_1->width(), unitsToPixelsX(3342));
    // The expected x, width and height of one bottom-row control, all in layout units.
    struct Stored {
        QWidget* w;
        int x, width, height;
    };
    // The labels st_1 and st_2 are 64 units high, and the two boxes and two buttons are 402 x 112.
    const Stored row[] = {{w->st_1, 357, 283, 64},   {w->sle_cont_type, 681, 402, 112},
                          {w->st_2, 1179, 247, 64},  {w->sle_cont_no, 1454, 402, 112},
                          {w->cb_1, 2158, 402, 112}, {w->cb_2, 2683, 402, 112}};
    for (const Stored& c : row) {
        QCOMPARE(c.w->y(), unitsToPixelsY(700));
        QCOMPARE(c.w->x(), unitsToPixelsX(c.x));
        QCOMPARE(c.w->width(), unitsToPixelsX(c.width));
        QCOMPARE(c.w->height(), unitsToPixelsY(c.height));
    }
}

// Rows name windows by their registry keys. Each is opened through WindowRegistry, so one test
// body covers all three.
void TstChkStock::columnsWiderThanTheReportScroll_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("check stock") << windows::w_chkstock;
    QTest::newRow("raw-material price") << windows::w_rmcurrprice;
    QTest::newRow("last purchase contract") << windows::w_lastpurcont;
}

// The shipped columns fit the report control at the window's own size, so no bar is needed; columns
// wider than the control get a horizontal scroll bar that reaches the last of them.
void TstChkStock::columnsWiderThanTheReportScroll() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, window);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    // Opened by name, so only host::Window is known here, and the report control is found as the
    // child dw_1.
    host::Window* w = host::WindowRegistry::instance().open(window);
    QVERIFY(w && QTest::qWaitForWindowExposed(w));
    auto* dw = w->findChild<host::ReportView*>(QStringLiteral("dw_1"));
    QVERIFY(dw);
    QTableView* grid = dw->grid();
    QHeaderView* header = grid->horizontalHeader();
    QVERIFY(header->count() > 0);
    // At the window's own size, the total header length must fit the grid viewport. On failure the
    // message prints both widths in pixels.
    QVERIFY2(header->length() <= grid->viewport()->width(),
             qPrintable(QStringLiteral("%1 px of columns in %2 px")
                            .arg(header->length())
                            .arg(grid->viewport()->width())));
    QVERIFY(!grid->horizontalScrollBar()->isVisible());

    // Widening column 0 to the full viewport width pushes any later columns past the right edge,
    // which must bring up the horizontal bar.
    header->resizeSection(0, grid->viewport()->width());
    QTRY_VERIFY(grid->horizontalScrollBar()->isVisible());
    // Scrolled to its maximum, the last column must start at or after the viewport's left edge and
    // end within its width, so it is fully visible.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    const int last = header->count() - 1;
    QTRY_VERIFY(header->sectionViewportPosition(last) + header->sectionSize(last) <=
                grid->viewport()->width());
    QVERIFY(header->sectionViewportPosition(last) >= 0);
    QVERIFY(s.rec.messages.isEmpty());
}

// ownSize is each window's size in layout units. The window is set to it first and returned to it
// at the end.
void TstChkStock::reportGrowsWithTheWindow_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("ownSize");  // layout units
    QTest::newRow("check stock") << windows::w_chkstock << QSize(3387, 1408);
    QTest::newRow("raw-material price") << windows::w_rmcurrprice << QSize(2523, 1036);
    QTest::newRow("last purchase contract") << windows::w_lastpurcont << QSize(2533, 1408);
}

// 400 x 300 pixels more window: the report control is 400 x 300 larger, every other control keeps
// its size, its x and its distance to the lower edge. Back at the window's own size, all is as it was.
void TstChkStock::reportGrowsWithTheWindow() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, window);
    QFETCH(QSize, ownSize);
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    host::Window* w = host::WindowRegistry::instance().open(window);
    QVERIFY(w && QTest::qWaitForWindowExposed(w));
    w->showNormal();
    w->resizeInUnits(ownSize.width(), ownSize.height());
    // start is that size in pixels, and the check waits until the window really has it.
    const QSize start(host::unitsToPixelsX(ownSize.width()), host::unitsToPixelsY(ownSize.height()));
    QTRY_COMPARE(w->size(), start);
    auto* dw = w->findChild<host::ReportView*>(QStringLiteral("dw_1"));
    QVERIFY(dw);
    // Records the geometry of every direct child before the window grows. Nested widgets move with
    // their parents and are not checked on their own.
    QHash<QWidget*, QRect> before;
    for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        before.insert(c, c->geometry());

    w->resize(start + QSize(400, 300));
    QTRY_COMPARE(w->size(), start + QSize(400, 300));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QWidget* c = it.key();
        // For example, a button at (100, 700) sized 50 x 20 must end at (100, 1000) with the same
        // size. A report at (0, 0) sized 800 x 700 must end at (0, 0) sized 1200 x 1000.
        const QRect want = c == dw ? it.value().adjusted(0, 0, 400, 300) : it.value().translated(0, 300);
        QVERIFY2(c->geometry() == want, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                       .arg(c->objectName())
                                                       .arg(c->x())
                                                       .arg(c->y())
                                                       .arg(c->width())
                                                       .arg(c->height())));
    }
    // Shrinking back must return the report control to exactly its recorded geometry.
    w->resize(start);
    QTRY_COMPARE(dw->geometry(), before.value(dw));
    QVERIFY(s.rec.messages.isEmpty());
}

// The price grid shows only a few rows at the window's own size: a vertical scroll bar reaches the
// last of them.
void TstChkStock::priceGridScrollsVertically() {
    KAVEL_SQLITE_ONLY();
    Session s(QStringLiteral("sqlite"));
    QVERIFY(s.connected);
    host::Window* w = host::WindowRegistry::instance().open(windows::w_rmcurrprice);
    QVERIFY(w && QTest::qWaitForWindowExposed(w));
    // Setting the combo box index to the code's entry is what makes the window retrieve that
    // code's rows.
    auto* list = w->findChild<QComboBox*>(QStringLiteral("ddplb_1"));
    list->setCurrentIndex(list->findText(QString::fromLatin1(demo::kRmCode3)));
    auto* dw = w->findChild<host::ReportView*>(QStringLiteral("dw_1"));
    QCOMPARE(dw->rowCount(), 3L);
    QTableView* grid = dw->grid();
    // The grid must allow a vertical bar, and its rows together must be taller than the viewport.
    // Otherwise the scrolling check below would prove nothing.
    QVERIFY(grid->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
    QVERIFY2(grid->verticalHeader()->length() > grid->viewport()->height(),
             "the three rows fit: nothing to show here");
    QTRY_VERIFY(grid->verticalScrollBar()->isVisible());
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    // Model row 2 is the third and last row. After scrolling to the maximum it must lie wholly
    // inside the viewport.
    const QRect last = grid->visualRect(grid->model()->index(2, 0));
    QVERIFY(last.top() >= 0 && last.bottom() <= grid->viewport()->height());
}

// QTEST_MAIN creates the QApplication the widgets need and runs every slot of TstChkStock.
QTEST_MAIN(TstChkStock)
#include "tst_chkstock.moc"
