/*
 * Starts the whole program on a fresh SQLite test database, the way a user does, and drives the
 * main window's tool buttons. The checks cover each button's label, whether it is shown and where
 * it sits, and that a press opens exactly one window of its class or raises the one already open.
 * They also check that a closed window is replaced by a new one on the next press, and that each
 * window's close button closes only that window. init builds the database, the dialog recorder and
 * the application before every test, and cleanup takes them down again in reverse order, so no
 * window or connection carries over between tests. Open windows are counted from QApplication's
 * top-level widgets rather than from the registry, and the registry is then compared against that
 * count.
 */
#include <QApplication>
#include <QComboBox>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/application.h"
#include "demodb.h"
#include "host/core/sqlca.h"
#include "host/ui/registry.h"
#include "host/ui/units.h"
#include "main/w_main.h"
#include "mould/w_rubberstk.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "reports/po_struct.h"
#include "testdb.h"

using testsupport::RecordingDialogs;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
// Every program window now open, whatever opened it.
QList<host::Window*> openWindows() {
    // Only visible host::Window widgets are collected. A window that has been closed but not yet
    // deleted is hidden, so it does not count. The order is QApplication's own, so callers compare
    // either a single expected window or a sorted list.
    QList<host::Window*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<host::Window*>(w); window && window->isVisible())
            out << window;
    }
    return out;
}

// Filters by className(), which is compared against the windows:: names the registry uses.
QList<host::Window*> openWindowsOf(const QString& className) {
    QList<host::Window*> out;
    for (host::Window* w : openWindows()) {
        if (w->className() == className)
            out << w;
    }
    return out;
}

// The hidden tool buttons (those with shown false in opensItsWindowOnce_data) still reach their
// handlers through the else branch.
void press(QPushButton* button) {
    // A hidden button cannot be clicked with the mouse; its handler still runs when it is clicked.
    if (button->isVisible())
        QTest::mouseClick(button, Qt::LeftButton);
    else
        button->click();
}

// Closed windows are deleted through deferred-delete events. Sending those events now makes a
// QPointer to a closed window turn null at once, which reopensAfterClosing and
// closeButtonClosesItsWindow rely on.
void deleteClosed() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

// The main window's tool buttons, started through the application as a user starts the program.
class tst_launcher : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before any init. init finds w_main through the registry, so every window class
    // must already be registered.
    void initTestCase() { registerAllWindows(); }
    void init();
    void cleanup();
    void opensItsWindowOnce_data();
    void opensItsWindowOnce();
    void reopensAfterClosing();
    void eachToolWindowItsOwn();
    void closeButtonClosesItsWindow_data();
    void closeButtonClosesItsWindow();

private:
    // Created in init in the order database, recorder, application; cleanup resets them in the
    // opposite order.
    std::unique_ptr<TestDb> db_;
    std::unique_ptr<RecordingDialogs> rec_;
    std::unique_ptr<kavelrpt> app_;
    // Borrowed from the registry, not owned; it is set again in every init.
    w_main* main_ = nullptr;
};

// The test database is installed before the application opens, so the program connects to the demo
// data. open() with an empty string must succeed and leave w_main in the registry. Waiting until
// w_main is active makes the later activeWindow comparisons start from the main window.
void tst_launcher::init() {
    db_ = TestDb::create(QStringLiteral("sqlite"));
    db_->install();
    rec_ = std::make_unique<RecordingDialogs>();
    app_ = std::make_unique<kavelrpt>();
    app_->create();
    QVERIFY(app_->open(QString()));
    main_ = qobject_cast<w_main*>(host::WindowRegistry::instance().find(windows::w_main));
    QVERIFY(main_);
    QVERIFY(QTest::qWaitForWindowActive(main_));
}

// Windows are closed and their deletions flushed before the connection is dropped, so no window
// outlives it. app_ may be null when init failed before creating it, hence the check before
// destroy().
void tst_launcher::cleanup() {
    host::WindowRegistry::instance().closeAll();
    deleteClosed();
    host::sqlca().disconnect();
    if (app_)
        app_->destroy();
    app_.reset();
    rec_.reset();
    db_.reset();
}

