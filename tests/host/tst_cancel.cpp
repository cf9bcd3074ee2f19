// Database work runs on the connection's thread: the window thread goes on (its timers tick), the
// waiting window comes after half a second, and its Cancel stops the work on the server, leaving
// nothing written and the session idle.
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#ifdef KAVELRPT_TEST_RELAY
#include <QTcpServer>
#include <QTcpSocket>
#endif
#include <QTest>
#include <QTimer>
#include <functional>
#ifndef _WIN32
#include <csignal>
#endif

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

// Watches a call from the window thread: counts the ticks of a timer while it runs and the longest
// time between two, notes when the waiting window appeared, and presses its Cancel (or does
// `instead`) at `cancelAfterMs`.
struct Watch {
    int ticks = 0;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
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
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            ++ticks;
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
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
#ifdef KAVELRPT_TEST_RELAY
// A relay on loopback between the program and the server, run by the test's own event loop (which
// the waiting window keeps turning). With cutAtCommit, the server's answer to the first COMMIT that
// passes is held back and the program's connection broken instead: the server has committed, the
// program never hears it.
class Relay : public QObject {
public:
    Relay(QString host, quint16 port) : host_(std::move(host)), port_(port) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection())
                pair(client);
        });
    }
    quint16 port() const { return server_.serverPort(); }
    bool cutAtCommit = false;
    bool cut = false;

private:
    void pair(QTcpSocket* client) {
        auto* upstream = new QTcpSocket(client);
        auto commitSent = std::make_shared<bool>(false);
        QObject::connect(client, &QTcpSocket::readyRead, upstream, [this, client, upstream, commitSent] {
            const QByteArray data = client->readAll();
            if (cutAtCommit && !cut && data.contains("COMMIT"))
                *commitSent = true;
            upstream->write(data);
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream, commitSent] {
            const QByteArray data = upstream->readAll();
            if (*commitSent && !cut) {
                cut = true;
                client->abort();
                return;
            }
            client->write(data);
        });
        QObject::connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        upstream->connectToHost(host_, port_);
        if (!upstream->waitForConnected(2000))
            client->abort();
    }

    QString host_;
    quint16 port_;
    QTcpServer server_;
};
#endif
}  // namespace

class tst_cancel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase() { QVERIFY(host::WaitingWindow::install()); }
    void cancelEndsALockWait();
    void cancelledRetrieveIsNotRead();
    void aCancelAtAnyMoment();
    void inputIsHeldBack();
    void closingWaitsForTheCancel();
    void quickCallsShowNothing();
    void cancelAnswersWhenTheServerDoesNot_data();
    void cancelAnswersWhenTheServerDoesNot();
    void commitWhoseAnswerIsCutIsSaved();
    void aSaveIsOneWait();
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
    const int pid = backend == QLatin1String("pg") && !db->throughOdbc() ? db->backendPid(t) : 0;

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

// Waits for a call as a clerk would who presses Cancel `after` it began: before its statement runs,
// while it runs, as it ends or after it ended.
class CancelAfter : public host::CallWaiter {
public:
    std::chrono::microseconds after{0};
    void wait(host::Call& call) override {
        if (!call.waitFinished(after))
            call.cancel();
        while (!call.waitFinished(std::chrono::milliseconds(20)))
            call.giveUpIfUnanswered();
    }
};

// Whatever the moment of a cancel, the call ends done or cancelled and nothing else, no cancel
// reaches the next call, and the session goes on. (Through ODBC a cancel that came as the
// statement ended once went to a freed statement handle.)
void tst_cancel::aCancelAtAnyMoment() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    host::Transaction t;
    QVERIFY(db->connect(t));
    CancelAfter waiter;
    host::CallWaiter* const before = host::setCallWaiter(&waiter);
    const auto restore = qScopeGuard([before] { host::setCallWaiter(before); });
    int done = 0, cancelled = 0;
    for (int i = 0; i < 60; ++i) {
        waiter.after = std::chrono::microseconds(i * i * 8);  // densest where the statement runs
        const long rc = t.execute(kDelete, kFirstInvoice);
        QVERIFY2(rc == 0 || t.SQLErrText == host::Transaction::kCancelled, qPrintable(t.SQLErrText));
        ++(rc == 0 ? done : cancelled);
        waiter.after = std::chrono::hours(1);
        QCOMPARE(t.rollback(), 0L);
        QVERIFY2(t.execute(kDelete, kSecondInvoice) == 0,
                 qPrintable(t.SQLErrText));  // no late cancel meant for the first
        QCOMPARE(t.rollback(), 0L);
    }
    qInfo("%d calls done, %d cancelled", done, cancelled);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows);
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

void tst_cancel::cancelAnswersWhenTheServerDoesNot_data() {
    QTest::addColumn<QString>("moment");
    QTest::newRow("read") << QStringLiteral("read");
    QTest::newRow("lock wait") << QStringLiteral("lock wait");
    QTest::newRow("save") << QStringLiteral("save");
    QTest::newRow("commit") << QStringLiteral("commit");
}

