#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include "demodb.h"
#include "host/core/sqlca.h"
#include "host/core/usersettings.h"
#include "host/ui/registry.h"
#include "main/w_main.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "reports/po_struct.h"
#include "testdb.h"
#include "windowsession.h"

using testsupport::keyboard;
using testsupport::keyboardText;
using testsupport::RecordingDialogs;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
// Stands in for the report window: keeps what it was opened with.
// Takes the file links the program hands to the desktop, instead of the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

struct ReportProbe : host::Window {
    ReportProbe() : host::Window(windows::w_porpt) { ++created; }
    void opened(const QVariant& parm) override { received = parm.value<po_struct>(); }
    static inline int created = 0;
    static inline po_struct received;
};

QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}
}  // namespace

class tst_main : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase();
    void init();
    void cleanup();
    void listsFilled();
    void yearSeriesLoopAddsNothingPastTheRows();
    void getReportChecks_data();
    void getReportChecks();
    void orderKeyHandedOn();
    void secondGetReportRaisesFirst();
    void hiddenCheckAllFields();
    void enterMovesOnFromYearSeries();
    void layoutAndHiddenControls();
    void tabOrder();
    void poNumbersOffered_data();
    void poNumbersOffered();
    void enterRunsGetReport_data();
    void enterRunsGetReport();
    void lastOrderFilledIn_data();
    void lastOrderFilledIn();
    void failedListReadsAreTold();
    void altLettersAndEnterOnButtons();
    void recentEntriesKept();
    void helpMenuAndUserGuide();

private:
    w_main* openMain(const TestDb& db);
    // Makes db_ the database of `backend`, then opens the main window on it.
    w_main* openMain(const QString& backend);
    std::unique_ptr<TestDb> db_;
};

void tst_main::initTestCase() {
    host::WindowRegistry::instance().registerWindow(windows::w_main, [] { return new w_main; });
    host::WindowRegistry::instance().registerWindow(windows::w_porpt, [] { return new ReportProbe; });
}

// Each test starts without a remembered order.
void tst_main::init() {
    host::openUserSettings()->remove(QStringLiteral("lastOrder"));
    host::openUserSettings()->remove(QStringLiteral("recent"));
}

void tst_main::cleanup() {
    host::WindowRegistry::instance().closeAll();
    QApplication::processEvents();
    host::sqlca().disconnect();
    db_.reset();
}

w_main* tst_main::openMain(const TestDb& db) {
    db.install();
    if (!db.connect(host::sqlca()))
        return nullptr;
    return static_cast<w_main*>(host::WindowRegistry::instance().open(windows::w_main));
}

w_main* tst_main::openMain(const QString& backend) {
    db_ = TestDb::create(backend);
    return openMain(*db_);
}

// Year series sorted; PO types trimmed, each once, after the leading empty item; nothing selected.
void tst_main::listsFilled() {
    QFETCH_GLOBAL(QString, backend);
    RecordingDialogs rec;
    w_main* w = openMain(backend);
    QVERIFY(w);
    QCOMPARE(items(w->ddlb_yrsr), QStringList({"05-06", "06-07", "07-08", "08-09"}));
    QCOMPARE(items(w->ddlb_potype), QStringList({"", "A", "B", "C"}));
    QCOMPARE(w->ddlb_yrsr->currentText(), QString());
    QCOMPARE(w->ddlb_potype->currentText(), QString());
    QCOMPARE(w->ddlb_pono->count(), 0);
    QCOMPARE(w->focusWidget(), w->ddlb_yrsr);
    QVERIFY(rec.messages.isEmpty());

    // Filling the lists held nothing: the session is idle and a schema change of the tables read
    // goes through at once.
    QVERIFY(!host::sqlca().inTransaction());
    if (db_->hasSessions())
        QCOMPARE(db_->sessionState(db_->backendPid(host::sqlca())), QStringLiteral("idle"));
    QVERIFY(db_->execWithoutWaiting(
        QStringLiteral("ALTER TABLE ja_s_yearseries ADD COLUMN kt_note VARCHAR(10)")));
    QVERIFY(db_->execWithoutWaiting(QStringLiteral("ALTER TABLE ja_m_aso ADD COLUMN kt_note VARCHAR(10)")));
}

