#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>
#ifdef KAVELRPT_HAVE_CUPS
#include <cups/cups.h>
#endif

#include "demodb.h"
#include "host/core/sqlca.h"
#include "host/core/usersettings.h"
#include "host/ui/pagesetup.h"
#include "host/ui/paginator.h"
#include "host/ui/preview.h"
#include "host/ui/printing.h"
#include "host/ui/registry.h"
#include "host/ui/reportview.h"
#include "host/ui/units.h"
#include "porpt/register.h"
#include "porpt/w_porpt.h"
#include "porpt/w_printf.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "reports/po_struct.h"
#include "testdb.h"
#include "windowsession.h"

using testsupport::keyboard;
using testsupport::RecordingDialogs;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {
QString txt(const char* s) {
    return QString::fromUtf8(s);
}

po_struct key(const char* type, const char* no, const char* yrsr = demo::kYrSr) {
    return po_struct{txt(yrsr), txt(type), txt(no), QStringLiteral("Mr Lee"), QStringLiteral("18K")};
}

// The text of every page of a PDF file, as poppler's pdftotext reads it (pages end with a form feed).
QStringList pdfPages(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("pdftotext failed: %s", p.readAllStandardError().constData());
        return {};
    }
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The words of a page's text, so that "R9001-1" is not found inside "R9001-10".
QStringList words(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Items of the extra order: three A4 portrait pages at eleven item bands a page.
constexpr int kThreePageItems = 30;
}  // namespace

class tst_porpt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::addBackendTable(); }
    void initTestCase();
    void cleanup();
    void controls();
    void openRetrieves_data();
    void openRetrieves();
    void resizeRule();
    void pagingButtons();
    void pagingAnEmptyReport();
    void zoomFits();
    void readableHeadingsAndCells();
    void pageSetupRemembered();
    void previewOnAfterPrinterSetup_data();
    void previewOnAfterPrinterSetup();
    void pageSetupWindow();
    void pageSetupKeys_data();
    void pageSetupKeys();
    void longValueShrinksOnlyItsCell();
    void pdfOfThreePages();
    void saveAsPdfFromThePreview();
    void missingPictureIsAnEmptyFrame();
    void picturesLoadedForShownPagesOnly();
    void printWithoutPrinter();
    void printWithoutPrintService();
    void secondOpenKeepsFirstOrder();
    void keysWhereverTheFocusIs_data();
    void keysWhereverTheFocusIs();
    void emptyOrderSaysNoRecords();
    void failedRetrieveIsTold();
    void orderNotFoundIsSaid_data();
    void orderNotFoundIsSaid();
    void saveExcelNamesTheFile();
    void findAndCopyInThePreview();

private:
    w_porpt* open(const QString& backend, const po_struct& key, int extraItems = 0);
    // The same for an order whose header is there without items.
    w_porpt* openHeaderOnly(const QString& backend, const po_struct& key);
    w_porpt* openOnDb(const po_struct& key);
    std::unique_ptr<TestDb> db_;
    std::unique_ptr<RecordingDialogs> rec_;
};

void tst_porpt::initTestCase() {
    registerPorptWindows();
}

void tst_porpt::cleanup() {
    host::WindowRegistry::instance().closeAll();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host::sqlca().disconnect();
    host::pageSetup().resetToDefault();
    rec_.reset();
    db_.reset();
}

w_porpt* tst_porpt::open(const QString& backend, const po_struct& k, int extraItems) {
    db_ = TestDb::create(backend, extraItems);
    db_->install();
    return openOnDb(k);
}

w_porpt* tst_porpt::openHeaderOnly(const QString& backend, const po_struct& k) {
    db_ = TestDb::create(backend);
    db_->install();
    if (!db_->exec(QStringLiteral("insert into ja_m_pohdr (yr_sr, po_type, po_no) values (?, ?, ?)"),
                   {k.yrsr, k.potype, k.pono}))
        return nullptr;
    return openOnDb(k);
}

// The report window for `k` on the database made, connected as the program connects.
w_porpt* tst_porpt::openOnDb(const po_struct& k) {
    rec_ = std::make_unique<RecordingDialogs>();
    if (!db_->connect(host::sqlca()))
        return nullptr;
    auto* w = qobject_cast<w_porpt*>(
        host::WindowRegistry::instance().open(windows::w_porpt, QVariant::fromValue(k)));
    if (w && !QTest::qWaitForWindowExposed(w))
        return nullptr;
    return w;
}

// The window's table: texts, fonts, places, default flag and tab order of the nine buttons.
void tst_porpt::controls() {
    KAVEL_SQLITE_ONLY();
    w_porpt w;
    using host::unitsToPixelsX;
    using host::unitsToPixelsY;
    struct Button {
        QPushButton* b;
        const char* name;
        const char* text;
        int x, points;
    };
    const Button table[] = {
        {w.cb_3, "cb_3", "First Page", 0, 10},     {w.cb_4, "cb_4", "PriorPage", 352, 10},
        {w.cb_5, "cb_5", "NextPage", 704, 10},     {w.cb_6, "cb_6", "Last Page", 1056, 10},
        {w.cb_7, "cb_7", "PrinterSetup", 1408, 9}, {w.cb_8, "cb_8", "PageSetup", 1760, 9},
        {w.cb_9, "cb_9", "Print", 2112, 10},       {w.cb_2, "cb_2", "Save Excel", 2464, 10},
        {w.cb_1, "cb_1", "Close", 2816, 10},
    };
    for (const Button& c : table) {
        QCOMPARE(c.b->objectName(), txt(c.name));
        QCOMPARE(c.b->text(), txt(c.text));
        QCOMPARE(c.b->font().family(), QStringLiteral("Arial"));
        QCOMPARE(c.b->font().pointSize(), c.points);
        QCOMPARE(c.b->font().weight(), QFont::Normal);
        QCOMPARE(c.b->geometry(), QRect(unitsToPixelsX(c.x), 0, unitsToPixelsX(357), unitsToPixelsY(112)));
        QVERIFY(c.b->isDefault());
    }
    QCOMPARE(w.dw_1->objectName(), QStringLiteral("dw_1"));
    QCOMPARE(w.dw_1->geometry().topLeft(), QPoint(0, unitsToPixelsY(116)));
    QCOMPARE(w.dw_1->store().definition().name, reports::d_w_po_rpt3);
    QCOMPARE(w.dw_1->windowTitle(), QStringLiteral("none"));
    QCOMPARE(w.size(), QSize(unitsToPixelsX(3319), unitsToPixelsY(2232)));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w.windowFlags() & Qt::WindowMaximizeButtonHint);

    // Tab order 10 to 90: First Page to Close, then round again.
    QWidget* const order[] = {w.cb_3, w.cb_4, w.cb_5, w.cb_6, w.cb_7, w.cb_8, w.cb_9, w.cb_2, w.cb_1};
    for (size_t i = 0; i < std::size(order); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QCOMPARE(next, order[(i + 1) % std::size(order)]);
    }
}

void tst_porpt::openRetrieves_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("no");
    QTest::addColumn<long>("rows");
    QTest::newRow("three items") << txt(demo::kOrder3Type) << txt(demo::kOrder3No)
                                 << long(demo::kOrder3Items);
    QTest::newRow("no such order") << txt(demo::kOrder3Type) << txt(demo::kNoOrderNo) << 0L;
}

