// Database work runs on the connection's thread: the window thread goes on (its timers tick), the
// waiting window comes after half a second, and its Cancel stops the work on the server, leaving
// nothing written and the session idle.
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/transaction.h"
#include "host/ui/waitingwindow.h"
#include "reports/names.h"
#include "testdb.h"

using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
const QString kDelete =
    QStringLiteral("delete ja_d_salinvrep where yr_sr =' ' and inv_type =' ' and inv_no =' ' ");
const QString kInvoiceCount = QStringLiteral("select count(*) from ja_d_salinvrep");
const QVariantList kFirstInvoice{QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                                 QString::fromLatin1(demo::kInvNo1)};
const QVariantList kSecondInvoice{QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kInvType),
                                  QString::fromLatin1(demo::kInvNo2)};

// Watches a call from the window thread: counts the ticks of a timer while it runs, notes when the
// waiting window appeared, and presses its Cancel (or does `instead`) at `cancelAfterMs`.
struct Watch {
    int ticks = 0;
    qint64 shownAt = -1;
    qint64 cancelledAt = -1;
    QString shownText;
    bool lockText = false;  // the waiting window said it waits for a record in use
    QElapsedTimer clock;
    QTimer ticker;
    QTimer look;

    explicit Watch(int cancelAfterMs, std::function<void()> instead = {}) {
        clock.start();
        ticker.setInterval(50);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [this, cancelAfterMs, instead] {
            host::WaitingDialog* d = host::WaitingWindow::current();
            if (d && d->isVisible()) {
                shownText = d->findChild<QLabel*>(QStringLiteral("waitingText"))->text();
                lockText = lockText || shownText.startsWith(
                                           QStringLiteral("Waiting for a record in use by another user"));
                if (shownAt < 0)
                    shownAt = clock.elapsed();
            }
            if (cancelledAt < 0 && clock.elapsed() >= cancelAfterMs) {
                cancelledAt = clock.elapsed();
                if (instead)
                    instead();
                else if (d)
                    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                                      Qt::LeftButton);
            }
        });
        ticker.start();
        look.start();
    }
    qint64 sinceCancel() const { return clock.elapsed() - cancelledAt; }
};

// Another session holds the first invoice's lines, or with `whole` the price table (SQLite: the
// whole database), until released.
bool holdInvoices(const TestDb& db, bool whole = false) {
    if (db.backend() == QLatin1String("sqlite"))
        return db.holdLocks(whole ? QStringList{QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"),
                                                QStringLiteral("BEGIN EXCLUSIVE")}
                                  : QStringList{QStringLiteral("BEGIN IMMEDIATE")});
    return db.holdLocks({QStringLiteral("BEGIN"),
                         whole ? QStringLiteral("LOCK TABLE ja_m_rmmfg IN ACCESS EXCLUSIVE MODE")
                               : QStringLiteral("SELECT * FROM ja_d_salinvrep WHERE inv_no = '%1' FOR UPDATE")
                                     .arg(QLatin1String(demo::kInvNo1))});
}

// SQLite's ODBC driver waits out its own busy timeout whatever SQLCancel says: there a lock wait
// ends only at LockWait.
bool cancelEndsLockWaits(const TestDb& db) {
    return !(db.throughOdbc() && db.backend() == QLatin1String("sqlite"));
}
#define KAVEL_NEEDS_LOCK_WAIT_CANCEL(db)                                                           \
    do {                                                                                           \
        if (!cancelEndsLockWaits(db))                                                              \
            QSKIP("SQLite's ODBC driver ends a lock wait only at its own timeout, not on cancel"); \
    } while (false)

// A wait as long as the server's own (PostgreSQL: no end), or long enough on SQLite, whose own is a
// few seconds.
void longLockWait(const TestDb& db, host::Transaction& t) {
    t.LockWait = db.backend() == QLatin1String("sqlite") ? 30 : 0;
}
// Connects `t` with a long lock wait, shows `window` and lets another session hold the first
// invoice: a change of it then waits.
bool waitingSession(const TestDb& db, host::Transaction& t, QWidget& window) {
    longLockWait(db, t);
    if (!db.connect(t))
        return false;
    window.show();
    return QTest::qWaitForWindowExposed(&window) && holdInvoices(db);
}
}  // namespace

class tst_cancel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { QVERIFY(host::WaitingWindow::install()); }
    void cancelEndsALockWait();
    void cancelledRetrieveIsNotRead();
    void inputIsHeldBack();
    void closingWaitsForTheCancel();
    void quickCallsShowNothing();
};

