#include "host/ui/reportview.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStackedLayout>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "host/core/dialogs.h"
#include "host/core/failuremessage.h"
#include "host/core/usersettings.h"
#include "host/ui/guard.h"
#include "host/ui/pagesetup.h"
#include "host/ui/preview.h"
#include "host/ui/qtdialogs.h"
#include "host/ui/units.h"

namespace host {

namespace {
const QString kPrintTitle = QStringLiteral("Print");
const QString kNoPrinter =
    QStringLiteral("No printer is installed. Install a printer, or save the report as a PDF file instead.");
const QString kPrintFailed = QStringLiteral("The report could not be printed on %1.");
const QString kSavePdfTitle = QStringLiteral("Save as PDF");
const QString kPdfFilter = QStringLiteral("PDF Files (*.pdf),*.pdf");
const QString kPdfFailed = QStringLiteral("The file %1 cannot be written.");
const QString kPdfSaved = QStringLiteral("The report was saved as %1.");
const QString kPdfFolderKey = QStringLiteral("pdf");
const QString kPagesOf = QStringLiteral("%1 pages of the report");
// From this many pages on, printing shows its progress and can be cancelled.
constexpr int kProgressPages = 20;
// Pixels between a grid heading's text and its section's edges.
constexpr int kHeadingMargin = 6;
const QString kPageOf = QStringLiteral("Page %1 of %2");
const QString kZoomPercent = QStringLiteral("%1 %");
const QString kFitWidth = QStringLiteral("Fit Width");
const QString kFitPage = QStringLiteral("Fit Page");
const QString kActualSize = QStringLiteral("Actual Size");
const QString kActualSizeKey = QStringLiteral("Actual size (Ctrl+0)");
}  // namespace

ReportModel::ReportModel(DataStore* store, QObject* parent) : QAbstractTableModel(parent), store_(store) {
    connect(store_, &DataStore::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(store_, &DataStore::rowsInserted, this, [this](long) {
        beginResetModel();
        endResetModel();
    });
    connect(store_, &DataStore::itemChanged, this, [this](long row, int col) {
        const QModelIndex i = index(static_cast<int>(row - 1), col);
        emit dataChanged(i, i);
    });
}

int ReportModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(store_->rowCount());
}

int ReportModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : store_->columnCount();
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
        return QVariant();
    const ColumnType type = store_->definition().columns.at(index.column()).type;
    if (role == Qt::TextAlignmentRole)
        return type == ColumnType::Number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    const QVariant v = store_->rowData(index.row() + 1).values.at(index.column());
    if (v.isNull())
        return QVariant();
    if (type == ColumnType::DateTime)
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy"));
    if (type == ColumnType::Number)
        return QString::number(v.toDouble(), 'g', 15);
    return v;
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    return store_->definition().columns.value(section).label;
}