// Open keeps the key, maximises, retrieves the order and shows it in print preview; an order
// that has no items opens as an empty preview of one page, without a message (a key of no order at
// all: orderNotFoundIsSaid).
void tst_porpt::openRetrieves() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, type);
    QFETCH(QString, no);
    QFETCH(long, rows);
    const po_struct k{txt(demo::kYrSr), type, no, QStringLiteral("Mr Lee"), QStringLiteral("18K")};
    w_porpt* w = rows > 0 ? open(backend, k) : openHeaderOnly(backend, k);
    QVERIFY(w);
    QCOMPARE(w->rptfilter.yrsr, k.yrsr);
    QCOMPARE(w->rptfilter.potype, k.potype);
    QCOMPARE(w->rptfilter.pono, k.pono);
    QCOMPARE(w->rptfilter.attn, k.attn);
    QCOMPARE(w->rptfilter.cont_metal_type, k.cont_metal_type);
    QVERIFY(w->windowState() & Qt::WindowMaximized);
    QCOMPARE(w->dw_1->rowCount(), rows);
    QVERIFY(w->dw_1->isPreview());
    QCOMPARE(w->dw_1->currentPage(), 1);
    QCOMPARE(w->dw_1->pageCount(), 1);
    QVERIFY(w->dw_1->preview()->isVisible());
    QVERIFY(rec_->messages.isEmpty());
    if (rows > 0) {
        // The header fields come from row 1.
        QCOMPARE(w->dw_1->getItemString(1, QStringLiteral("ord_no1")), txt(demo::kOrder3OrdNo1));
        QCOMPARE(w->dw_1->paginator().firstRow(1), 1L);
        QCOMPARE(w->dw_1->paginator().lastRow(1), rows);
    } else {
        QCOMPARE(w->dw_1->paginator().firstRow(1), 0L);
    }
}

// After opening and after every resize the report is 30 units narrower than the window and as
// high as the window less its top (116) and 100 units. Units map to whole pixels, so the
// comparison allows the one pixel of rounding.
void tst_porpt::resizeRule() {
    QFETCH_GLOBAL(QString, backend);
    w_porpt* w = open(backend, key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    // What is wrong with the report's place, or nothing.
    const auto misplaced = [w]() -> QString {
        const QSize want(host::unitsToPixelsX(w->unitsWidth() - 30),
                         host::unitsToPixelsY(w->unitsHeight() - 116 - 100));
        if (std::abs(w->dw_1->width() - want.width()) > 1 ||
            std::abs(w->dw_1->height() - want.height()) > 1 ||
            w->dw_1->pos() != QPoint(0, host::unitsToPixelsY(116)))
            return QStringLiteral("window %1x%2 px, report %3x%4 px at %5,%6, want %7x%8")
                .arg(w->width())
                .arg(w->height())
                .arg(w->dw_1->width())
                .arg(w->dw_1->height())
                .arg(w->dw_1->x())
                .arg(w->dw_1->y())
                .arg(want.width())
                .arg(want.height());
        return QString();
    };
    QTRY_VERIFY2(misplaced().isEmpty(), qPrintable(QStringLiteral("open: ") + misplaced()));
    w->showNormal();
    const QSize sizes[] = {{3319, 2232}, {2000, 1200}, {4000, 3000}, {900, 700}, {3319, 2232}};
    for (const QSize& s : sizes) {
        w->resizeInUnits(s.width(), s.height());
        QTRY_COMPARE(w->size(), QSize(host::unitsToPixelsX(s.width()), host::unitsToPixelsY(s.height())));
        QVERIFY2(misplaced().isEmpty(),
                 qPrintable(QStringLiteral("%1 x %2: ").arg(s.width()).arg(s.height()) + misplaced()));
    }
    // The preview follows the new size, its status line under it: still the same pages.
    QCOMPARE(w->dw_1->preview()->width(), w->dw_1->width());
    QCOMPARE(w->dw_1->preview()->height() + w->dw_1->statusLine()->height(), w->dw_1->height());
}

// Each paging button on a three-page order: the page shown and the current row after it.
void tst_porpt::pagingButtons() {
    QFETCH_GLOBAL(QString, backend);
    w_porpt* w = open(backend, key(demo::kExtraOrderType, demo::kExtraOrderNo), kThreePageItems);
    QVERIFY(w);
    host::ReportView* dw = w->dw_1;
    QCOMPARE(dw->rowCount(), long(kThreePageItems));
    QCOMPARE(dw->pageCount(), 3);
    const host::Paginator& pages = dw->paginator();
    QCOMPARE(pages.firstRow(1), 1L);
    QCOMPARE(pages.lastRow(3), long(kThreePageItems));
    const long page2 = pages.firstRow(2), page3 = pages.firstRow(3);
    QVERIFY(page2 > 1 && page3 > page2);

    struct Step {
        QPushButton* button;
        int page;
        long row;
    };
    const Step steps[] = {
        {w->cb_5, 2, page2},            // NextPage
        {w->cb_5, 3, page3},            // NextPage
        {w->cb_5, 3, page3},            // NextPage on the last page: stays
        {w->cb_4, 2, page2},            // PriorPage
        {w->cb_6, 3, kThreePageItems},  // Last Page: the last row
        {w->cb_3, 1, 1},                // First Page: row 0 is the first row
        {w->cb_4, 1, 1},                // PriorPage on the first page: stays
        {w->cb_6, 3, kThreePageItems},  // Last Page
        {w->cb_4, 2, page2},            // PriorPage
        {w->cb_4, 1, 1},                // PriorPage
    };
    // The page indicator stands in a status line under the preview, below the row of buttons.
    QLabel* indicator = dw->pageStatus();
    QVERIFY(indicator->isVisible());
    QCOMPARE(indicator->text(), QStringLiteral("Page 1 of 3"));
    const QPoint status = dw->statusLine()->mapTo(w, QPoint(0, 0));
    QVERIFY(status.y() >= dw->preview()->mapTo(w, QPoint(0, dw->preview()->height())).y());
    QVERIFY(status.y() > w->cb_1->geometry().bottom());
    QVERIFY(dw->statusLine()->mapTo(w, QPoint(0, dw->statusLine()->height())).y() <= w->height());
    // The zoom chosen is kept while paging.
    dw->preview()->setZoomMode(host::ReportPreview::ZoomMode::FitWidth);
    const int fitted = dw->preview()->zoom();
    int n = 0;
    for (const Step& s : steps) {
        QTest::mouseClick(s.button, Qt::LeftButton);
        const QString where = QStringLiteral("step %1 (%2)").arg(++n).arg(s.button->text());
        QVERIFY2(dw->currentPage() == s.page,
                 qPrintable(where + QStringLiteral(": page %1").arg(dw->currentPage())));
        QVERIFY2(dw->preview()->page() == s.page, qPrintable(where));
        QVERIFY2(indicator->text() == QStringLiteral("Page %1 of 3").arg(s.page),
                 qPrintable(where + QStringLiteral(": ") + indicator->text()));
        QVERIFY2(dw->preview()->zoomMode() == host::ReportPreview::ZoomMode::FitWidth, qPrintable(where));
        QVERIFY2(dw->preview()->zoom() == fitted, qPrintable(where));
        QVERIFY2(dw->getRow() == s.row, qPrintable(where + QStringLiteral(": row %1").arg(dw->getRow())));
    }
    // Scrolling to a row shows its page.
    QCOMPARE(dw->scrollToRow(page3 - 1), 1);
    QCOMPARE(dw->currentPage(), 2);
    QCOMPARE(dw->scrollToRow(page3), 1);
    QCOMPARE(dw->currentPage(), 3);
    QVERIFY(rec_->messages.isEmpty());
}

// An order without items: one empty page; the paging buttons change nothing and "Last Page" goes to row 0.
void tst_porpt::pagingAnEmptyReport() {
    KAVEL_SQLITE_ONLY();
    w_porpt* w = openHeaderOnly(QStringLiteral("sqlite"), key(demo::kOrder3Type, demo::kNoOrderNo));
    QVERIFY(w);
    QCOMPARE(w->dw_1->rowCount(), 0L);
    for (QPushButton* b : {w->cb_5, w->cb_4, w->cb_6, w->cb_3}) {
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(w->dw_1->currentPage(), 1);
        QCOMPARE(w->dw_1->pageCount(), 1);
        QCOMPARE(w->dw_1->pageStatus()->text(), QStringLiteral("No Records"));
        QCOMPARE(w->dw_1->getRow(), 0L);
        QVERIFY(w->dw_1->isPreview());
    }
    QVERIFY(rec_->messages.isEmpty());
    // The empty page still prints: title and headings, no rows.
    const QString pdf = QDir(db_->tempPath()).filePath(QStringLiteral("empty.pdf"));
    QCOMPARE(w->dw_1->printToPdf(pdf), 1);
    const QStringList pages = pdfPages(pdf);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().contains(QStringLiteral("PRODUCTION ORDER")));
    QVERIFY(pages.first().contains(QStringLiteral("Page 1 of 1")));
}