// The count may promise more rows than the cursor yields; a fetch that finds none adds nothing.
void tst_main::yearSeriesLoopAddsNothingPastTheRows() {
    KAVEL_PG_ONLY("needs the PostgreSQL test server (a view whose rows thin out between two statements)");
    db_ = TestDb::create(QStringLiteral("pg"));
    // Each statement that reads the view draws fresh sequence numbers, so the count sees all four
    // year series and the cursor afterwards only two of them.
    QVERIFY(db_->exec(QStringLiteral("ALTER TABLE ja_s_yearseries RENAME TO ja_s_yearseries_all")));
    QVERIFY(db_->exec(QStringLiteral("CREATE SEQUENCE yr_draw")));
    QVERIFY(
        db_->exec(QStringLiteral("CREATE VIEW ja_s_yearseries AS SELECT cyr_sr FROM ja_s_yearseries_all "
                                 "WHERE nextval('yr_draw') <= 6")));
    RecordingDialogs rec;
    w_main* w = openMain(*db_);
    QVERIFY(w);
    const QStringList years = items(w->ddlb_yrsr);
    QCOMPARE(years.size(), 2);
    QCOMPARE(QSet<QString>(years.begin(), years.end()).size(), 2);
}

void tst_main::getReportChecks_data() {
    QTest::addColumn<int>("yrsr");
    QTest::addColumn<int>("potype");
    QTest::addColumn<QString>("pono");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("nothing chosen") << -1 << -1 << ""
                                    << "enter the yr_sr"
                                    << "ddlb_yrsr";
    QTest::newRow("year series only") << 2 << -1 << ""
                                      << "enter the po type"
                                      << "ddlb_potype";
    QTest::newRow("empty PO type item") << 2 << 0 << "0701"
                                        << "enter the po type"
                                        << "ddlb_potype";
    QTest::newRow("no PO number") << 2 << 1 << ""
                                  << "enter the po no"
                                  << "ddlb_pono";
    QTest::newRow("blank PO number passes") << 2 << 1 << " "
                                            << ""
                                            << "";
}

void tst_main::getReportChecks() {
    KAVEL_SQLITE_ONLY();
    QFETCH(int, yrsr);
    QFETCH(int, potype);
    QFETCH(QString, pono);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    const int before = ReportProbe::created;
    w->ddlb_yrsr->setCurrentIndex(yrsr);
    w->ddlb_potype->setCurrentIndex(potype);
    w->ddlb_pono->setEditText(pono);
    w->cb_2->setFocus();
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    if (message.isEmpty()) {
        QVERIFY(rec.messages.isEmpty());
        QCOMPARE(ReportProbe::created, before + 1);
        return;
    }
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].title, QString());
    QCOMPARE(rec.messages[0].text, message);
    QCOMPARE(rec.messages[0].icon, host::Icon::Information);
    QCOMPARE(w->focusWidget()->objectName(), focus);
    QCOMPARE(ReportProbe::created, before);
}

// The key goes on exactly as typed; the metal type is always empty.
void tst_main::orderKeyHandedOn() {
    KAVEL_SQLITE_ONLY();
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    w->ddlb_yrsr->setCurrentText(QStringLiteral("07-08"));
    w->ddlb_potype->setCurrentText(QStringLiteral("A"));
    w->ddlb_pono->setEditText(QStringLiteral(" 0701 "));
    w->ddlb_attn->setEditText(QString());
    w->rb_gold->setChecked(true);
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QVERIFY(rec.messages.isEmpty());
    const po_struct& p = ReportProbe::received;
    QCOMPARE(p.yrsr, QStringLiteral("07-08"));
    QCOMPARE(p.potype, QStringLiteral("A"));
    QCOMPARE(p.pono, QStringLiteral(" 0701 "));
    QCOMPARE(p.attn, QString());
    QCOMPARE(p.cont_metal_type, QString());
    QCOMPARE(w->reportfilter.pono, QStringLiteral(" 0701 "));
}