ReportView::ReportView(QWidget* parent)
    : QWidget(parent),
      store_(new DataStore(this)),
      model_(new ReportModel(store_, this)),
      grid_(new QTableView) {
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Columns wider than the control scroll sideways rather than being cut off.
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A heading wider than its column goes onto a second line rather than being cut.
    grid_->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    // The grid forgets its column widths when its rows are replaced; the definition's come back.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { applyColumnWidths(); });
    // The grid page shows the rows beside the report's own elements (pictures); later pages show
    // other views of the same rows.
    auto* gridPage = new QWidget;
    auto* row = new QHBoxLayout(gridPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(grid_, 1);
    elementBar_ = new QWidget;
    new QVBoxLayout(elementBar_);
    elementBar_->layout()->setContentsMargins(0, 0, 0, 0);
    elementBar_->hide();
    row->addWidget(elementBar_);
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(gridPage);
    // The preview page: the rows as printed pages, and a status line under them.
    preview_ = new ReportPreview(&paginator_, store_);
    previewPage_ = new QWidget;
    auto* column = new QVBoxLayout(previewPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(preview_, 1);
    column->addWidget(makeStatusLine());
    pages_->addWidget(previewPage_);
    connect(preview_, &ReportPreview::pageStepRequested, this, [this](int delta) { stepPage(delta); });
    connect(preview_, &ReportPreview::pageJumpRequested, this,
            [this](bool last) { scrollToRow(last ? store_->rowCount() : 0); });
    connect(preview_, &ReportPreview::printRequested, this,
            [this] { runHandler(window(), objectName() + QStringLiteral(" print"), [this] { print(); }); });
    connect(preview_, &ReportPreview::saveAsPdfRequested, this, [this] {
        runHandler(window(), objectName() + QStringLiteral(" save as PDF"), [this] { saveAsPdf(); });
    });
    // New rows or another page lay the pages out again; a changed cell only repaints.
    connect(store_, &DataStore::rowsReset, this, [this] {
        page_ = 1;
        pagesOutdated();
    });
    connect(store_, &DataStore::rowsInserted, this, [this](long) { pagesOutdated(); });
    connect(store_, &DataStore::itemChanged, preview_->canvas(), qOverload<>(&QWidget::update));
    connect(&pageSetup(), &PageSetup::changed, this, [this] { pagesOutdated(); });
    // The current row follows the user's clicks and the report's own changes.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                if (cur.isValid())
                    store_->setRow(cur.row() + 1);
            });
    connect(store_, &DataStore::currentRowChanged, this, [this](long row) {
        if (row >= 1 && grid_->currentIndex().row() != row - 1)
            grid_->selectRow(static_cast<int>(row - 1));
    });
}

ReportView::~ReportView() = default;

int ReportView::setRow(long row) {
    return store_->setRow(row);
}

long ReportView::retrieve(const QVariantList& args) {
    const long rows = store_->retrieve(args);
    if (rows < 0)
        showFailure(kReportNotRead, store_->lastRead());
    return rows;
}

void ReportView::setDataObject(const QString& name) {
    store_->setDataObject(name);
    applyColumnWidths();
    paginator_.setLayout(store_->definition().layout);
    preview_->pictures().clear();
    pagesOutdated();
    qDeleteAll(elements_);
    elements_.clear();
    for (const ElementDef& e : store_->definition().elements) {
        if (e.type.compare(QLatin1String("picture"), Qt::CaseInsensitive) == 0) {
            auto* p = new PictureElement(e.name, elementBar_);
            p->setFixedSize(e.properties.value(QStringLiteral("width")).toInt(160),
                            e.properties.value(QStringLiteral("height")).toInt(120));
            elementBar_->layout()->addWidget(p);
            elements_ << p;
        }
    }
    elementBar_->setVisible(!elements_.isEmpty());
}

void ReportView::applyColumnWidths() {
    const QList<ColumnDef>& columns = store_->definition().columns;
    QHeaderView* header = grid_->horizontalHeader();
    const int defaultWidth = header->defaultSectionSize();
    const QFontMetrics metrics = header->fontMetrics();
    bool wraps = false;
    for (int c = 0; c < columns.size() && c < header->count(); ++c) {
        const int width = columns.at(c).width > 0 ? unitsToPixelsX(columns.at(c).width) : defaultWidth;
        header->resizeSection(c, width);
        wraps = wraps || metrics.horizontalAdvance(columns.at(c).label) + 2 * kHeadingMargin > width;
    }
    // Tall enough for two lines when a heading needs them.
    header->setMinimumHeight(wraps ? 2 * metrics.height() + 2 * kHeadingMargin : 0);
}

QObject* ReportView::element(const QString& name) const {
    for (QWidget* w : elements_) {
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    }
    return nullptr;
}

ReportObject ReportView::object(const QString& name) const {
    QObject* o = element(name);
    if (!o)
        throw RuntimeError(
            QStringLiteral("Report %1 has no element \"%2\"").arg(store_->definition().name, name));
    return ReportObject(o, name);
}

// ---------------------------------------------------------------------------------------------
// Preview, paging and printing

void ReportView::pagesOutdated() {
    pagesValid_ = false;
    if (previewOn_)
        showPage(page_);
}

const Paginator& ReportView::paginator() const {
    if (!pagesValid_) {
        paginator_.paginate(pageSetup().layoutFor(paginator_.layout().orientation), store_->rowCount());
        pagesValid_ = true;
    }
    return paginator_;
}

