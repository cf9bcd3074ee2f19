#include "host/ui/reportview.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QSortFilterProxyModel>
#include <QStackedLayout>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "host/core/dialogs.h"
#include "host/core/failuremessage.h"
#include "host/core/usersettings.h"
#include "host/ui/aside.h"
#include "host/ui/guard.h"
#include "host/ui/pagesetup.h"
#include "host/ui/preview.h"
#include "host/ui/printing.h"
#include "host/ui/qtdialogs.h"
#include "host/ui/units.h"

namespace host {

namespace {
const QString kPrintTitle = QStringLiteral("Print");
const QString kNoPrinter =
    QStringLiteral("No printer is installed. The report can still be saved as a PDF file (Ctrl+S).");
const QString kNoService =
    QStringLiteral("The report could not be printed: the print service is not running.");
const QString kPrintFailed = QStringLiteral("The report could not be printed on %1: %2.");
const QString kPagesNotMade = QStringLiteral("its pages could not be prepared");
const QString kJobRefused = QStringLiteral("the print system refused the job (%1)");
const QString kPaperTooNarrow =
    QStringLiteral("the paper is %1 mm wide, too narrow for the report; it needs paper at least %2 mm wide");
constexpr double kPointsPerMm = 72 / 25.4;
const QString kNoPagesInRange = QStringLiteral(
    "Nothing was printed on %1: the report has no page in the range "
    "chosen in PrinterSetup (it has %2).");
const QString kSentPage = QStringLiteral("Sent %1 page to %2");
const QString kSentPages = QStringLiteral("Sent %1 pages to %2");
const QString kSentCopies = QStringLiteral(", %1 copies");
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
const QString kPdfButton = QStringLiteral("PDF");
const QString kFind = QStringLiteral("Find");
const QString kFindPlaceholder = QStringLiteral("Find in the report");
const QString kNotFound = QStringLiteral("\"%1\" not found");
const QString kPdfButtonTip = QStringLiteral("Save as PDF (Ctrl+S)");
const QString kFitPage = QStringLiteral("Fit Page");
const QString kActualSize = QStringLiteral("Actual Size");
const QString kActualSizeKey = QStringLiteral("Actual size (Ctrl+0)");
const QString kNoRecords = QStringLiteral("No Records");
const QString kCopy = QStringLiteral("Copy");
const QString kNextPage = QStringLiteral("Next Page");
const QString kPriorPage = QStringLiteral("Prior Page");
const QString kFirstPage = QStringLiteral("First Page");
const QString kLastPage = QStringLiteral("Last Page");
const QString kZoomIn = QStringLiteral("Zoom In");
const QString kZoomOut = QStringLiteral("Zoom Out");
// The preview's own zoom step, in percent.
constexpr int kZoomStep = 25;

// One cell of copied text: a value holding a tab, a line break or a quote is quoted, its quotes
// doubled, as spreadsheets write and read such cells.
QString clipboardCell(QString text) {
    if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('"')))
        return text;
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}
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
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole && role != SortRole))
        return QVariant();
    const ColumnType type = store_->definition().columns.at(index.column()).type;
    if (role == Qt::TextAlignmentRole)
        return type == ColumnType::Number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    const QVariant v = store_->rowData(index.row() + 1).values.at(index.column());
    if (v.isNull())
        return QVariant();
    if (role == SortRole) {
        if (type == ColumnType::Number)
            return v.toDouble();
        return type == ColumnType::DateTime ? QVariant(v.toDateTime()) : QVariant(v.toString());
    }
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
      sorted_(new QSortFilterProxyModel(this)),
      grid_(new QTableView) {
    // The grid shows the rows through a sorting view of them; unsorted it shows them as retrieved.
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(ReportModel::SortRole);
    sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
    grid_->setModel(sorted_);
    grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid_->setSortingEnabled(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be selected for copying (Shift and Ctrl with a click or the arrow keys); the
    // current row is still the one the cursor is on.
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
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
    // New rows, changed values or another page lay the pages out again.
    connect(store_, &DataStore::rowsReset, this, [this] {
        page_ = 1;
        measured_ = false;
        pagesOutdated();
    });
    connect(store_, &DataStore::rowsInserted, this, [this](long) {
        measured_ = false;
        pagesOutdated();
    });
    // A changed value may need a wider column.
    connect(store_, &DataStore::itemChanged, this, [this] {
        measured_ = false;
        pagesOutdated();
        preview_->canvas()->update();
    });
    connect(&pageSetup(), &PageSetup::changed, this, [this] { pagesOutdated(); });
    // The current row follows the user's clicks and the report's own changes.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                if (cur.isValid())
                    store_->setRow(rowOfLine(cur.row()));
            });
    connect(store_, &DataStore::currentRowChanged, this, [this](long row) {
        const int line = lineOfRow(row);
        if (line >= 0 && grid_->currentIndex().row() != line)
            grid_->selectRow(line);
    });
    makeGridActions();
    makePreviewActions();
}