// A change waits for a record another session holds: the window thread keeps ticking, the waiting
// window says so within a second, Cancel ends the wait within a second. The earlier change of the
// same transaction is rolled back with it, commit() then fails, and after rollback() the session is
// idle and the same change goes through.
void tst_cancel::cancelEndsALockWait() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    KAVEL_NEEDS_LOCK_WAIT_CANCEL(*db);
    host::Transaction t;
    longLockWait(*db, t);
    QVERIFY(db->connect(t));
    const int pid = backend == QLatin1String("pg") && !db->throughOdbc() ? TestDb::backendPid(t) : 0;

    if (backend == QLatin1String("pg"))
        QCOMPARE(t.execute(kDelete, kSecondInvoice), 0L);  // begun before the wait
    QVERIFY(holdInvoices(*db));
    Watch watch(1500);
    const long rc = t.execute(kDelete, kFirstInvoice);
    const qint64 afterCancel = watch.sinceCancel();
    db->releaseLocks();

    QCOMPARE(rc, -1L);
    QCOMPARE(t.SQLErrText, host::Transaction::kCancelled);
    QVERIFY(!t.lockWaitExpired());
    QVERIFY2(watch.shownAt >= 0 && watch.shownAt < 1000, qPrintable(QString::number(watch.shownAt)));
    QVERIFY2(afterCancel < 1000, qPrintable(QString::number(afterCancel)));
    QVERIFY2(watch.ticks >= 15, qPrintable(QString::number(watch.ticks)));  // 1.5 s of 50 ms ticks
    // Native SQLite's busy handler and PostgreSQL's pg_stat_activity tell a lock wait.
    if (!db->throughOdbc())
        QVERIFY2(watch.lockText, qPrintable(watch.shownText));
    QVERIFY(!t.inTransaction());
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows);
    if (backend == QLatin1String("pg")) {
        QCOMPARE(t.commit(), -1L);  // the earlier change went with the cancel
        QCOMPARE(t.SQLErrText, host::Transaction::kCancelled);
    }
    QCOMPARE(t.rollback(), 0L);
    if (pid)
        QCOMPARE(db->sessionState(pid), QStringLiteral("idle"));

    QCOMPARE(t.execute(kDelete, kFirstInvoice), 0L);
    QCOMPARE(t.commit(), 0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1);
}

// A retrieve cancelled while it waits leaves the report marked not read, with no rows.
void tst_cancel::cancelledRetrieveIsNotRead() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    KAVEL_NEEDS_LOCK_WAIT_CANCEL(*db);
    db->install();
    host::Transaction t;
    longLockWait(*db, t);
    QVERIFY(db->connect(t));
    host::DataStore prices;
    prices.setDataObject(reports::d_w_rmcurrprice);
    prices.setTransObject(&t);
    QCOMPARE(prices.retrieve({QString::fromLatin1(demo::kRmCode3)}), 3L);

    // An SQLite connection in WAL mode that has read keeps others from taking the file whole: the
    // read waits on a session that has not read yet.
    t.disconnect();
    QVERIFY(holdInvoices(*db, true));
    QVERIFY(db->connect(t));
    Watch watch(800);
    const long rows = prices.retrieve({QString::fromLatin1(demo::kRmCode3)});
    db->releaseLocks();
    QCOMPARE(rows, -1L);
    QVERIFY(prices.readFailed());
    QCOMPARE(prices.lastRead().error(), host::Transaction::kCancelled);
    QCOMPARE(prices.rowCount(), 0L);
    QVERIFY2(watch.sinceCancel() < 1000, qPrintable(QString::number(watch.sinceCancel())));

    QCOMPARE(prices.retrieve({QString::fromLatin1(demo::kRmCode3)}), 3L);
    QVERIFY(!prices.readFailed());
}

// While a call runs, clicks and keys to the windows are dropped, not replayed: a second click on the
// button that started it does nothing.
void tst_cancel::inputIsHeldBack() {
    KAVEL_SQLITE_ONLY();
    auto db = TestDb::create(QStringLiteral("sqlite"));
    KAVEL_NEEDS_LOCK_WAIT_CANCEL(*db);
    host::Transaction t;
    QPushButton button(QStringLiteral("Delete"));
    QVERIFY(waitingSession(*db, t, button));
    int clicked = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicked;
        t.execute(kDelete, kFirstInvoice);
    });
    int clicksWhileWaiting = 0;
    Watch watch(1200);
    QTimer again;
    again.setInterval(200);
    QObject::connect(&again, &QTimer::timeout, [&] {
        if (clicksWhileWaiting++ < 3) {
            QTest::mouseClick(&button, Qt::LeftButton);
            QTest::keyClick(&button, Qt::Key_Space);
        }
    });
    again.start();
    QTest::mouseClick(&button, Qt::LeftButton);
    again.stop();
    db->releaseLocks();
    QTest::qWait(50);
    QCOMPARE(clicked, 1);
    QVERIFY(clicksWhileWaiting >= 3);
    QCOMPARE(t.SQLErrText, host::Transaction::kCancelled);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows);
}

// A window closed while its call runs stays until the call has been cancelled, then closes.
void tst_cancel::closingWaitsForTheCancel() {
    KAVEL_SQLITE_ONLY();
    auto db = TestDb::create(QStringLiteral("sqlite"));
    KAVEL_NEEDS_LOCK_WAIT_CANCEL(*db);
    host::Transaction t;
    QWidget window;
    QVERIFY(waitingSession(*db, t, window));
    bool openRightAfterClose = false;
    Watch watch(700, [&] {
        window.close();
        openRightAfterClose = window.isVisible();
    });
    QCOMPARE(t.execute(kDelete, kFirstInvoice), -1L);
    const qint64 afterClose = watch.sinceCancel();
    db->releaseLocks();
    QVERIFY(openRightAfterClose);
    QCOMPARE(t.SQLErrText, host::Transaction::kCancelled);
    QVERIFY2(afterClose < 1000, qPrintable(QString::number(afterClose)));
    QTRY_VERIFY(!window.isVisible());
}

// Work that ends within half a second shows no waiting window.
void tst_cancel::quickCallsShowNothing() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    Watch watch(1000000);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(t.execute(kDelete, kFirstInvoice), 0L);
    QCOMPARE(t.rollback(), 0L);
    QCOMPARE(watch.shownAt, -1LL);
}

QTEST_MAIN(tst_cancel)
#include "tst_cancel.moc"