void tst_porpt::previewOnAfterPrinterSetup_data() {
    QTest::addColumn<int>("reply");
    QTest::newRow("confirmed") << 1;
    QTest::newRow("cancelled") << -1;
}

// "PrinterSetup" shows the printer dialog, then the report is in preview whatever it was before
// and whatever the dialog answered.
void tst_porpt::previewOnAfterPrinterSetup() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(int, reply);
    if (backend != QLatin1String("sqlite") && reply != 1)
        QSKIP("a cancelled dialog is the same on every server");
    w_porpt* w = open(backend, key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    QTest::mouseClick(w->cb_5, Qt::LeftButton);
    QCOMPARE(w->dw_1->currentPage(), 2);
    w->dw_1->setPreview(false);
    QVERIFY(!w->dw_1->isPreview());
    QVERIFY(!w->dw_1->preview()->isVisible());
    rec_->printSetupReplies.enqueue(reply);
    QTest::mouseClick(w->cb_7, Qt::LeftButton);
    QCOMPARE(rec_->printSetupCalls, 1);
    QVERIFY(w->dw_1->isPreview());
    QVERIFY(w->dw_1->preview()->isVisible());
    QCOMPARE(w->dw_1->currentPage(), 2);
    // Pressed again while in preview: still in preview.
    QTest::mouseClick(w->cb_7, Qt::LeftButton);
    QCOMPARE(rec_->printSetupCalls, 2);
    QVERIFY(w->dw_1->isPreview());
    QVERIFY(rec_->messages.isEmpty());
}

// "PageSetup" opens w_printf; its paper, orientation and margins are what the preview lays out.
void tst_porpt::pageSetupWindow() {
    KAVEL_SQLITE_ONLY();
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    const int portraitPages = w->dw_1->pageCount();
    QCOMPARE(w->dw_1->paginator().paperSize().toSize(), QSize(595, 842));  // A4 portrait, points
    QTest::mouseClick(w->cb_8, Qt::LeftButton);
    QPointer<w_printf> setup =
        qobject_cast<w_printf*>(host::WindowRegistry::instance().find(windows::w_printf));
    QVERIFY(setup);
    QVERIFY(setup->isVisible());
    QCOMPARE(setup->ddlb_paper->currentText(), QPageSize::name(QPageSize::A4));
    QVERIFY(setup->rb_portrait->isChecked());
    QCOMPARE(setup->em_top->value(), 10.0);
    setup->rb_landscape->setChecked(true);
    setup->em_top->setValue(20);
    QTest::mouseClick(setup->cb_1, Qt::LeftButton);
    QTRY_VERIFY(!setup);
    QCOMPARE(w->dw_1->paginator().paperSize().toSize(), QSize(842, 595));
    QVERIFY(w->dw_1->pageCount() > portraitPages);  // fewer item bands to a landscape page
    // Cancel leaves the page as it is.
    QTest::mouseClick(w->cb_8, Qt::LeftButton);
    setup = qobject_cast<w_printf*>(host::WindowRegistry::instance().find(windows::w_printf));
    QVERIFY(setup);
    QVERIFY(setup->rb_landscape->isChecked());
    QCOMPARE(setup->em_top->value(), 20.0);
    setup->rb_portrait->setChecked(true);
    QTest::mouseClick(setup->cb_2, Qt::LeftButton);
    QTRY_VERIFY(!setup);
    QCOMPARE(w->dw_1->paginator().paperSize().toSize(), QSize(842, 595));
    // Margins that leave no room are refused with a message.
    QTest::mouseClick(w->cb_8, Qt::LeftButton);
    setup = qobject_cast<w_printf*>(host::WindowRegistry::instance().find(windows::w_printf));
    QVERIFY(setup);
    setup->em_top->setValue(100);  // of the 210 mm of a landscape A4
    setup->em_bottom->setValue(100);
    QTest::mouseClick(setup->cb_1, Qt::LeftButton);
    QCOMPARE(rec_->texts(), QStringList{QStringLiteral("The margins leave no room on the page.")});
    QVERIFY(setup->isVisible());
    setup->close();
}

void tst_porpt::pageSetupKeys_data() {
    QTest::addColumn<int>("pressed");
    QTest::addColumn<QString>("focus");  // the control that has the focus when the key is pressed
    QTest::addColumn<bool>("applied");
    QTest::newRow("Esc in a margin") << int(Qt::Key_Escape) << "em_top" << false;
    QTest::newRow("Esc in the paper list") << int(Qt::Key_Escape) << "ddlb_paper" << false;
    QTest::newRow("Enter in a margin") << int(Qt::Key_Return) << "em_top" << true;
    QTest::newRow("keypad Enter on a radio button") << int(Qt::Key_Enter) << "rb_landscape" << true;
    QTest::newRow("Enter in the paper list") << int(Qt::Key_Return) << "ddlb_paper" << true;
    QTest::newRow("Enter on Cancel") << int(Qt::Key_Return) << "cb_2" << false;
}