// A second press brings the open report window forward; it keeps the order it was opened with.
void tst_main::secondGetReportRaisesFirst() {
    KAVEL_SQLITE_ONLY();
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    const int before = ReportProbe::created;
    w->ddlb_yrsr->setCurrentText(QStringLiteral("07-08"));
    w->ddlb_potype->setCurrentText(QStringLiteral("A"));
    w->ddlb_pono->setEditText(QStringLiteral("0701"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    w->ddlb_pono->setEditText(QStringLiteral("0703"));
    QTest::mouseClick(w->cb_1, Qt::LeftButton);
    QCOMPARE(ReportProbe::created, before + 1);
    QCOMPARE(ReportProbe::received.pono, QStringLiteral("0701"));
    QCOMPARE(w->reportfilter.pono, QStringLiteral("0703"));
}

void tst_main::hiddenCheckAllFields() {
    KAVEL_SQLITE_ONLY();
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    const int before = ReportProbe::created;
    w->ddlb_yrsr->setCurrentText(QStringLiteral("07-08"));
    w->ddlb_potype->setCurrentText(QStringLiteral("B"));
    w->ddlb_pono->setEditText(QStringLiteral("0702"));
    w->cb_3->click();
    QCOMPARE(rec.texts(), QStringList{QStringLiteral("enter the attn")});
    QCOMPARE(w->focusWidget(), w->ddlb_attn);
    w->ddlb_attn->setEditText(QStringLiteral("Mr Lee"));
    w->cb_3->click();
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(w->reportfilter.attn, QStringLiteral("Mr Lee"));
    QCOMPARE(ReportProbe::created, before);
}

void tst_main::enterMovesOnFromYearSeries() {
    KAVEL_SQLITE_ONLY();
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->ddlb_yrsr->setFocus();
    keyboard(w, Qt::Key_Return);
    QCOMPARE(w->focusWidget(), w->ddlb_potype);
    // Enter in the PO type is the list's own business: the focus stays.
    keyboard(w, Qt::Key_Return);
    QCOMPARE(w->focusWidget(), w->ddlb_potype);
    QVERIFY(rec.messages.isEmpty());
}

void tst_main::layoutAndHiddenControls() {
    KAVEL_SQLITE_ONLY();
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("kavelrpt - Production Order"));
    for (const char* name : {"rb_gold", "rb_pt", "rb_goldpt", "cb_3", "cb_4", "cb_5", "cb_6", "cb_7"})
        QVERIFY2(!w->findChild<QWidget*>(QString::fromLatin1(name))->isVisible(), name);
    for (const char* name : {"cb_1", "cb_2", "cb_8", "cb_9", "lb_1", "cb_10", "cb_11", "cb_12", "ddlb_attn"})
        QVERIFY2(w->findChild<QWidget*>(QString::fromLatin1(name))->isVisible(), name);
    QCOMPARE(w->cb_1->text(), QStringLiteral("&Get Report"));
    QCOMPARE(w->cb_9->text(), QStringLiteral("&Silver Stk"));
    QCOMPARE(w->cb_1->font().family(), QStringLiteral("Arial"));
    QCOMPARE(w->cb_1->font().pointSize(), 10);
    // The file utilities lie beyond the window's first width.
    QVERIFY(w->lb_1->geometry().left() > w->width());
    // Tab order: the order fields, then the buttons by tab value.
    QWidget* next = w->ddlb_yrsr->nextInFocusChain();
    while (next && !((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(w)))
        next = next->nextInFocusChain();
    QCOMPARE(next, w->ddlb_potype);
    QVERIFY(!w->ddlb_potype->isEditable());
    QVERIFY(w->ddlb_pono->isEditable());
}

// Tab goes through the order fields, then the buttons under them, and only then to the file list
// and its buttons beyond the window's right edge; hidden controls are passed over.
void tst_main::tabOrder() {
    KAVEL_SQLITE_ONLY();
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->ddlb_yrsr->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->ddlb_yrsr);
    const auto focused = [] {
        QWidget* f = QApplication::focusWidget();
        // An editable list takes the focus in its text box.
        if (f && qobject_cast<QComboBox*>(f->parentWidget()))
            f = f->parentWidget();
        return f ? f->objectName() : QString();
    };
    const auto tabRound = [&](int presses) {
        QStringList order{focused()};
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << focused();
        }
        return order;
    };
    // At the window's own size the file list and its buttons are out of sight: Tab passes them by.
    QCOMPARE(tabRound(8), QStringList({"ddlb_yrsr", "ddlb_potype", "ddlb_pono", "ddlb_attn", "cb_2", "cb_1",
                                       "cb_8", "cb_9", "ddlb_yrsr"}));
    // Space where the focus went after "Silver Stk" copies no settings file.
    w->cb_9->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(rec.messages.isEmpty());
    w->ddlb_yrsr->hidePopup();  // Space opened the year-series list
    // Wide enough to show them, they come after the buttons.
    w->resizeInUnits(3400, 1000);
    QTRY_VERIFY(w->rect().contains(w->cb_12->geometry()));
    w->ddlb_yrsr->setFocus();
    QTRY_COMPARE(focused(), QStringLiteral("ddlb_yrsr"));
    QCOMPARE(tabRound(12), QStringList({"ddlb_yrsr", "ddlb_potype", "ddlb_pono", "ddlb_attn", "cb_2", "cb_1",
                                        "cb_8", "cb_9", "lb_1", "cb_10", "cb_11", "cb_12", "ddlb_yrsr"}));
    // Hidden controls never take the focus.
    for (QWidget* hidden : std::initializer_list<QWidget*>{w->rb_gold, w->rb_pt, w->rb_goldpt, w->cb_3,
                                                           w->cb_4, w->cb_5, w->cb_6, w->cb_7})
        QVERIFY(!hidden->isVisible());
    w->resizeInUnits(1691, 1000);
    QTRY_VERIFY(!w->rect().intersects(w->lb_1->geometry()));
    w->ddlb_attn->setFocus();
    QTRY_COMPARE(focused(), QStringLiteral("ddlb_attn"));
    QCOMPARE(tabRound(5).last(), QStringLiteral("ddlb_yrsr"));

    // What the clerk types after Tab from the PO type lands in the PO number.
    w->ddlb_potype->setFocus();
    QTRY_COMPARE(focused(), QStringLiteral("ddlb_potype"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0703"));
    QCOMPARE(w->ddlb_pono->currentText(), QStringLiteral("0703"));
    QVERIFY(rec.messages.isEmpty());
}

void tst_main::poNumbersOffered_data() {
    QTest::addColumn<QString>("yrsr");
    QTest::addColumn<QString>("potype");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("two orders of A") << "07-08"
                                     << "A" << QStringList{"0701", "0703"};
    QTest::newRow("one order of B") << "07-08"
                                    << "B" << QStringList{"0702"};
    QTest::newRow("the other year series") << "06-07"
                                           << "A" << QStringList{"0701"};
    QTest::newRow("no orders") << "05-06"
                               << "A" << QStringList{};
    QTest::newRow("no PO type chosen") << "07-08"
                                       << "" << QStringList{};
}

// While the PO number is typed, the numbers of the chosen year series and PO type are offered; the
// list itself stays empty and any text can still be typed.
void tst_main::poNumbersOffered() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, yrsr);
    QFETCH(QString, potype);
    QFETCH(QStringList, offered);
    RecordingDialogs rec;
    w_main* w = openMain(backend);
    QVERIFY(w);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Choosing the PO type first and the year series after offers the same as the other way round.
    w->ddlb_potype->setCurrentIndex(w->ddlb_potype->findText(potype));
    w->ddlb_yrsr->setCurrentIndex(w->ddlb_yrsr->findText(yrsr));
    QCOMPARE(w->offeredPoNumbers(), offered);

    w->ddlb_pono->setFocus();
    QTest::keyClicks(w->ddlb_pono->lineEdit(), QStringLiteral("07"));
    QCompleter* c = w->ddlb_pono->completer();
    QCOMPARE(c, w->pono_completer);
    QCOMPARE(c->completionCount(), static_cast<int>(offered.size()));
    if (!offered.isEmpty()) {
        QTRY_VERIFY(c->popup()->isVisible());
        QStringList shown;
        for (int i = 0; i < c->completionCount(); ++i) {
            c->setCurrentRow(i);
            shown << c->currentCompletion();
        }
        QCOMPARE(shown, offered);
        QTest::keyClick(c->popup(), Qt::Key_Escape);
    }
    // Anything else may still be typed, and the list holds no items.
    QTest::keyClicks(w->ddlb_pono->lineEdit(), QStringLiteral("99X"));
    QCOMPARE(w->ddlb_pono->currentText(), QStringLiteral("0799X"));
    QCOMPARE(w->ddlb_pono->count(), 0);

    // Another PO type offers its own numbers.
    w->ddlb_potype->setCurrentIndex(w->ddlb_potype->findText(QStringLiteral("C")));
    QCOMPARE(w->offeredPoNumbers(), yrsr == QLatin1String("07-08") ? QStringList{"0704"} : QStringList{});
    QVERIFY(rec.messages.isEmpty());
}