// Rows with shown false are the hidden tools, cb_4 to cb_7. place is given in layout units and
// converted with unitsToPixelsX and unitsToPixelsY before being compared.
void tst_launcher::opensItsWindowOnce_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QRect>("place");  // layout units
    QTest::addColumn<QString>("window");
    QTest::newRow("Check Stock") << "cb_2"
                                 << "Check Stock" << true << QRect(142, 692, 352, 112) << windows::w_chkstock;
    QTest::newRow("Rubber Stk") << "cb_8"
                                << "Rubber Stk" << true << QRect(846, 692, 352, 112) << windows::w_rubberstk;
    QTest::newRow("Silver Stk") << "cb_9"
                                << "Silver Stk" << true << QRect(1198, 692, 402, 112) << windows::w_silverstk;
    QTest::newRow("Chk Tree") << "cb_4"
                              << "Chk Tree" << false << QRect(1170, 664, 352, 112) << windows::w_tree;
    QTest::newRow("SII Modify") << "cb_5"
                                << "SII Modify" << false << QRect(32, 792, 352, 112) << windows::w_siimodify;
    QTest::newRow("LastPurcont") << "cb_6"
                                 << "LastPurcont" << false << QRect(416, 792, 347, 112)
                                 << windows::w_lastpurcont;
    QTest::newRow("RM currPrice") << "cb_7"
                                  << "RM currPrice" << false << QRect(795, 788, 402, 112)
                                  << windows::w_rmcurrprice;
}

// The button opens its window without touching the main window; pressed again while that window
// is minimised behind the main window, it brings the same window back to the front.
void tst_launcher::opensItsWindowOnce() {
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    QFETCH(QRect, place);
    QFETCH(QString, window);

    auto* b = main_->findChild<QPushButton*>(button);
    QVERIFY(b);
    // The expected text carries no '&'. The next check then requires exactly one '&', so every
    // label has exactly one Alt letter.
    QCOMPARE(QString(b->text()).remove(QLatin1Char('&')), text);  // whatever its Alt letter
    QVERIFY2(b->text().count(QLatin1Char('&')) == 1, qPrintable(b->text()));
    QCOMPARE(b->isVisible(), shown);
    // Its place under the menu bar, which takes the window's top.
    const int menu = main_->menubar->isVisible() ? main_->menubar->geometry().bottom() + 1 : 0;
    // The button's rectangle is measured from the window's top, which includes the menu bar, so it
    // is moved up by the menu bar's height first. For example, a menu bar ending at pixel 19 gives
    // menu = 20, and Check Stock's y of 692 units must then equal its pixel y minus 20.
    QCOMPARE(b->geometry().translated(0, -menu),
             QRect(host::unitsToPixelsX(place.x()), host::unitsToPixelsY(place.y()),
                   host::unitsToPixelsX(place.width()), host::unitsToPixelsY(place.height())));

    // Order fields filled in, so a launch that wrongly validated or sent the key would show.
    main_->ddlb_yrsr->setCurrentIndex(0);
    main_->ddlb_pono->setEditText(QStringLiteral("0701"));
    const QList<host::Window*> before = openWindows();
    // Before the press, the main window is the only open window.
    QCOMPARE(before, QList<host::Window*>{main_});

    press(b);
    const QList<host::Window*> opened = openWindowsOf(window);
    QCOMPARE(opened.size(), 1);
    // A QPointer, so that the later checks would see the window if it had been deleted and not
    // merely hidden.
    QPointer<host::Window> first = opened.front();
    QCOMPARE(openWindows().size(), 2);
    QCOMPARE(host::WindowRegistry::instance().find(window), first.data());
    // QTRY because activating a window happens asynchronously through the window system.
    QTRY_COMPARE(QApplication::activeWindow(), first.data());

    // Behind the main window and minimised: the second press restores and raises it.
    first->showMinimized();
    // With the tool window minimised and the main window active, the second press has to restore
    // the window as well as raise it.
    main_->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(main_));
    press(b);
    // Still the same object, not a second window of the class.
    QCOMPARE(openWindowsOf(window), QList<host::Window*>{first.data()});
    QCOMPARE(openWindows().size(), 2);
    QVERIFY(!first->isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), first.data());

    // No dialog was shown, the typed order number is left in its field, the report filter is still
    // empty and no order report window was opened. So the launch neither checked nor used the
    // order fields.
    QVERIFY2(rec_->messages.isEmpty(), qPrintable(rec_->texts().join(u'|')));
    QCOMPARE(main_->ddlb_pono->currentText(), QStringLiteral("0701"));
    QCOMPARE(main_->reportfilter.pono, QString());
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_porpt));
}