ReportView::~ReportView() = default;

int ReportView::setRow(long row) {
    return store_->setRow(row);
}

// ---------------------------------------------------------------------------------------------
// The grid: sorting and copying

void ReportView::sortByColumn(int column, Qt::SortOrder order) {
    grid_->sortByColumn(column, order);
}

long ReportView::rowOfLine(int line) const {
    const QModelIndex source = sorted_->mapToSource(sorted_->index(line, 0));
    return source.isValid() ? source.row() + 1 : 0;
}

int ReportView::lineOfRow(long row) const {
    if (row < 1 || row > store_->rowCount())
        return -1;
    return sorted_->mapFromSource(model_->index(static_cast<int>(row - 1), 0)).row();
}

void ReportView::makeGridActions() {
    copyAction_ = new QAction(kCopy, this);
    copyAction_->setObjectName(QStringLiteral("copy"));
    copyAction_->setShortcut(QKeySequence::Copy);
    // Only while the grid has the focus: Ctrl+C in an edit box of the window copies its text.
    copyAction_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyAction_, &QAction::triggered, this, [this] { copySelectedRows(); });
    grid_->addAction(copyAction_);
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

QString ReportView::selectedRowsText() const {
    QList<int> lines;
    for (const QModelIndex& i : grid_->selectionModel()->selectedRows())
        lines << i.row();
    if (lines.isEmpty() && grid_->currentIndex().isValid())
        lines << grid_->currentIndex().row();
    if (lines.isEmpty())
        return QString();
    std::sort(lines.begin(), lines.end());
    // Columns as the grid shows them, left to right.
    const QHeaderView* header = grid_->horizontalHeader();
    QList<int> columns;
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (!header->isSectionHidden(c))
            columns << c;
    }
    QString text;
    const auto line = [&text, &columns](const std::function<QString(int)>& cell) {
        QStringList cells;
        for (int c : columns)
            cells << clipboardCell(cell(c));
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    };
    line([this](int c) { return sorted_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); });
    for (int l : lines)
        line([this, l](int c) { return sorted_->index(l, c).data(Qt::DisplayRole).toString(); });
    return text;
}

void ReportView::copySelectedRows() {
    const QString text = selectedRowsText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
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
    measured_ = false;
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
        if (!measured_) {
            paginator_.measure(*store_);
            measured_ = true;
        }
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
    line->addSpacing(24);
    printStatus_ = new QLabel;
    printStatus_->setObjectName(QStringLiteral("printStatus"));
    line->addWidget(printStatus_);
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
    // Find (Ctrl+F): a box in the status line; Enter finds the next place, Esc puts it away.
    findBox_ = new QLineEdit;
    findBox_->setObjectName(QStringLiteral("findBox"));
    findBox_->setPlaceholderText(kFindPlaceholder);
    findBox_->setClearButtonEnabled(true);
    findBox_->installEventFilter(this);
    findBox_->setFocusPolicy(Qt::ClickFocus);  // reached by Ctrl+F, not in the window's tab chain
    findBox_->hide();
    line->addWidget(findBox_);
    connect(findBox_, &QLineEdit::returnPressed, this, [this] {
        const bool hit = preview_->find(findBox_->text());
        printStatus_->setText(hit ? QString() : kNotFound.arg(findBox_->text()));
        if (hit) {
            page_ = preview_->page();  // the page found is the page shown, for paging on from it
            updateStatus();
        }
    });
    // Saving as a PDF file in sight, not only behind Ctrl+S and the context menu.
    auto* pdf = new QToolButton;
    pdf->setObjectName(QStringLiteral("savePdf"));
    pdf->setText(kPdfButton);
    pdf->setToolTip(kPdfButtonTip);
    pdf->setFocusPolicy(Qt::NoFocus);
    line->addSpacing(12);
    line->addWidget(pdf);
    connect(pdf, &QToolButton::clicked, this, [this] { emit preview_->saveAsPdfRequested(); });
    connect(preview_, &ReportPreview::zoomChanged, this, [this] { updateStatus(); });
    updateStatus();
    return statusLine_;
}