void tst_main::enterRunsGetReport_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("yrsr");
    QTest::addColumn<QString>("message");
    QTest::newRow("Po No") << "ddlb_pono"
                           << "07-08"
                           << "";
    QTest::newRow("Attn") << "ddlb_attn"
                          << "07-08"
                          << "";
    QTest::newRow("Po No, no year series") << "ddlb_pono"
                                           << ""
                                           << "enter the yr_sr";
}

// Enter in the PO number or the attention line is "Get Report", checks included.
void tst_main::enterRunsGetReport() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, field);
    QFETCH(QString, yrsr);
    QFETCH(QString, message);
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    const int before = ReportProbe::created;
    w->ddlb_yrsr->setCurrentIndex(w->ddlb_yrsr->findText(yrsr));
    w->ddlb_potype->setCurrentIndex(w->ddlb_potype->findText(QStringLiteral("A")));
    w->ddlb_pono->setFocus();
    keyboardText(w, QStringLiteral("0703"));
    if (w->pono_completer->popup()->isVisible())
        keyboard(w->pono_completer->popup(), Qt::Key_Escape);
    QTRY_VERIFY(!w->pono_completer->popup()->isVisible());
    auto* box = w->findChild<QComboBox*>(field);
    box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), box);
    keyboard(w, Qt::Key_Return);
    if (!message.isEmpty()) {
        QCOMPARE(rec.texts(), QStringList{message});
        QCOMPARE(ReportProbe::created, before);
        return;
    }
    QVERIFY(rec.messages.isEmpty());
    QCOMPARE(ReportProbe::created, before + 1);
    QCOMPARE(ReportProbe::received.yrsr, yrsr);
    QCOMPARE(ReportProbe::received.potype, QStringLiteral("A"));
    QCOMPARE(ReportProbe::received.pono, QStringLiteral("0703"));
}