// A tool window the user closed is gone; its button opens a fresh one.
void tst_launcher::reopensAfterClosing() {
    // cb_2 is the Check Stock button, which opens w_chkstock.
    press(main_->cb_2);
    QPointer<host::Window> first = host::WindowRegistry::instance().find(windows::w_chkstock);
    QVERIFY(first);
    first->close();
    deleteClosed();
    // After close() and the flushed deletion, the window object is gone, not just hidden.
    QVERIFY(first.isNull());
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_chkstock));

    press(main_->cb_2);
    // The new window is found by class and counted, not compared with the old pointer, whose
    // object no longer exists.
    const QList<host::Window*> again = openWindowsOf(windows::w_chkstock);
    QCOMPARE(again.size(), 1);
    QCOMPARE(host::WindowRegistry::instance().find(windows::w_chkstock), again.front());
}

// All seven open side by side, one each; the two mould buttons open the two mould types.
void tst_launcher::eachToolWindowItsOwn() {
    // Nine presses: cb_2 and cb_9 are pressed twice. The repeats must not add windows, so exactly
    // eight classes, the main window included, are expected.
    for (QPushButton* b : {main_->cb_2, main_->cb_8, main_->cb_9, main_->cb_4, main_->cb_5, main_->cb_6,
                           main_->cb_7, main_->cb_2, main_->cb_9})
        press(b);
    QStringList classes;
    for (host::Window* w : openWindows())
        classes << w->className();
    // Sorted because the order of the top-level list is not fixed.
    classes.sort();
    QCOMPARE(classes, QStringList({windows::w_chkstock, windows::w_lastpurcont, windows::w_main,
                                   windows::w_rmcurrprice, windows::w_rubberstk, windows::w_siimodify,
                                   windows::w_silverstk, windows::w_tree}));
    // Both mould windows are w_rubberstk objects. mouldCode() tells them apart: "R" for rubber and
    // "S" for silver.
    auto* rubber = qobject_cast<w_rubberstk*>(host::WindowRegistry::instance().find(windows::w_rubberstk));
    auto* silver = qobject_cast<w_rubberstk*>(host::WindowRegistry::instance().find(windows::w_silverstk));
    QVERIFY(rubber && silver);
    QCOMPARE(rubber->mouldCode(), QStringLiteral("R"));
    QCOMPARE(silver->mouldCode(), QStringLiteral("S"));
    // The last press raised the silver mould window, not the rubber one.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(silver));
    QVERIFY(rec_->messages.isEmpty());
}

// Most windows close through cb_2; the order report window uses cb_1.
void tst_launcher::closeButtonClosesItsWindow_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::newRow("check stock") << windows::w_chkstock << "cb_2";
    QTest::newRow("last purchase contract") << windows::w_lastpurcont << "cb_2";
    QTest::newRow("invoice delete") << windows::w_siimodify << "cb_2";
    QTest::newRow("silver mould stock") << windows::w_silverstk << "cb_2";
    QTest::newRow("order report") << windows::w_porpt << "cb_1";
}

// Each window's close button closes it and nothing else: no message, nothing written.
void tst_launcher::closeButtonClosesItsWindow() {
    QFETCH(QString, window);
    QFETCH(QString, button);
    const QString kOrder2 = QString::fromUtf8(demo::kOrder2No);
    // Only the order report window is opened with a parameter, a po_struct for demo order 2. The
    // others get an empty QVariant.
    const QVariant parm = window == windows::w_porpt
                              ? QVariant::fromValue(po_struct{
                                    QString::fromUtf8(demo::kYrSr), QString::fromUtf8(demo::kOrder2Type),
                                    kOrder2, QStringLiteral("Mr Lee"), QStringLiteral("18K")})
                              : QVariant();
    QPointer<host::Window> w = host::WindowRegistry::instance().open(window, parm);
    QVERIFY(w && QTest::qWaitForWindowExposed(w));
    auto* close = w->findChild<QPushButton*>(button);
    QVERIFY(close);
    // A real mouse click on the exposed button, not click(), so the button must be visible and
    // enabled.
    QTest::mouseClick(close, Qt::LeftButton);
    deleteClosed();
    QTRY_VERIFY(w.isNull());
    QVERIFY(!host::WindowRegistry::instance().find(window));
    QVERIFY(rec_->messages.isEmpty());
    // The invoice table still holds the demo row count: closing the invoice delete window wrote
    // nothing.
    QCOMPARE(db_->scalar(QStringLiteral("select count(*) from ja_d_salinvrep")).toInt(), demo::kInvoiceRows);
}

QTEST_MAIN(tst_launcher)
#include "tst_launcher.moc"
