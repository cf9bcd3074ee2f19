#include "porpt/w_porpt.h"

#include <QAction>
#include <QPushButton>

#include "host/core/dialogs.h"
#include "host/core/failuremessage.h"
#include "host/core/sqlca.h"
#include "host/ui/preview.h"
#include "host/ui/registry.h"
#include "host/ui/reportview.h"
#include "porpt/poform.h"
#include "reports/names.h"

namespace {
const QString kTitle = QStringLiteral("PO Report");
const QString kFirstPage = QStringLiteral("First Page");
const QString kPriorPage = QStringLiteral("PriorPage");
const QString kNextPage = QStringLiteral("NextPage");
const QString kLastPage = QStringLiteral("Last Page");
const QString kPrinterSetup = QStringLiteral("PrinterSetup");
const QString kPageSetup = QStringLiteral("PageSetup");
const QString kPrint = QStringLiteral("Print");
const QString kSaveExcel = QStringLiteral("Save Excel");
const QString kClose = QStringLiteral("Close");
const QString kReportTitle = QStringLiteral("none");
const QString kClicked = QStringLiteral("clicked");
// %1 year series, %2 PO type, %3 PO number, as typed.
const QString kOrderNotFound = QStringLiteral("Order not found: %1 / %2 / %3");
const QString kOrderNotRead = QStringLiteral("The order could not be looked up in the database.");
const QString kCountOrder =
    QStringLiteral("select count(*) from ja_m_pohdr where yr_sr =' ' and po_type =' ' and po_no =' ' ");

// Window and report control sizes, and the report control's margins inside the window (units).
constexpr int kWidth = 3319;
constexpr int kHeight = 2232;
constexpr int kReportX = 0;
constexpr int kReportY = 116;
constexpr int kReportRightGap = 30;
constexpr int kReportBottomGap = 100;
}  // namespace