void tst_main::lastOrderFilledIn_data() {
    QTest::addColumn<bool>("yearSeriesDropped");
    QTest::newRow("as used") << false;
    QTest::newRow("year series no longer listed") << true;
}

// The order sent to the report is filled in again when the main window next opens; Enter then opens
// it at once. A year series that is no longer listed is left unchosen.
void tst_main::lastOrderFilledIn() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(bool, yearSeriesDropped);
    if (backend != QLatin1String("sqlite") && yearSeriesDropped)
        QSKIP("the same on every server");
    RecordingDialogs rec;
    w_main* w = openMain(backend);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(w->ddlb_yrsr->currentText(), QString());
    QCOMPARE(w->ddlb_pono->currentText(), QString());
    w->ddlb_yrsr->setCurrentIndex(w->ddlb_yrsr->findText(QStringLiteral("07-08")));
    w->ddlb_potype->setCurrentIndex(w->ddlb_potype->findText(QStringLiteral("B")));
    w->ddlb_pono->setEditText(QStringLiteral("0702"));
    w->ddlb_attn->setFocus();
    keyboardText(w, QStringLiteral("Ms Chan"));
    keyboard(w, Qt::Key_Return);
    QCOMPARE(ReportProbe::received.attn, QStringLiteral("Ms Chan"));

    // The main window is closed (the report window with it, as at the end of a day) and opened again.
    w->close();
    host::WindowRegistry::instance().closeAll();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (yearSeriesDropped)
        QVERIFY(db_->exec(QStringLiteral("delete from ja_s_yearseries where cyr_sr = '07-08'")));
    w = static_cast<w_main*>(host::WindowRegistry::instance().open(windows::w_main));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(w->ddlb_yrsr->currentText(), yearSeriesDropped ? QString() : QStringLiteral("07-08"));
    QCOMPARE(w->ddlb_potype->currentText(), QStringLiteral("B"));
    QCOMPARE(w->ddlb_pono->currentText(), QStringLiteral("0702"));
    QCOMPARE(w->ddlb_attn->currentText(), QStringLiteral("Ms Chan"));
    QCOMPARE(w->focusWidget(), w->ddlb_yrsr);
    // The remembered PO type offers its PO numbers.
    if (!yearSeriesDropped)
        QCOMPARE(w->offeredPoNumbers(), QStringList{QStringLiteral("0702")});

    const int before = ReportProbe::created;
    w->ddlb_pono->setFocus();
    keyboard(w, Qt::Key_Return);
    if (yearSeriesDropped) {
        QCOMPARE(rec.texts(), QStringList{QStringLiteral("enter the yr_sr")});
        return;
    }
    QVERIFY(rec.messages.isEmpty());
    QCOMPARE(ReportProbe::created, before + 1);
    QCOMPARE(ReportProbe::received.yrsr, QStringLiteral("07-08"));
    QCOMPARE(ReportProbe::received.pono, QStringLiteral("0702"));
    QCOMPARE(ReportProbe::received.attn, QStringLiteral("Ms Chan"));
}