// Page Setup is a dialog: Enter is OK (the button that has the focus, when one has it), Esc is
// Cancel and changes nothing.
void tst_porpt::pageSetupKeys() {
    KAVEL_SQLITE_ONLY();
    QFETCH(int, pressed);
    QFETCH(QString, focus);
    QFETCH(bool, applied);
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    QTest::mouseClick(w->cb_8, Qt::LeftButton);
    QPointer<w_printf> setup =
        qobject_cast<w_printf*>(host::WindowRegistry::instance().find(windows::w_printf));
    QVERIFY(setup);
    QVERIFY(QTest::qWaitForWindowActive(setup));
    setup->rb_landscape->setChecked(true);
    setup->ddlb_paper->setCurrentIndex(setup->ddlb_paper->findText(QPageSize::name(QPageSize::A5)));
    // Typed, not yet taken: Enter takes it as OK does.
    setup->em_top->setFocus();
    setup->em_top->selectAll();
    QTest::keyClicks(setup->em_top, QStringLiteral("15"));
    QWidget* target = setup->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(pressed), pressed == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTRY_VERIFY(!setup);
    const QPageLayout l = host::pageSetup().layout();
    if (applied) {
        QVERIFY(host::pageSetup().chosen());
        QCOMPARE(l.pageSize().id(), QPageSize::A5);
        QCOMPARE(l.orientation(), QPageLayout::Landscape);
        QCOMPARE(l.margins(QPageLayout::Millimeter).top(), 15.0);
        QCOMPARE(w->dw_1->paginator().paperSize().toSize(), QSize(595, 420));
    } else {
        QVERIFY(!host::pageSetup().chosen());
        QCOMPARE(l.pageSize().id(), QPageSize::A4);
        QCOMPARE(l.margins(QPageLayout::Millimeter).top(), 10.0);
        QCOMPARE(w->dw_1->paginator().paperSize().toSize(), QSize(595, 842));
    }
    QVERIFY(rec_->messages.isEmpty());
}

// A long value does not shrink its column: "NC0704-10" and "PT950" get the width they need and
// the column's other values keep their size; a value too long even so is drawn smaller alone.
void tst_porpt::longValueShrinksOnlyItsCell() {
    KAVEL_SQLITE_ONLY();
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    // A value wider than any the columns were laid out for (changed after the retrieve).
    QCOMPARE(w->dw_1->setItem(3, QStringLiteral("new_cont1"), QStringLiteral("NC0704-3-REVISED-0001")), 1);
    const QString pdf = QDir(db_->tempPath()).filePath(QStringLiteral("long.pdf"));
    QCOMPARE(w->dw_1->printToPdf(pdf), 1);
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QMap<QString, double> height;  // of each word's last appearance, points
    for (auto m = word.globalMatch(html); m.hasNext();) {
        const QRegularExpressionMatch hit = m.next();
        height[hit.captured(5)] = hit.captured(4).toDouble() - hit.captured(2).toDouble();
    }
    const double normal = height.value(QStringLiteral("STD"));  // the option column's values, never shrunk
    QVERIFY(normal > 7);
    for (const char* v : {"NC0704-1", "NC0704-2", "NC0704-10", "PT950", "18K", "KR1001", "1.75"}) {
        QVERIFY2(height.contains(txt(v)), v);
        QVERIFY2(std::abs(height.value(txt(v)) - normal) < 0.3,
                 qPrintable(QStringLiteral("%1 is %2 pt tall, others %3")
                                .arg(txt(v))
                                .arg(height.value(txt(v)))
                                .arg(normal)));
    }
    const double revised = height.value(QStringLiteral("NC0704-3-REVISED-0001"));
    QVERIFY2(revised >= 7 && revised < normal - 0.3, qPrintable(QString::number(revised)));
}

// The PDF of a three-page order has three pages, each with the item bands its page shows in
// the preview, the header on every page and the total after the last item.
void tst_porpt::pdfOfThreePages() {
    QFETCH_GLOBAL(QString, backend);
    w_porpt* w = open(backend, key(demo::kExtraOrderType, demo::kExtraOrderNo), kThreePageItems);
    QVERIFY(w);
    QCOMPARE(w->dw_1->pageCount(), 3);
    const QString pdf = QDir(db_->tempPath()).filePath(QStringLiteral("po9001.pdf"));
    QCOMPARE(w->dw_1->printToPdf(pdf), 1);
    const QStringList pages = pdfPages(pdf);
    QCOMPARE(pages.size(), 3);
    QCOMPARE(rec_->progressShown, 0);  // a short report is written without a progress dialog
    const host::Paginator& layout = w->dw_1->paginator();
    double qty = 0;
    for (int page = 1; page <= 3; ++page) {
        const QStringList onPage = words(pages.at(page - 1));
        QVERIFY2(pages.at(page - 1).contains(QStringLiteral("PRODUCTION ORDER")),
                 qPrintable(pages.at(page - 1)));
        QVERIFY(pages.at(page - 1).contains(QStringLiteral("KV07 / 9001")));
        QVERIFY(pages.at(page - 1).contains(QStringLiteral("Page %1 of 3").arg(page)));
        for (long row = 1; row <= kThreePageItems; ++row) {
            const QString ref = w->dw_1->getItemString(row, QStringLiteral("ref_no1"));
            const bool here = row >= layout.firstRow(page) && row <= layout.lastRow(page);
            QVERIFY2(onPage.contains(ref) == here,
                     qPrintable(QStringLiteral("%1 on page %2").arg(ref).arg(page)));
            if (here) {
                QVERIFY(onPage.contains(w->dw_1->getItemString(row, QStringLiteral("new_cont1"))));
                QVERIFY(onPage.contains(w->dw_1->getItemString(row, QStringLiteral("style_no"))));
            }
        }
    }
    for (long row = 1; row <= kThreePageItems; ++row)
        qty += w->dw_1->getItemNumber(row, QStringLiteral("qty"));
    QVERIFY(pages.at(2).contains(QStringLiteral("Total Qty:")));
    QVERIFY(words(pages.at(2)).contains(QString::number(qty)));
    QVERIFY(!pages.at(1).contains(QStringLiteral("Total Qty:")));
    QVERIFY(rec_->messages.isEmpty());
}