int ReportView::pageCount() const {
    return paginator().pageCount();
}

int ReportView::currentPage() const {
    return std::clamp(page_, 1, pageCount());
}

void ReportView::showPage(int page) {
    page_ = std::clamp(page, 1, pageCount());
    if (!previewOn_)
        return;
    preview_->pagesChanged();
    preview_->setPage(page_);
    updateStatus();
}

QWidget* ReportView::makeStatusLine() {
    statusLine_ = new QWidget;
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    auto* line = new QHBoxLayout(statusLine_);
    line->setContentsMargins(6, 2, 6, 2);
    pageStatus_ = new QLabel;
    pageStatus_->setObjectName(QStringLiteral("pageStatus"));
    line->addWidget(pageStatus_);
    line->addStretch(1);
    zoomStatus_ = new QLabel;
    zoomStatus_->setObjectName(QStringLiteral("zoomStatus"));
    line->addWidget(zoomStatus_);
    // The zoom's three fits; the one in use stays pressed (none after zooming in or out).
    zoomButtons_ = new QButtonGroup(statusLine_);
    zoomButtons_->setExclusive(false);
    const auto zoomButton = [&](const char* name, const QString& text, const QString& tip, auto apply) {
        auto* b = new QToolButton;
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(tip);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);  // the keys stay with the page
        line->addWidget(b);
        zoomButtons_->addButton(b);
        connect(b, &QToolButton::clicked, this, [this, apply] {
            apply();
            updateStatus();
        });
    };
    zoomButton("fitWidth", kFitWidth, QString(),
               [this] { preview_->setZoomMode(ReportPreview::ZoomMode::FitWidth); });
    zoomButton("fitPage", kFitPage, QString(),
               [this] { preview_->setZoomMode(ReportPreview::ZoomMode::FitPage); });
    zoomButton("actualSize", kActualSize, kActualSizeKey, [this] { preview_->actualSize(); });
    connect(preview_, &ReportPreview::zoomChanged, this, [this] { updateStatus(); });
    updateStatus();
    return statusLine_;
}

void ReportView::updateStatus() {
    pageStatus_->setText(kPageOf.arg(currentPage()).arg(pageCount()));
    zoomStatus_->setText(kZoomPercent.arg(preview_->zoom()));
    const ReportPreview::ZoomMode mode = preview_->zoomMode();
    const QList<QAbstractButton*> buttons = zoomButtons_->buttons();
    buttons.at(0)->setChecked(mode == ReportPreview::ZoomMode::FitWidth);
    buttons.at(1)->setChecked(mode == ReportPreview::ZoomMode::FitPage);
    buttons.at(2)->setChecked(mode == ReportPreview::ZoomMode::Percent && preview_->zoom() == 100);
}

void ReportView::setPreview(bool on) {
    previewOn_ = on;
    pages_->setCurrentWidget(on ? previewPage_ : pages_->widget(0));
    if (on)
        showPage(page_);
}

int ReportView::scrollToRow(long row) {
    const long rows = store_->rowCount();
    if (rows == 0) {
        showPage(1);
        return 1;
    }
    row = std::clamp(row, 1L, rows);
    store_->setRow(row);
    grid_->scrollTo(model_->index(static_cast<int>(row - 1), 0));
    showPage(paginator().pageOfRow(row));
    return 1;
}

long ReportView::stepPage(int delta) {
    const long rows = store_->rowCount();
    if (!previewOn_) {
        // The grid pages by the rows it shows at a time.
        if (rows == 0)
            return 0;
        const int height = std::max(1, grid_->verticalHeader()->defaultSectionSize());
        const long visible = std::max(1, grid_->viewport()->height() / height);
        scrollToRow(std::max(1L, store_->getRow()) + delta * visible);
        return store_->getRow();
    }
    const int target = std::clamp(currentPage() + delta, 1, pageCount());
    showPage(target);
    // The current row follows to the page's first row; a page of totals only keeps it.
    const long first = paginator().firstRow(target);
    if (first > 0)
        store_->setRow(first);
    return first > 0 ? first : store_->getRow();
}