// The session's server process stops (SIGSTOP) before or while a call waits on it, so the cancel
// request is never acted on: Cancel is answered within a second all the same, the window thread's
// timer never misses 300 ms, the transaction the session had begun is gone with it (nothing of it
// saved), and the next action runs on a new session.
void tst_cancel::cancelAnswersWhenTheServerDoesNot() {
#ifdef _WIN32
    QSKIP("stops the server's process with a signal");
#else
    KAVEL_PG_ONLY("a server process to stop; SQLite runs in the program");
    QFETCH(QString, moment);
    auto db = TestDb::create(QStringLiteral("pg"));
    if (db->throughOdbc())
        QSKIP("the ODBC route cannot drop its session from another thread");
    host::Transaction t;
    longLockWait(*db, t);
    QVERIFY(db->connect(t));
    const int pid = db->backendPid(t);
    QVERIFY(pid > 0);
    QCOMPARE(t.execute(kDelete, kSecondInvoice), 0L);  // the save's earlier statement
    const auto resume = qScopeGuard([&] {
        ::kill(pid, SIGCONT);
        db->releaseLocks();
    });
    if (moment == QLatin1String("lock wait")) {
        QVERIFY(holdInvoices(*db));
        QTimer::singleShot(300, [pid] { ::kill(pid, SIGSTOP); });
    } else {
        QCOMPARE(::kill(pid, SIGSTOP), 0);
    }
    Watch watch(1200);
    long rc = 0;
    if (moment == QLatin1String("read")) {
        QVariantList into;
        rc = t.selectInto(kInvoiceCount, {}, into);
    } else if (moment == QLatin1String("commit")) {
        // The COMMIT never reached the server: not saved, and the clerk reads that it was cancelled.
        rc = t.commit();
    } else {
        rc = t.execute(kDelete, kFirstInvoice);
    }
    const qint64 afterCancel = watch.sinceCancel();
    QCOMPARE(rc, -1L);
    QCOMPARE(t.SQLErrText, host::Transaction::kCancelled);
    QVERIFY2(afterCancel < 1000, qPrintable(QString::number(afterCancel)));
    QVERIFY2(watch.longestGap < 300, qPrintable(QString::number(watch.longestGap)));
    QVERIFY(!t.inTransaction());
    // Nothing of the transaction can be committed; it is ended by rollback() (a cancelled commit()
    // has ended it already).
    if (moment != QLatin1String("commit")) {
        QCOMPARE(t.commit(), -1L);
        QCOMPARE(t.SQLErrText, host::Transaction::kCancelled);
    }
    QCOMPARE(t.rollback(), 0L);

    // The stopped process, once it runs again, finds its session closed and rolls back.
    ::kill(pid, SIGCONT);
    db->releaseLocks();
    QTRY_VERIFY(db->sessionState(pid).isEmpty());
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows);
    QCOMPARE(t.execute(kDelete, kFirstInvoice), 0L);
    QCOMPARE(t.commit(), 0L);
    QVERIFY(db->backendPid(t) != pid);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1);
#endif
}

// The connection breaks after the server committed but before its answer arrived: commit() asks a
// new session and reports the changes saved; a second commit() writes nothing again.
void tst_cancel::commitWhoseAnswerIsCutIsSaved() {
#ifndef KAVELRPT_TEST_RELAY
    QSKIP("needs Qt's network module for its relay");
#else
    KAVEL_PG_ONLY("the transaction's outcome is asked of PostgreSQL");
    auto db = TestDb::create(QStringLiteral("pg"));
    if (db->throughOdbc())
        QSKIP("the ODBC route reaches the server through its driver's own socket");
    host::Transaction t;
    db->configure(t);
    const int colon = t.ServerName.lastIndexOf(u':');
    Relay relay(t.ServerName.left(colon), quint16(t.ServerName.mid(colon + 1).toUInt()));
    t.ServerName = QStringLiteral("127.0.0.1:%1").arg(relay.port());
    QCOMPARE(t.connect(), 0L);
    QCOMPARE(t.execute(kDelete, kFirstInvoice), 0L);
    relay.cutAtCommit = true;
    Watch watch(1000000);
    QCOMPARE(t.commit(), 0L);
    QVERIFY(relay.cut);
    QVERIFY2(watch.longestGap < 300, qPrintable(QString::number(watch.longestGap)));
    QVERIFY(!t.inTransaction());
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1);
    QCOMPARE(t.commit(), 0L);
    QCOMPARE(t.execute(kDelete, kSecondInvoice), 0L);  // the next action runs on a new session
    const long second = t.SQLNRows;
    QVERIFY(second > 0);
    QCOMPARE(t.commit(), 0L);
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows - 1 - second);
#endif
}

// A window's save is one wait from its first statement to its COMMIT: the waiting window counts
// from the save's start, not from the statement that waits, and its Cancel stops the save with
// nothing written.
void tst_cancel::aSaveIsOneWait() {
    QFETCH_GLOBAL(QString, backend);
    auto db = TestDb::create(backend);
    KAVEL_NEEDS_LOCK_WAIT_CANCEL(*db);
    host::Transaction t;
    longLockWait(*db, t);
    QVERIFY(db->connect(t));
    QVERIFY(holdInvoices(*db));
    Watch watch(1500);
    const host::Result saved = host::save(t, [&] {
        QVariantList into;
        if (t.selectInto(kInvoiceCount, {}, into) != 0)
            return false;
        QTest::qSleep(450);  // the window's own work between its statements
        return t.execute(kDelete, kFirstInvoice) == 0;
    });
    const qint64 afterCancel = watch.sinceCancel();
    db->releaseLocks();
    QVERIFY(!saved);
    QCOMPARE(saved.error(), host::Transaction::kCancelled);
    // A waiting window of the waiting statement alone would come 500 ms after it began.
    QVERIFY2(watch.shownAt >= 0 && watch.shownAt < 800, qPrintable(QString::number(watch.shownAt)));
    QVERIFY2(afterCancel < 1000, qPrintable(QString::number(afterCancel)));
    QVERIFY(!t.inTransaction());
    QCOMPARE(db->scalar(kInvoiceCount).toInt(), demo::kInvoiceRows);
    QVERIFY(!host::WaitingWindow::current());
}

QTEST_MAIN(tst_cancel)
#include "tst_cancel.moc"