// "Save as PDF" of the preview (Ctrl+S, or its context menu) asks for a name, proposing the order's
// in the folder last used, writes the pages there and says so; an unwritable place is told to the
// user. "Save Excel" proposes the order's name in its own last folder.
void tst_porpt::saveAsPdfFromThePreview() {
    KAVEL_SQLITE_ONLY();
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    const QString start = QDir(db_->tempPath()).filePath(QStringLiteral("start"));
    const QString chosen = QDir(db_->tempPath()).filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(start) && QDir().mkpath(chosen));
    host::rememberFolder(QStringLiteral("pdf"), start);
    const QString name = QStringLiteral("PO %1 %2 %3")
                             .arg(QLatin1String(demo::kYrSr), QLatin1String(demo::kOrder20Type),
                                  QLatin1String(demo::kOrder20No));

    const QString pdf = QDir(chosen).filePath(QStringLiteral("saved.pdf"));
    rec_->saveReplies.enqueue({1, pdf});
    QTest::keyClick(w->dw_1->preview(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(rec_->saveRequests.size(), 1);
    QCOMPARE(rec_->saveRequests.first().extension, QStringLiteral("PDF"));
    QCOMPARE(rec_->saveRequests.first().proposed, QDir(start).filePath(name + QStringLiteral(".pdf")));
    QCOMPARE(pdfPages(pdf).size(), w->dw_1->pageCount());
    QCOMPARE(rec_->texts(), QStringList{QStringLiteral("The report was saved as %1.").arg(pdf)});

    // The next save starts where the last one went.
    const QString nowhere = QDir(db_->tempPath()).filePath(QStringLiteral("no/such/folder/x.pdf"));
    rec_->saveReplies.enqueue({1, nowhere});
    emit w->dw_1->preview()->saveAsPdfRequested();
    QCOMPARE(rec_->saveRequests.at(1).proposed, QDir(chosen).filePath(name + QStringLiteral(".pdf")));
    QCOMPARE(rec_->messages.size(), 2);
    QVERIFY(rec_->messages.last().text.contains(nowhere));
    QVERIFY(!QFile::exists(nowhere));

    // Cancelled: nothing written, nothing said.
    emit w->dw_1->preview()->saveAsPdfRequested();
    QCOMPARE(rec_->messages.size(), 2);
    // The PDF button under the preview asks the same.
    auto* pdfButton = w->dw_1->statusLine()->findChild<QToolButton*>(QStringLiteral("savePdf"));
    QVERIFY(pdfButton && pdfButton->isVisible());
    QTest::mouseClick(pdfButton, Qt::LeftButton);
    QCOMPARE(rec_->saveRequests.size(), 4);
    QCOMPARE(rec_->saveRequests.last().extension, QStringLiteral("PDF"));
    QCOMPARE(rec_->messages.size(), 2);

    // The workbook's dialog: the same name with .xlsx, in the workbook's own last folder.
    host::rememberFolder(QStringLiteral("workbook"), start);
    QTest::mouseClick(w->cb_2, Qt::LeftButton);  // cancelled
    QCOMPARE(rec_->saveRequests.last().title, QStringLiteral("Save as"));
    QCOMPARE(rec_->saveRequests.last().proposed, QDir(start).filePath(name + QStringLiteral(".xlsx")));
    QCOMPARE(rec_->messages.size(), 2);
}

// Item 2 of the three-item order names a picture file that does not exist; another item's file
// is made unreadable. Both show as empty frames: no message, and the pages still print.
void tst_porpt::missingPictureIsAnEmptyFrame() {
    KAVEL_SQLITE_ONLY();
    db_ = TestDb::create(QStringLiteral("sqlite"));
    // Spoil the picture of item 3 before the window opens.
    const QString item3 =
        db_->scalar(QStringLiteral("select picture_path from ja_d_poitem where yr_sr = ? and "
                                   "po_type = ? and po_no = ? and item_no = 3"),
                    {txt(demo::kYrSr), txt(demo::kOrder3Type), txt(demo::kOrder3No)})
            .toString()
            .trimmed();
    QVERIFY(QFile::exists(item3));
    QFile spoil(item3);
    QVERIFY(spoil.open(QIODevice::WriteOnly | QIODevice::Truncate));
    spoil.write("not a picture");
    spoil.close();

    db_->install();
    rec_ = std::make_unique<RecordingDialogs>();
    QVERIFY(db_->connect(host::sqlca()));
    auto* w = qobject_cast<w_porpt*>(host::WindowRegistry::instance().open(
        windows::w_porpt, QVariant::fromValue(key(demo::kOrder3Type, demo::kOrder3No))));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QString missing =
        w->dw_1->getItemString(demo::kOrder3MissingPictureItem, QStringLiteral("picture_path")).trimmed();
    QVERIFY(!missing.isEmpty());
    QVERIFY(!QFile::exists(missing));

    host::PictureCache cache;
    QVERIFY(cache.load(missing, QSize(60, 60)).isNull());
    QVERIFY(cache.load(item3, QSize(60, 60)).isNull());
    const QString item1 = w->dw_1->getItemString(1, QStringLiteral("picture_path")).trimmed();
    QVERIFY(!cache.load(item1, QSize(60, 60)).isNull());

    // The page paints with the frames empty, and prints.
    w->dw_1->preview()->canvas()->grab();
    QVERIFY(w->dw_1->preview()->pictures().loads() >= 1);
    const QString pdf = QDir(db_->tempPath()).filePath(QStringLiteral("po0701.pdf"));
    QCOMPARE(w->dw_1->printToPdf(pdf), 1);
    const QStringList pages = pdfPages(pdf);
    QCOMPARE(pages.size(), 1);
    for (long row = 1; row <= demo::kOrder3Items; ++row)
        QVERIFY(
            words(pages.first()).contains(w->dw_1->getItemString(row, QStringLiteral("ref_no1")).trimmed()));
    QVERIFY(rec_->messages.isEmpty());
}

// Painting a page reads the pictures of that page's items only.
void tst_porpt::picturesLoadedForShownPagesOnly() {
    KAVEL_SQLITE_ONLY();
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kExtraOrderType, demo::kExtraOrderNo), 250);
    QVERIFY(w);
    host::ReportView* dw = w->dw_1;
    QVERIFY(dw->pageCount() > 20);
    host::PictureCache& cache = dw->preview()->pictures();
    dw->preview()->canvas()->grab();
    const int firstPage = cache.loads();
    const long rowsOnPage = dw->paginator().lastRow(1);
    QVERIFY2(firstPage >= 1 && firstPage <= rowsOnPage, qPrintable(QString::number(firstPage)));
    QTest::mouseClick(w->cb_6, Qt::LeftButton);
    dw->preview()->canvas()->grab();
    const int afterLast = cache.loads();
    QVERIFY(afterLast - firstPage <= rowsOnPage);
    // Back to the first page: its pictures are kept, nothing is read again.
    QTest::mouseClick(w->cb_3, Qt::LeftButton);
    dw->preview()->canvas()->grab();
    QCOMPARE(cache.loads(), afterLast);

    // Writing all pages of a long report shows its progress; cancelled, it leaves no file.
    const QString pdf = QDir(db_->tempPath()).filePath(QStringLiteral("long.pdf"));
    rec_->cancelProgressAt = 3;
    QCOMPARE(dw->printToPdf(pdf), 0);
    QCOMPARE(rec_->progressShown, 1);
    QVERIFY(!QFile::exists(pdf));
    QVERIFY(rec_->messages.isEmpty());
    QCOMPARE(rec_->busyDepth, 0);
}

// Without an installed printer "Print" says so at once and prints nothing.
// A print service that answers and has no printer: the clerk is told, and the preview stays.
void tst_porpt::printWithoutPrinter() {
    KAVEL_SQLITE_ONLY();
    host::printsystem::PrinterState state;
    host::printsystem::defaultPrinter(&state);
    if (state.status == host::printsystem::PrinterState::ServiceDown)
        QSKIP("needs a print service without printers, and none answers (CUPS_SERVER or the system's)");
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("needs a print service without printers, and this one has a printer");
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(rec_->messages.size(), 1);
    QVERIFY(rec_->messages.first().text.startsWith(QStringLiteral("No printer is installed.")));
    QCOMPARE(rec_->messages.first().icon, host::Icon::Exclamation);
    QCOMPARE(rec_->busyDepth, 0);
    QCOMPARE(w->dw_1->print(), -1);
    QVERIFY(w->dw_1->isPreview());
}