long ReportView::scrollNextPage() {
    return stepPage(1);
}

long ReportView::scrollPriorPage() {
    return stepPage(-1);
}

void ReportView::setTabStop(bool on) {
    const Qt::FocusPolicy policy = on ? Qt::StrongFocus : Qt::ClickFocus;
    grid_->setFocusPolicy(policy);
    preview_->setFocusPolicy(policy);
}

ReportView::PrintResult ReportView::paintPages(QPrinter& printer, const QString& what) {
    const Paginator& pages = paginator();
    PageSetup::apply(pageSetup().layoutFor(pages.layout().orientation), printer);
    printer.setFullPage(true);  // the paginator places everything from the paper's corner
    printer.setDocName(store_->definition().name);
    QPainter painter;
    if (!painter.begin(&printer))
        return PrintResult::Failed;
    // Pictures are read page by page; a small cache serves the ones an order repeats.
    PictureCache pictures(32);
    const Paginator::PictureLoader load = [&pictures](const QString& path, const QSize& px) {
        return pictures.load(path, px);
    };
    // A long report shows how far it has got and can be cancelled between pages.
    const int count = pages.pageCount();
    const std::unique_ptr<Progress> progress =
        count >= kProgressPages ? dialogs().progress(what, kPagesOf.arg(count), count) : nullptr;
    for (int page = 1; page <= count; ++page) {
        if (progress) {
            progress->setValue(page - 1);
            if (progress->wasCanceled()) {
                printer.abort();
                painter.end();
                return PrintResult::Cancelled;
            }
        }
        if (page > 1 && !printer.newPage())
            return PrintResult::Failed;
        painter.save();
        Paginator::usePoints(painter);
        pages.paintPage(painter, page, *store_, load);
        painter.restore();
    }
    if (progress)
        progress->setValue(count);
    return painter.end() ? PrintResult::Done : PrintResult::Failed;
}

int ReportView::print() {
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        dialogs().messageBox(kPrintTitle, kNoPrinter, Icon::Exclamation);
        return -1;
    }
    QPrinter& printer = sharedPrinter();
    PrintResult result;
    {
        BusyPointer busy;
        printer.setOutputFormat(QPrinter::NativeFormat);
        // No printer chosen yet and none marked as the default: the first one installed.
        if (printer.printerName().isEmpty()) {
            const QPrinterInfo def = QPrinterInfo::defaultPrinter();
            printer.setPrinterName(def.isNull() ? QPrinterInfo::availablePrinterNames().value(0)
                                                : def.printerName());
        }
        result = paintPages(printer, kPrintTitle);
    }
    if (result == PrintResult::Failed)
        dialogs().messageBox(kPrintTitle, kPrintFailed.arg(printer.printerName()), Icon::Exclamation);
    return result == PrintResult::Done ? 1 : -1;
}

int ReportView::printToPdf(const QString& path) {
    PrintResult result;
    {
        BusyPointer busy;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        result = paintPages(printer, kSavePdfTitle);
    }
    if (result == PrintResult::Cancelled)
        QFile::remove(path);  // half a report is no use
    return result == PrintResult::Done ? 1 : result == PrintResult::Cancelled ? 0 : -1;
}

QString ReportView::documentName() const {
    return documentName_.isEmpty() ? store_->definition().name : documentName_;
}

void ReportView::saveAsPdf() {
    QString fullname = proposedSavePath(kPdfFolderKey, documentName() + QStringLiteral(".pdf"));
    QString filename;
    if (dialogs().getFileSaveName(kSavePdfTitle, fullname, filename, QStringLiteral("PDF"), kPdfFilter) != 1)
        return;
    rememberFolder(kPdfFolderKey, QFileInfo(fullname).absolutePath());
    const int written = printToPdf(fullname);
    if (written == 1)
        dialogs().messageBox(kSavePdfTitle, kPdfSaved.arg(QDir::toNativeSeparators(fullname)));
    else if (written == -1)
        dialogs().messageBox(kSavePdfTitle, kPdfFailed.arg(fullname), Icon::Exclamation);
}

}  // namespace host