bool ReportView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == findBox_ &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            findBox_->hide();
            printStatus_->clear();
            preview_->setFocus();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ReportView::updateStatus() {
    // An order without rows says so rather than showing an empty page without a word.
    pageStatus_->setText(store_->rowCount() == 0 ? kNoRecords : kPageOf.arg(currentPage()).arg(pageCount()));
    zoomStatus_->setText(kZoomPercent.arg(preview_->zoom()));
    const ReportPreview::ZoomMode mode = preview_->zoomMode();
    const QList<QAbstractButton*> buttons = zoomButtons_->buttons();
    buttons.at(0)->setChecked(mode == ReportPreview::ZoomMode::FitWidth);
    buttons.at(1)->setChecked(mode == ReportPreview::ZoomMode::FitPage);
    buttons.at(2)->setChecked(mode == ReportPreview::ZoomMode::Percent && preview_->zoom() == 100);
}

void ReportView::setPreview(bool on) {
    previewOn_ = on;
    for (QAction* a : std::as_const(previewActions_))
        a->setEnabled(on);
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
    grid_->scrollTo(sorted_->index(lineOfRow(row), 0));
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
        const int visible = std::max(1, grid_->viewport()->height() / height);
        // By the lines as the grid shows them, sorted or not.
        const int line = std::clamp(std::max(0, lineOfRow(store_->getRow())) + delta * visible, 0,
                                    static_cast<int>(rows) - 1);
        scrollToRow(rowOfLine(line));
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

void ReportView::makePreviewActions() {
    const auto add = [this](const char* name, const QString& text, const QList<QKeySequence>& keys,
                            const std::function<void()>& run) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setEnabled(previewOn_);
        connect(a, &QAction::triggered, this, run);
        addAction(a);
        previewActions_ << a;
    };
    add("nextPage", kNextPage, {Qt::Key_PageDown}, [this] { stepPage(1); });
    add("priorPage", kPriorPage, {Qt::Key_PageUp}, [this] { stepPage(-1); });
    add("firstPage", kFirstPage, {Qt::CTRL | Qt::Key_Home}, [this] { scrollToRow(0); });
    add("lastPage", kLastPage, {Qt::CTRL | Qt::Key_End}, [this] { scrollToRow(store_->rowCount()); });
    // Printing and saving run as the preview's own keys ask for them.
    add("print", kPrintTitle, {Qt::CTRL | Qt::Key_P}, [this] { emit preview_->printRequested(); });
    add("saveAsPdf", kSavePdfTitle, {Qt::CTRL | Qt::Key_S}, [this] { emit preview_->saveAsPdfRequested(); });
    add("actualSize", kActualSize, {Qt::CTRL | Qt::Key_0}, [this] { preview_->actualSize(); });
    add("find", kFind, {QKeySequence::Find}, [this] {
        findBox_->show();
        findBox_->setFocus();
        findBox_->selectAll();
    });
    add("zoomIn", kZoomIn, {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        [this] { preview_->setZoom(preview_->zoom() + kZoomStep); });
    add("zoomOut", kZoomOut, {Qt::CTRL | Qt::Key_Minus},
        [this] { preview_->setZoom(preview_->zoom() - kZoomStep); });
}

void ReportView::setTabStop(bool on) {
    const Qt::FocusPolicy policy = on ? Qt::StrongFocus : Qt::ClickFocus;
    grid_->setFocusPolicy(policy);
    preview_->setFocusPolicy(policy);
}

QList<int> ReportView::pagesToPrint(const QPageRanges& chosen) const {
    QList<int> out;
    const int count = pageCount();
    for (int page = 1; page <= count; ++page) {
        if (chosen.isEmpty() || chosen.contains(page))
            out << page;
    }
    return out;
}

ReportView::PrintResult ReportView::paintPages(QPrinter& printer, const QString& what,
                                               const QList<int>& which) {
    const Paginator& pages = paginator();
    PageSetup::apply(pageSetup().layoutFor(pages.layout().orientation), printer);
    // The paginator places everything from the paper's corner, margins included. This printer is
    // the print's own, never the one the printer dialog edits, so the mode goes no further.
    printer.setFullPage(true);
    printer.setDocName(documentName());
    printer.setCreator(QCoreApplication::applicationName());
    QPainter painter;
    if (!painter.begin(&printer))
        return PrintResult::Failed;
    // Pictures are read page by page; a small cache serves the ones an order repeats.
    PictureCache pictures(32);
    const Paginator::PictureLoader load = [&pictures](const QString& path, const QSize& px) {
        return pictures.load(path, px);
    };
    // A long report shows how far it has got and can be cancelled between pages.
    const int count = static_cast<int>(which.size());
    const std::unique_ptr<Progress> progress =
        count >= kProgressPages ? dialogs().progress(what, kPagesOf.arg(count), count) : nullptr;
    for (int i = 0; i < count; ++i) {
        if (progress) {
            progress->setValue(i);
            if (progress->wasCanceled()) {
                printer.abort();
                painter.end();
                return PrintResult::Cancelled;
            }
        }
        if (i > 0 && !printer.newPage())
            return PrintResult::Failed;
        painter.save();
        Paginator::usePoints(painter);
        pages.paintPage(painter, which.at(i), *store_, load);
        painter.restore();
    }
    if (progress)
        progress->setValue(count);
    return painter.end() ? PrintResult::Done : PrintResult::Failed;
}

QList<int> ReportView::allPages() const {
    return pagesToPrint(QPageRanges());
}

int ReportView::print() {
    const QPrinter& chosen = sharedPrinter();
    const QString name = readyPrinter();
    if (name.isEmpty())
        return -1;
    const QList<int> pages = pagesToPrint(chosenPages(chosen));
    if (!printable(name, pages))
        return -1;
    PrintResult result;
    QString reason;
    int jobId = 0;
    {
        BusyPointer busy;
        result = printsystem::usesCups() ? printThroughCups(name, chosen, pages, reason, jobId)
                                         : printThroughQt(name, chosen, pages, reason);
    }
    if (result == PrintResult::Failed) {
        dialogs().failureBox(kPrintTitle, kPrintFailed.arg(name, reason), Icon::StopSign);
        return -1;
    }
    if (result == PrintResult::Cancelled)
        return -1;
    if (jobId > 0 && !jobOnItsWay(name, jobId))
        return -1;
    // Handed to the printer: said in the status line, not in a box. Copies and pages were for this print.
    const int copies = std::max(1, chosen.copyCount());
    QString sent = (pages.size() == 1 ? kSentPage : kSentPages).arg(pages.size()).arg(name);
    if (copies > 1)
        sent += kSentCopies.arg(copies);
    printStatus_->setText(sent);
    resetPerPrintChoices(sharedPrinter());
    return 1;
}

// The printer chosen in the printer dialog, else the print system's default; asked now, so a
// printer gone or refusing since is said before any work (and none returned).
// Every request to the print system is made aside: a print server across the network may be slow
// or silent, and the window stays painted meanwhile (no input: nothing else starts).
QString ReportView::readyPrinter() {
    using printsystem::PrinterState;
    PrinterState state;
    QString name = chosenPrinter();
    if (name.isEmpty())
        name = runAside([&state] { return printsystem::defaultPrinter(&state); });
    if (name.isEmpty()) {
        if (state.status == PrinterState::ServiceDown)
            dialogs().failureBox(kPrintTitle, kNoService, Icon::StopSign, state.reason);
        else
            dialogs().failureBox(kPrintTitle, kNoPrinter, Icon::Exclamation, state.reason);
        return QString();
    }
    state = runAside([&name] { return printsystem::check(name); });
    if (state.status != PrinterState::Ready) {
        dialogs().failureBox(kPrintTitle, printsystem::failureText(state, name), Icon::StopSign,
                             state.reason);
        return QString();
    }
    return name;
}

// Whether `pages` can be printed on `name`; said why not when they cannot.
bool ReportView::printable(const QString& name, const QList<int>& pages) {
    if (pages.isEmpty()) {
        dialogs().failureBox(kPrintTitle, kNoPagesInRange.arg(name, QString::number(pageCount())),
                             Icon::Exclamation);
        return false;
    }
    // A paper too narrow for the columns even at the smallest readable size is laid out on a larger
    // sheet and painted scaled down; beyond a point that is no longer readable on paper: refused,
    // with what would do.
    if (!paginator().readable()) {
        dialogs().failureBox(
            kPrintTitle,
            kPrintFailed.arg(name, kPaperTooNarrow.arg(qRound(paginator().paperSize().width() / kPointsPerMm))
                                       .arg(std::ceil(paginator().narrowestPaper() / kPointsPerMm))),
            Icon::Exclamation);
        return false;
    }
    return true;
}

// The pages as a PDF job, the way Qt's own CUPS printing sends them, but with the print system's
// answer kept: its job id in `jobId`.
ReportView::PrintResult ReportView::printThroughCups(const QString& name, const QPrinter& chosen,
                                                     const QList<int>& pages, QString& reason, int& jobId) {
    QTemporaryDir spool;
    const QString pdf = spool.filePath(QStringLiteral("report.pdf"));
    QPrinter out(QPrinter::HighResolution);
    out.setOutputFormat(QPrinter::PdfFormat);
    out.setOutputFileName(pdf);
    PrintResult result = spool.isValid() ? paintPages(out, kPrintTitle, pages) : PrintResult::Failed;
    if (result == PrintResult::Failed)
        reason = kPagesNotMade;
    if (result == PrintResult::Done) {
        printsystem::Job job{name, documentName(), chosen.copyCount(), chosen.collateCopies(),
                             chosenOptions(chosen)};
        // On the page set-up's paper, not the printer's usual one.
        job.options.append({"media", mediaName(pageSetup().layout().pageSize())});
        jobId = runAside([&] { return printsystem::submit(job, pdf, &reason); });
        if (jobId == 0) {
            result = PrintResult::Failed;
            reason = kJobRefused.arg(printsystem::clause(reason));
        }
    }
    return result;
}

// The pages through Qt's own printing, where there is no CUPS.
ReportView::PrintResult ReportView::printThroughQt(const QString& name, const QPrinter& chosen,
                                                   const QList<int>& pages, QString& reason) {
    QPrinter out(QPrinter::HighResolution);
    out.setPrinterName(name);
    out.setCopyCount(chosen.copyCount());
    out.setCollateCopies(chosen.collateCopies());
    out.setDuplex(chosen.duplex());
    out.setColorMode(chosen.colorMode());
    const PrintResult result = paintPages(out, kPrintTitle, pages);
    if (result == PrintResult::Failed)
        reason = kPagesNotMade;
    return result;
}

// Taken by the print system: what becomes of the job in the next seconds is told, so that a
// printer that fails or waits is not reported as printing.
bool ReportView::jobOnItsWay(const QString& name, int jobId) {
    printsystem::JobState job;
    {
        BusyPointer busy;
        job =
            runAside([&] { return printsystem::watchJob(name, jobId, printsystem::jobWatchMilliseconds()); });
    }
    if (job.status != printsystem::JobState::OnItsWay) {
        dialogs().failureBox(kPrintTitle, printsystem::jobFailureText(job, name), Icon::StopSign, job.reason);
        resetPerPrintChoices(sharedPrinter());
        return false;
    }
    return true;
}

int ReportView::printToPdf(const QString& path) {
    PrintResult result;
    {
        BusyPointer busy;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        result = paintPages(printer, kSavePdfTitle, allPages());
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
        dialogs().messageBox(kSavePdfTitle, kPdfFailed.arg(QDir::toNativeSeparators(fullname)),
                             Icon::Exclamation);
}

}  // namespace host