// The print service does not answer (stopped, or its socket gone): Print says so, as a failure,
// and the preview stays. The service is pointed at a socket no one listens on.
void tst_porpt::printWithoutPrintService() {
    KAVEL_SQLITE_ONLY();
#ifdef KAVELRPT_HAVE_CUPS
    QTemporaryDir none;
    const QByteArray socket = QDir(none.path()).filePath(QStringLiteral("cups.sock")).toLocal8Bit();
    cupsSetServer(socket.constData());
    struct Restore {
        ~Restore() { cupsSetServer(nullptr); }
    } restore;
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    QTest::mouseClick(w->cb_9, Qt::LeftButton);
    QCOMPARE(rec_->messages.size(), 1);
    QCOMPARE(rec_->messages.first().text,
             QStringLiteral("The report could not be printed: the print service is not running."));
    QCOMPARE(rec_->messages.first().icon, host::Icon::StopSign);
    QCOMPARE(rec_->busyDepth, 0);
    QCOMPARE(w->dw_1->print(), -1);
    QVERIFY(w->dw_1->isPreview());
#else
    QSKIP("the print service is asked through CUPS");
#endif
}

// Opening the window again (a second "Get Report") raises the open one, which keeps its order.
void tst_porpt::secondOpenKeepsFirstOrder() {
    KAVEL_SQLITE_ONLY();
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder3Type, demo::kOrder3No));
    QVERIFY(w);
    QTest::mouseClick(w->cb_6, Qt::LeftButton);
    QWidget* again = host::WindowRegistry::instance().open(
        windows::w_porpt, QVariant::fromValue(key(demo::kOrder20Type, demo::kOrder20No)));
    QCOMPARE(again, static_cast<QWidget*>(w));
    QCOMPARE(w->rptfilter.potype, txt(demo::kOrder3Type));
    QCOMPARE(w->rptfilter.pono, txt(demo::kOrder3No));
    QCOMPARE(w->dw_1->rowCount(), long(demo::kOrder3Items));
    QCOMPARE(w->dw_1->getRow(), long(demo::kOrder3Items));
    QVERIFY(w->isVisible());
}

// Fit width makes the page as wide as the view, fit page shows all of it, Ctrl+0 the paper's real
// size; a fit follows the window's size.
void tst_porpt::zoomFits() {
    KAVEL_SQLITE_ONLY();
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    host::ReportPreview* preview = w->dw_1->preview();
    const auto button = [&](const char* name) {
        return w->dw_1->statusLine()->findChild<QToolButton*>(QString::fromLatin1(name));
    };
    QVERIFY(button("fitWidth") && button("fitPage") && button("actualSize"));
    QCOMPARE(preview->zoom(), 100);
    QVERIFY(button("actualSize")->isChecked());

    QTest::mouseClick(button("fitWidth"), Qt::LeftButton);
    QCOMPARE(preview->zoomMode(), host::ReportPreview::ZoomMode::FitWidth);
    QVERIFY(button("fitWidth")->isChecked());
    QVERIFY(!button("actualSize")->isChecked());
    const int room = preview->viewport()->width();
    QVERIFY2(preview->canvas()->width() <= room && preview->canvas()->width() > room - 40,
             qPrintable(
                 QStringLiteral("page %1 px in a view of %2 px").arg(preview->canvas()->width()).arg(room)));
    QTRY_VERIFY(!preview->horizontalScrollBar()->isVisible());
    QCOMPARE(w->dw_1->statusLine()->findChild<QLabel*>(QStringLiteral("zoomStatus"))->text(),
             QStringLiteral("%1 %").arg(preview->zoom()));

    QTest::mouseClick(button("fitPage"), Qt::LeftButton);
    QCOMPARE(preview->zoomMode(), host::ReportPreview::ZoomMode::FitPage);
    QVERIFY(preview->canvas()->height() <= preview->maximumViewportSize().height());
    QVERIFY(preview->canvas()->width() <= preview->maximumViewportSize().width());
    QTest::mouseClick(w->cb_5, Qt::LeftButton);
    QCOMPARE(preview->zoomMode(), host::ReportPreview::ZoomMode::FitPage);
    QCOMPARE(w->dw_1->pageStatus()->text(), QStringLiteral("Page 2 of %1").arg(w->dw_1->pageCount()));

    // A smaller window: the whole page still fits.
    const int before = preview->zoom();
    w->showNormal();
    w->resizeInUnits(2600, 1800);
    QTRY_VERIFY(preview->zoom() < before);
    QVERIFY(preview->canvas()->height() <= preview->maximumViewportSize().height());

    preview->setFocus();
    QTest::keyClick(preview, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(preview->zoom(), 100);
    QCOMPARE(preview->zoomMode(), host::ReportPreview::ZoomMode::Percent);
    QVERIFY(button("actualSize")->isChecked());
    QVERIFY(!button("fitPage")->isChecked());
    QTest::keyClick(preview, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(preview->zoom(), 75);
    QVERIFY(!button("actualSize")->isChecked());
    QVERIFY(rec_->messages.isEmpty());
}

// No word of the printed report (headings, cells, header) is smaller than 7 points: a heading
// too wide for its column goes onto two lines or gets the width it needs.
void tst_porpt::readableHeadingsAndCells() {
    KAVEL_SQLITE_ONLY();
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder3Type, demo::kOrder3No));
    QVERIFY(w);
    const QString pdf = QDir(db_->tempPath()).filePath(QStringLiteral("readable.pdf"));
    QCOMPARE(w->dw_1->printToPdf(pdf), 1);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // <word xMin=".." yMin=".." xMax=".." yMax="..">text</word>, in points
    const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QStringList headings{"Reference", "New",  "Contract", "Style", "No",     "Option",
                         "Desc",      "Qty",  "Size",     "Metal", "Wt.",    "Stone",
                         "Quality",   "Unit", "Price",    "US$",   "Design", "Remarks"};
    int words = 0;
    for (auto m = word.globalMatch(html); m.hasNext();) {
        const QRegularExpressionMatch hit = m.next();
        const double height = hit.captured(4).toDouble() - hit.captured(2).toDouble();
        QVERIFY2(height >= 7.0,
                 qPrintable(QStringLiteral("\"%1\" is %2 pt tall").arg(hit.captured(5)).arg(height)));
        headings.removeAll(hit.captured(5));
        ++words;
    }
    QVERIFY(words > 50);
    // Every heading word was printed whole.
    QVERIFY2(headings.isEmpty(), qPrintable(headings.join(u' ')));
}