w_porpt::w_porpt() : host::Window(windows::w_porpt) {
    setWindowTitle(kTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    resizeInUnits(kWidth, kHeight);
    centreOnScreen();  // where it returns to from maximised

    // Buttons in the order they were placed.
    const auto button = [this](const char* name, const QString& text, int x, int pointSize) {
        QPushButton* b = control<QPushButton>(name, x, 0, 357, 112, pointSize);
        b->setText(text);
        b->setDefault(true);
        return b;
    };
    cb_3 = button("cb_3", kFirstPage, 0, 10);
    cb_4 = button("cb_4", kPriorPage, 352, 10);
    cb_5 = button("cb_5", kNextPage, 704, 10);
    cb_6 = button("cb_6", kLastPage, 1056, 10);
    cb_7 = button("cb_7", kPrinterSetup, 1408, 9);
    cb_8 = button("cb_8", kPageSetup, 1760, 9);
    cb_9 = button("cb_9", kPrint, 2112, 10);
    cb_2 = button("cb_2", kSaveExcel, 2464, 10);
    cb_1 = button("cb_1", kClose, 2816, 10);
    dw_1 = control<host::ReportView>("dw_1", kReportX, kReportY, 3259, 1972);
    dw_1->setWindowTitle(kReportTitle);
    dw_1->setDataObject(reports::d_w_po_rpt3);

    // Tab values 10 to 90 in steps of 10: cb_3 first, cb_1 last; the report takes no tab stop.
    QWidget* const order[] = {cb_3, cb_4, cb_5, cb_6, cb_7, cb_8, cb_9, cb_2, cb_1};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    dw_1->setTabStop(false);

    on(cb_1, &QPushButton::clicked, kClicked, [this] { close(); });
    // Esc closes the report wherever the focus is, as Close does; the preview's own keys are actions
    // of the report control, so they too work whatever has the focus.
    auto* closeKey = new QAction(kClose, this);
    closeKey->setObjectName(QStringLiteral("closeKey"));
    closeKey->setShortcut(QKeySequence(Qt::Key_Escape));
    closeKey->setShortcutContext(Qt::WindowShortcut);
    addAction(closeKey);
    connect(closeKey, &QAction::triggered, cb_1, &QPushButton::click);
    on(cb_9, &QPushButton::clicked, kClicked, [this] { dw_1->print(); });
    on(cb_8, &QPushButton::clicked, kClicked,
       [] { host::WindowRegistry::instance().open(windows::w_printf); });
    on(cb_7, &QPushButton::clicked, kClicked, [this] {
        host::dialogs().printSetup();
        dw_1->setPreview(true);
    });
    on(cb_6, &QPushButton::clicked, kClicked, [this] {
        const long ll_row = dw_1->rowCount();
        dw_1->scrollToRow(ll_row);
    });
    on(cb_5, &QPushButton::clicked, kClicked, [this] { dw_1->scrollNextPage(); });
    on(cb_4, &QPushButton::clicked, kClicked, [this] { dw_1->scrollPriorPage(); });
    on(cb_3, &QPushButton::clicked, kClicked, [this] { dw_1->scrollToRow(0); });
    on(cb_2, &QPushButton::clicked, kClicked, [this] { saveExcel(); });
}

void w_porpt::opened(const QVariant& parm) {
    rptfilter = parm.value<po_struct>();
    setWindowState(windowState() | Qt::WindowMaximized);
    sizeReport();
    dw_1->setDocumentName(poform::formName(rptfilter.yrsr, rptfilter.potype, rptfilter.pono));
    dw_1->setTransObject(&host::sqlca());
    {
        const host::Transaction::Doing reading(host::sqlca(), QStringLiteral("Reading the order…"));
        dw_1->retrieve({rptfilter.yrsr, rptfilter.potype, rptfilter.pono});
    }
    dw_1->setPreview(true);
    // The page has the focus from the start, so the arrow keys and the wheel scroll it at once.
    dw_1->preview()->setFocus();
    // A key that names no order is said as such, with the keys as typed, rather than shown as an
    // empty form; the window goes, and the main window keeps the keys for correcting.
    if (!dw_1->store().readFailed() && dw_1->rowCount() == 0 && !orderExists()) {
        host::dialogs().failureBox(QString(),
                                   kOrderNotFound.arg(rptfilter.yrsr, rptfilter.potype, rptfilter.pono),
                                   host::Icon::Exclamation);
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

// Whether the order's header is there: an order without items is a form with "No Records".
bool w_porpt::orderExists() {
    host::Transaction& sqlca = host::sqlca();
    QVariantList into;
    if (sqlca.selectInto(kCountOrder, {rptfilter.yrsr, rptfilter.potype, rptfilter.pono}, into) < 0 ||
        sqlca.SQLCode != 0) {
        host::showFailure(kOrderNotRead, host::lastFailure(sqlca));
        return true;  // told; the empty form stays
    }
    return !into.isEmpty() && host::toNumber(into.front()) > 0;
}

void w_porpt::resized() {
    sizeReport();
}

// The report fills the window but for 30 units on the right and 100 below (window units).
void w_porpt::sizeReport() {
    if (!dw_1)
        return;
    const int top = host::pixelsToUnitsY(dw_1->y());
    host::placeInUnits(dw_1, host::pixelsToUnitsX(dw_1->x()), top, unitsWidth() - kReportRightGap,
                       unitsHeight() - top - kReportBottomGap);
}

// "Save Excel": the production order form of the rows shown. Rows that could not be read make no
// form (nor a "no records" one).
void w_porpt::saveExcel() {
    if (dw_1->store().readFailed()) {
        host::showFailure(host::kReportNotRead, host::Result::failure(dw_1->store().lastRead().error()));
        return;
    }
    poform::Options options;
    options.proposedName = poform::formName(rptfilter.yrsr, rptfilter.potype, rptfilter.pono);
    poform::run(dw_1->store(), rptfilter.attn, QString(), options);
}