// The lists that cannot be read say so once, the server's words under details: empty lists alone
// would look like an empty database. So do the PO numbers of a year series and PO type.
void tst_main::failedListReadsAreTold() {
    QFETCH_GLOBAL(QString, backend);
    RecordingDialogs rec;
    db_ = TestDb::create(backend);
    QVERIFY(db_->exec(QStringLiteral("ALTER TABLE ja_s_yearseries RENAME TO kt_yearseries")));
    w_main* w = openMain(*db_);
    QVERIFY(w);
    QCOMPARE(rec.texts(), QStringList{QStringLiteral("The year series and PO types could not be read.")});
    QCOMPARE(rec.messages.front().icon, host::Icon::StopSign);
    QVERIFY2(rec.messages.front().details.contains(QStringLiteral("ja_s_yearseries"), Qt::CaseInsensitive),
             qPrintable(rec.messages.front().details));
    QCOMPARE(w->ddlb_yrsr->count(), 0);
    QVERIFY(w->ddlb_potype->count() > 1);  // read, once its own statements worked

    rec.clear();
    QVERIFY(db_->exec(QStringLiteral("ALTER TABLE ja_m_pohdr RENAME TO kt_pohdr")));
    w->ddlb_yrsr->addItem(QString::fromLatin1(kavel::db::demo::kYrSr));
    w->ddlb_yrsr->setCurrentIndex(w->ddlb_yrsr->count() - 1);
    w->ddlb_potype->setCurrentIndex(1);
    QCOMPARE(rec.texts(), QStringList{QStringLiteral("The PO numbers could not be read.")});
    QVERIFY(w->offeredPoNumbers().isEmpty());
}

// Every button the clerk sees has an Alt+letter of its own, and the key presses it from wherever
// the focus is; Enter on a focused button presses it too.
void tst_main::altLettersAndEnterOnButtons() {
    KAVEL_SQLITE_ONLY();
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QSet<QChar> letters;
    for (QPushButton* b : {w->cb_2, w->cb_1, w->cb_8, w->cb_9}) {
        const qsizetype at = b->text().indexOf(QLatin1Char('&'));
        QVERIFY2(at >= 0, qPrintable(b->text()));
        QVERIFY2(!letters.contains(b->text().at(at + 1).toUpper()), qPrintable(b->text()));
        letters.insert(b->text().at(at + 1).toUpper());
    }
    // Out of sight beyond the right edge: no letter would press them unseen.
    for (QPushButton* b : {w->cb_10, w->cb_11, w->cb_12})
        QCOMPARE(b->text(), QStringLiteral("none"));

    w->ddlb_attn->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->ddlb_attn);
    // A letter presses its button as a click does (the button shows pressed a moment first).
    keyboard(w, Qt::Key_G, Qt::AltModifier);
    QTRY_COMPARE(rec.texts(), QStringList{QStringLiteral("enter the yr_sr")});

    rec.clear();
    w->ddlb_yrsr->setCurrentIndex(w->ddlb_yrsr->findText(QStringLiteral("07-08")));
    w->ddlb_potype->setCurrentIndex(w->ddlb_potype->findText(QStringLiteral("A")));
    w->ddlb_pono->setEditText(QStringLiteral("0703"));
    const int before = ReportProbe::created;
    w->cb_1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->cb_1);
    keyboard(w, Qt::Key_Return);
    QVERIFY(rec.messages.isEmpty());
    QCOMPARE(ReportProbe::created, before + 1);
    QCOMPARE(ReportProbe::received.pono, QStringLiteral("0703"));
}