// The page set-up chosen in w_printf is the page set-up of the next run: it lives in the user's
// settings (here a file of the test's own, copied as a second run would find it).
void tst_porpt::pageSetupRemembered() {
    KAVEL_SQLITE_ONLY();
    const QByteArray ownPath = qgetenv("KAVELRPT_USER_SETTINGS");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("KAVELRPT_USER_SETTINGS", dir.filePath(QStringLiteral("first.ini")).toLocal8Bit());
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder3Type, demo::kOrder3No));
    QVERIFY(w);
    QTest::mouseClick(w->cb_8, Qt::LeftButton);
    QPointer<w_printf> setup =
        qobject_cast<w_printf*>(host::WindowRegistry::instance().find(windows::w_printf));
    QVERIFY(setup);
    setup->ddlb_paper->setCurrentIndex(setup->ddlb_paper->findText(QPageSize::name(QPageSize::A5)));
    setup->rb_landscape->setChecked(true);
    setup->em_left->setValue(15);
    setup->em_bottom->setValue(12.5);
    QTest::mouseClick(setup->cb_1, Qt::LeftButton);
    QTRY_VERIFY(!setup);
    QCOMPARE(w->dw_1->paginator().paperSize().toSize(), QSize(595, 420));  // A5 landscape

    // The next run: the settings as this one left them, the program's page back at its default
    // until it reads them.
    QVERIFY(QFile::copy(host::userSettingsPath(), dir.filePath(QStringLiteral("second.ini"))));
    host::pageSetup().resetToDefault();
    QVERIFY(!host::pageSetup().chosen());
    qputenv("KAVELRPT_USER_SETTINGS", dir.filePath(QStringLiteral("second.ini")).toLocal8Bit());
    host::pageSetup().restore();
    QVERIFY(host::pageSetup().chosen());
    QCOMPARE(w->dw_1->paginator().paperSize().toSize(), QSize(595, 420));
    QTest::mouseClick(w->cb_8, Qt::LeftButton);
    setup = qobject_cast<w_printf*>(host::WindowRegistry::instance().find(windows::w_printf));
    QVERIFY(setup);
    QCOMPARE(setup->ddlb_paper->currentText(), QPageSize::name(QPageSize::A5));
    QVERIFY(setup->rb_landscape->isChecked());
    QCOMPARE(setup->em_left->value(), 15.0);
    QCOMPARE(setup->em_top->value(), 10.0);
    QCOMPARE(setup->em_bottom->value(), 12.5);
    setup->close();

    // The first run's file forgot the choice when it was reset; its next run has the default page.
    qputenv("KAVELRPT_USER_SETTINGS", dir.filePath(QStringLiteral("first.ini")).toLocal8Bit());
    host::pageSetup().restore();
    QVERIFY(!host::pageSetup().chosen());
    QCOMPARE(host::pageSetup().layout().pageSize().id(), QPageSize::A4);
    qputenv("KAVELRPT_USER_SETTINGS", ownPath);
}

void tst_porpt::keysWhereverTheFocusIs_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expect");
    struct Key {
        const char* name;
        int key, modifiers;
        const char* expect;
    };
    // From page 2 of 3 at 150 %.
    const Key keys[] = {
        {"PageDown", Qt::Key_PageDown, 0, "page 3"},
        {"PageUp", Qt::Key_PageUp, 0, "page 1"},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, "page 3"},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, "page 1"},
        {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, "zoom 100"},
        {"Ctrl+plus", Qt::Key_Plus, Qt::ControlModifier, "zoom 175"},
        {"Ctrl+equal", Qt::Key_Equal, Qt::ControlModifier, "zoom 175"},
        {"Ctrl+minus", Qt::Key_Minus, Qt::ControlModifier, "zoom 125"},
        {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, "print"},
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, "save as PDF"},
        {"Esc", Qt::Key_Escape, 0, "closed"},
    };
    // The page, the button just pressed, the last button of the row.
    for (const char* focus : {"page", "cb_5", "cb_1"}) {
        for (const Key& k : keys)
            QTest::addRow("%s, focus on %s", k.name, focus)
                << QString::fromLatin1(focus) << k.key << k.modifiers << QString::fromLatin1(k.expect);
    }
}

// The preview's keys are the window's: they act wherever the focus is in the report window, from
// the moment it opens, as real key presses delivered to whatever has the focus.
void tst_porpt::keysWhereverTheFocusIs() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, focus);
    QFETCH(int, keyCode);
    QFETCH(int, modifiers);
    QFETCH(QString, expect);
    QPointer<w_porpt> w =
        open(QStringLiteral("sqlite"), key(demo::kExtraOrderType, demo::kExtraOrderNo), kThreePageItems);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    host::ReportView* dw = w->dw_1;
    // The page has the focus as the report opens.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dw->preview()));
    QCOMPARE(dw->pageCount(), 3);
    if (focus == QLatin1String("cb_5")) {
        QTest::mouseClick(w->cb_5, Qt::LeftButton);  // NextPage: to page 2, the button keeps the focus
        w->cb_5->setFocus();
    } else {
        dw->scrollToRow(dw->paginator().firstRow(2));
        if (focus == QLatin1String("cb_1"))
            w->cb_1->setFocus();
    }
    QTRY_COMPARE(QApplication::focusWidget()->objectName(),
                 focus == QLatin1String("page") ? QStringLiteral("preview") : focus);
    QCOMPARE(dw->currentPage(), 2);
    dw->preview()->setZoom(150);
    // Printing is asked for, not done: no printer is needed to see the key work.
    QSignalSpy printAsked(dw->preview(), &host::ReportPreview::printRequested);
    QObject::disconnect(dw->preview(), &host::ReportPreview::printRequested, dw, nullptr);

    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(keyCode),
                    static_cast<Qt::KeyboardModifiers>(modifiers));

    if (expect == QLatin1String("closed")) {
        QTRY_VERIFY(!w || !w->isVisible());
        return;
    }
    QVERIFY(w->isVisible());
    const QStringList what = expect.split(QLatin1Char(' '));
    if (what.first() == QLatin1String("page")) {
        QCOMPARE(dw->currentPage(), what.last().toInt());
        QCOMPARE(dw->preview()->page(), what.last().toInt());
        QCOMPARE(dw->pageStatus()->text(), QStringLiteral("Page %1 of 3").arg(what.last()));
    } else {
        QCOMPARE(dw->currentPage(), 2);
    }
    if (what.first() == QLatin1String("zoom"))
        QCOMPARE(dw->preview()->zoom(), what.last().toInt());
    else
        QCOMPARE(dw->preview()->zoom(), 150);
    QCOMPARE(printAsked.size(), expect == QLatin1String("print") ? 1 : 0);
    QCOMPARE(rec_->saveRequests.size(), expect == QLatin1String("save as PDF") ? 1 : 0);
    if (expect == QLatin1String("save as PDF"))
        QCOMPARE(rec_->saveRequests.first().title, QStringLiteral("Save as PDF"));
    QVERIFY(rec_->messages.isEmpty());
}

// An order without items opens as an empty page whose status line says "No Records"; an order with
// items shows its page instead.
void tst_porpt::emptyOrderSaysNoRecords() {
    QFETCH_GLOBAL(QString, backend);
    w_porpt* w = openHeaderOnly(backend, key(demo::kOrder3Type, demo::kNoOrderNo));
    QVERIFY(w);
    QCOMPARE(w->dw_1->rowCount(), 0L);
    QVERIFY(w->dw_1->pageStatus()->isVisible());
    QCOMPARE(w->dw_1->pageStatus()->text(), QStringLiteral("No Records"));
    QVERIFY(rec_->messages.isEmpty());
    cleanup();
    w = open(backend, key(demo::kOrder3Type, demo::kOrder3No));
    QVERIFY(w);
    QCOMPARE(w->dw_1->pageStatus()->text(), QStringLiteral("Page 1 of 1"));
}

// A report whose rows cannot be read says so when it opens, the server's words under details, and
// makes no workbook from the empty report (nor says "no records").
void tst_porpt::failedRetrieveIsTold() {
    QFETCH_GLOBAL(QString, backend);
    db_ = TestDb::create(backend);
    db_->install();
    rec_ = std::make_unique<RecordingDialogs>();
    QVERIFY(db_->connect(host::sqlca()));
    QVERIFY(db_->exec(QStringLiteral("ALTER TABLE ja_d_poitem RENAME TO kt_poitem")));
    auto* w = qobject_cast<w_porpt*>(host::WindowRegistry::instance().open(
        windows::w_porpt, QVariant::fromValue(key(demo::kOrder3Type, demo::kOrder3No))));
    QVERIFY(w);
    QCOMPARE(rec_->texts(), QStringList{QStringLiteral("The report could not be read from the database.")});
    QCOMPARE(rec_->messages.front().icon, host::Icon::StopSign);
    QVERIFY2(rec_->messages.front().details.contains(QStringLiteral("ja_d_poitem"), Qt::CaseInsensitive),
             qPrintable(rec_->messages.front().details));
    QCOMPARE(w->dw_1->rowCount(), 0L);
    rec_->clear();
    QTest::mouseClick(w->cb_2, Qt::LeftButton);
    QCOMPARE(rec_->texts(), QStringList{QStringLiteral("The report could not be read from the database.")});
    QVERIFY(rec_->saveRequests.isEmpty());
}

void tst_porpt::orderNotFoundIsSaid_data() {
    QTest::addColumn<QString>("yrsr");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("no");
    QTest::newRow("mistyped number") << txt(demo::kYrSr) << txt(demo::kOrder3Type) << txt(demo::kNoOrderNo);
    QTest::newRow("number of another type")
        << txt(demo::kYrSr) << QStringLiteral("B") << txt(demo::kOrder3No);
    QTest::newRow("blank after the number")
        << txt(demo::kYrSr) << txt(demo::kOrder3Type) << txt(demo::kOrder3No) + QLatin1Char(' ');
}

// A key that names no order says "Order not found" with the keys as typed, and no empty form stays.
void tst_porpt::orderNotFoundIsSaid() {
    QFETCH_GLOBAL(QString, backend);
    QFETCH(QString, yrsr);
    QFETCH(QString, type);
    QFETCH(QString, no);
    db_ = TestDb::create(backend);
    db_->install();
    rec_ = std::make_unique<RecordingDialogs>();
    QVERIFY(db_->connect(host::sqlca()));
    const po_struct k{yrsr, type, no, QString(), QString()};
    const QPointer<host::Window> w =
        host::WindowRegistry::instance().open(windows::w_porpt, QVariant::fromValue(k));
    QCOMPARE(rec_->texts(), QStringList{QStringLiteral("Order not found: %1 / %2 / %3").arg(yrsr, type, no)});
    QCOMPARE(rec_->messages.front().icon, host::Icon::Exclamation);
    QTRY_VERIFY(!w || !w->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!host::WindowRegistry::instance().find(windows::w_porpt));
}

// After Save Excel the message names the file written (the desktop offers to open it or its
// folder); the first proposal is in the user's documents folder, the next in the folder used last.
void tst_porpt::saveExcelNamesTheFile() {
    KAVEL_SQLITE_ONLY();
    host::openUserSettings()->remove(QStringLiteral("folders"));
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder3Type, demo::kOrder3No));
    QVERIFY(w);
    const QString name = QStringLiteral("PO %1 %2 %3.xlsx")
                             .arg(QLatin1String(demo::kYrSr), QLatin1String(demo::kOrder3Type),
                                  QLatin1String(demo::kOrder3No));
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(documents).isDir())
        documents = QDir::homePath();
    const QString chosen = QDir(db_->tempPath()).filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));
    const QString file = QDir(chosen).filePath(QStringLiteral("form.xlsx"));
    rec_->saveReplies.enqueue({1, file});
    w->cb_2->setFocus();
    testsupport::keyboard(w, Qt::Key_Return);
    QCOMPARE(rec_->saveRequests.size(), 1);
    QCOMPARE(rec_->saveRequests.front().proposed, QDir(documents).filePath(name));
    QVERIFY(QFile::exists(file));
    // (A second message may list items whose picture the fixture lacks.)
    QCOMPARE(rec_->texts().front(), QStringLiteral("Po report already transfered to Excel file"));
    QCOMPARE(rec_->messages.front().file, file);

    // Alt+S is Save Excel too; the dialog opens where the last file went.
    testsupport::keyboard(w, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(rec_->saveRequests.size(), 2);
    QCOMPARE(rec_->saveRequests.at(1).proposed, QDir(chosen).filePath(name));
}

// Ctrl+F finds text on the pages (the next page holding it is shown, the text marked); Esc puts the
// find box away, not the window. Text swept over with the mouse is copied by Ctrl+C, a line per
// printed line.
void tst_porpt::findAndCopyInThePreview() {
    KAVEL_SQLITE_ONLY();
    w_porpt* w = open(QStringLiteral("sqlite"), key(demo::kOrder20Type, demo::kOrder20No));
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    host::ReportPreview* preview = w->dw_1->preview();
    QVERIFY(w->dw_1->pageCount() >= 2);
    // A text of page 2 that page 1 does not hold.
    QStringList first;
    for (const host::PageText& run : preview->pageText(1))
        first << run.text;
    QString wanted;
    for (const host::PageText& run : preview->pageText(2)) {
        if (run.text.size() >= 4 && !first.join(u'\n').contains(run.text, Qt::CaseInsensitive)) {
            wanted = run.text;
            break;
        }
    }
    QVERIFY2(!wanted.isEmpty(), "page 2 holds no text of its own");
    const QString top = preview->pageText(1).front().text;  // the first text painted: the title

    keyboard(w, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* box = w->dw_1->findBox();
    QVERIFY(box->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
    testsupport::keyboardText(w, wanted.toLower());
    keyboard(w, Qt::Key_Return);
    QCOMPARE(w->dw_1->currentPage(), 2);
    QVERIFY(!preview->found().isEmpty());
    QCOMPARE(w->dw_1->pageStatus()->text(), QStringLiteral("Page 2 of %1").arg(w->dw_1->pageCount()));

    box->clear();
    testsupport::keyboardText(w, QStringLiteral("no such text"));
    keyboard(w, Qt::Key_Return);
    QCOMPARE(w->dw_1->printStatus()->text(), QStringLiteral("\"no such text\" not found"));
    QCOMPARE(w->dw_1->currentPage(), 2);

    const QPointer<w_porpt> alive(w);
    keyboard(w, Qt::Key_Escape);
    QVERIFY(alive && w->isVisible());
    QVERIFY(!box->isVisible());

    // Sweep the top half of the first page and copy it.
    w->dw_1->scrollToRow(0);
    QCOMPARE(w->dw_1->currentPage(), 1);
    QWidget* canvas = preview->canvas();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseMove(canvas, QPoint(canvas->width() - 2, canvas->height() / 2));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(canvas->width() - 2, canvas->height() / 2));
    QApplication::clipboard()->clear();
    preview->setFocus();
    keyboard(w, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QVERIFY2(copied.contains(top), qPrintable(copied));
    QVERIFY2(copied.contains(u'\n') && copied.contains(u'\t'), qPrintable(copied));
    QVERIFY(!copied.contains(wanted));
}

QTEST_MAIN(tst_porpt)
#include "tst_porpt.moc"