// The PO numbers and attention lines sent to the report are offered again, newest first, the last
// ten, from the user's own settings file.
void tst_main::recentEntriesKept() {
    KAVEL_SQLITE_ONLY();
    RecordingDialogs rec;
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->ddlb_yrsr->setCurrentIndex(w->ddlb_yrsr->findText(QStringLiteral("07-08")));
    w->ddlb_potype->setCurrentIndex(w->ddlb_potype->findText(QStringLiteral("A")));
    QStringList expected;
    for (int i = 1; i <= 12; ++i) {
        const QString pono = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        w->ddlb_pono->setEditText(pono);
        w->ddlb_attn->setEditText(i % 2 ? QStringLiteral("Ms Chan") : QStringLiteral("Mr Lee"));
        w->ddlb_pono->setFocus();
        keyboard(w, Qt::Key_Return);
        // The report window is closed before the next order is opened.
        host::WindowRegistry::instance().find(windows::w_porpt)->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        expected.prepend(pono);
    }
    QVERIFY(rec.messages.isEmpty());
    expected = expected.mid(0, 10);
    QCOMPARE(items(w->ddlb_pono), expected);
    QCOMPARE(items(w->ddlb_attn), (QStringList{QStringLiteral("Mr Lee"), QStringLiteral("Ms Chan")}));
    QCOMPARE(w->ddlb_pono->currentText(), QStringLiteral("0012"));

    // Kept in the user's own settings file for the next run.
    QSettings file(host::userSettingsPath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("recent/pono")).toStringList(), expected);
    host::WindowRegistry::instance().closeAll();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w = static_cast<w_main*>(host::WindowRegistry::instance().open(windows::w_main));
    QVERIFY(w);
    QCOMPARE(items(w->ddlb_pono), expected);
    // A recent entry picked from the list is what Get Report sends.
    w->ddlb_pono->setCurrentIndex(3);
    QCOMPARE(w->ddlb_pono->currentText(), expected.at(3));
}

// F1 opens the user guide with the desktop's program; About names the version and the settings
// files in use.
void tst_main::helpMenuAndUserGuide() {
    KAVEL_SQLITE_ONLY();
    RecordingDialogs rec;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7+git.test"));
    w_main* w = openMain(QStringLiteral("sqlite"));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->ddlb_pono->setFocus();
    keyboard(w, Qt::Key_F1);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(rec.messages.isEmpty());
    QCOMPARE(catcher.urls.size(), 1);
    QVERIFY(catcher.urls.front().toLocalFile().endsWith(QStringLiteral("README.md")));
    QVERIFY(QFileInfo::exists(catcher.urls.front().toLocalFile()));

    // The menu bar takes the top; the first control stands under it.
    QVERIFY(w->menubar->isVisible());
    QVERIFY(w->st_1->y() >= w->menubar->geometry().bottom());
    QAction* about = w->findChild<QAction*>(QStringLiteral("m_about"));
    QVERIFY(about);
    about->trigger();
    QCOMPARE(rec.messages.size(), 1);
    const QString text = rec.messages.front().text;
    QVERIFY2(text.contains(QStringLiteral("9.8.7+git.test")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Settings file")), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(host::userSettingsPath())), qPrintable(text));
}

QTEST_MAIN(tst_main)
#include "tst_main.moc"
