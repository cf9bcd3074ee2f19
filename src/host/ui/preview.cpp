/*
 * Shows the report preview: a scroll area whose canvas paints the current page on a grey desk
 * through the shared Paginator, at a zoom given as a percentage of the paper's real size. Pictures
 * are loaded through PictureCache, keyed by path and pixel size. Find and copy work on the text a
 * page paints: the page is painted again onto a TextDevice whose engine records each text run in
 * paper points, and the runs are kept per page in text_ until pagesChanged clears them. Mouse
 * drags on the canvas select a rectangle in paper points. Keys, the wheel and the context menu
 * change the zoom or emit paging and printing requests to the owner.
 */
#include "host/ui/preview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "host/core/datastore.h"
#include "host/ui/paginator.h"

namespace host {

// The key joins the path and the requested size, so one file shown at two sizes makes two entries.
// For example, "a.png" at 120 by 80 becomes "a.png|120x80".
QImage PictureCache::load(const QString& path, const QSize& pixels) {
    const QString key = path + QLatin1Char('|') + QString::number(pixels.width()) + QLatin1Char('x') +
                        QString::number(pixels.height());
    // A hit returns a copy of the stored image; the cache keeps ownership of the stored one.
    if (const QImage* hit = cache_.object(key))
        return *hit;
    // Counts every miss, including files that turn out to be missing or unreadable.
    ++loads_;
    QImageReader reader(path);
    // Applies the orientation stored in the file's metadata, so a rotated photo is shown upright.
    reader.setAutoTransform(true);
    QImage img;
    if (reader.canRead()) {
        // Decode at the size shown: a JPEG then decodes scaled, far quicker than in full.
        QSize size = reader.size();
        // Pictures are only ever shrunk. A 4000 by 3000 picture asked for at 200 by 200 decodes at
        // 200 by 150; a smaller picture, an unknown size or an empty request decodes at the file's
        // own size.
        if (size.isValid() && pixels.width() > 0 && pixels.height() > 0 &&
            (size.width() > pixels.width() || size.height() > pixels.height())) {
            size.scale(pixels, Qt::KeepAspectRatio);
            // Keeps at least one pixel on each side, so a very thin picture does not scale to
            // zero.
            reader.setScaledSize(size.expandedTo(QSize(1, 1)));
        }
        img = reader.read();
    }
    // The cost is counted in 64 KiB units and is at least 1. A 512 by 512 image at 4 bytes per
    // pixel (1 MiB) costs 16. A null image costs 1, so failures are remembered and not retried on
    // every paint.
    const qsizetype cost = img.isNull() ? 1 : std::max<qsizetype>(1, img.sizeInBytes() / (64 * 1024));
    // The cache owns the new copy. The caller gets its own handle on the same image.
    cache_.insert(key, new QImage(img), cost);
    return img;
}

// The widget inside the scroll area: the desk with the page on it.
class PageCanvas : public QWidget {
public:
    // paintCanvas fills the whole canvas, so Qt need not clear the background first.
    explicit PageCanvas(ReportPreview* preview) : QWidget(preview), preview_(preview) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        preview_->paintCanvas(p);
    }
    // A left press starts a selection, and a move with the left button held extends it. Nothing
    // ends the selection on release, so it stays until the next press.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            preview_->startSelection(e->pos());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton)
            preview_->extendSelection(e->pos());
    }

private:
    ReportPreview* preview_;
};

namespace {
// Where a page's text goes when it is painted: a paint device of the paper's size at 72 dots per
// inch whose engine keeps each piece of text with its place and draws nothing. Qt has no such text
// layer of its own; the paginator paints the preview, the printer and this alike.
class TextEngine : public QPaintEngine {
public:
    // Claims every feature, so QPainter hands text to drawTextItem instead of emulating it through
    // calls this engine ignores.
    TextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    // Whitespace is collapsed, and runs of only whitespace are dropped. The box runs from ascent
    // above the baseline point to descent below it. It is mapped through the painter's transform,
    // so the box lands in device units, which on this device are paper points.
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QString text = item.text().simplified();
        if (text.isEmpty())
            return;
        const QRectF r(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        runs.push_back({text, state->transform().mapRect(r)});
    }
    Type type() const override { return QPaintEngine::User; }
    std::vector<PageText> runs;
};

// Reports the paper's size rounded up to whole points at 72 dots per inch, so usePoints gives one
// device unit per point. The millimetre sizes are truncated: 595 points give 209 mm.
class TextDevice : public QPaintDevice {
public:
    explicit TextDevice(const QSizeF& points) : points_(points) {}
    // The engine is mutable because paintEngine() is const but must hand out a writable engine.
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable TextEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return static_cast<int>(std::ceil(points_.width()));
            case PdmHeight:
                return static_cast<int>(std::ceil(points_.height()));
            case PdmWidthMM:
                return static_cast<int>(points_.width() * 25.4 / 72);
            case PdmHeightMM:
                return static_cast<int>(points_.height() * 25.4 / 72);
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 72;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSizeF points_;
};

// The zoom runs from 25 to 400 percent in steps of 25 for keys, the wheel and the menu.
constexpr int kDesk = 16;  // pixels of grey around the paper
constexpr int kMinZoom = 25;
constexpr int kMaxZoom = 400;
constexpr int kZoomStep = 25;
}  // namespace

// The widget is not resizable, so the canvas keeps the size updateCanvasSize sets, and scroll bars
// appear once it outgrows the viewport.
ReportPreview::ReportPreview(const Paginator* paginator, const DataStore* store, QWidget* parent)
    : QScrollArea(parent), paginator_(paginator), store_(store), canvas_(new PageCanvas(this)) {
    setObjectName(QStringLiteral("preview"));
    setWidget(canvas_);
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundRole(QPalette::Dark);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    updateCanvasSize();
}

ReportPreview::~ReportPreview() = default;

QWidget* ReportPreview::canvas() const {
    return canvas_;
}

// Pages are clamped to 1..pageCount. The same page returns early, keeping the scroll position and
// marks. Another page drops the found and selected rectangles, because they are points on the old
// page.
void ReportPreview::setPage(int page) {
    page = std::clamp(page, 1, std::max(1, paginator_->pageCount()));
    if (page == page_)
        return;
    page_ = page;
    found_ = QRectF();
    selection_ = QRectF();
    verticalScrollBar()->setValue(0);
    canvas_->update();
}

// Switching to Percent first stops resizeEvent and pagesChanged from refitting over the chosen
// zoom.
void ReportPreview::setZoom(int percent) {
    zoomMode_ = ZoomMode::Percent;
    applyZoom(percent);
}

void ReportPreview::setZoomMode(ZoomMode mode) {
    zoomMode_ = mode;
    if (mode != ZoomMode::Percent)
        applyZoom(fittedZoom());
}

// A fitted value below 25, such as 12, becomes 25. When the percentage is unchanged, neither the
// canvas is resized nor zoomChanged emitted.
void ReportPreview::applyZoom(int percent) {
    percent = std::clamp(percent, kMinZoom, kMaxZoom);
    if (percent == zoom_)
        return;
    zoom_ = percent;
    updateCanvasSize();
    emit zoomChanged(zoom_);
}

// An empty paper keeps the current zoom. A4 (595 points) at 96 dpi is 793.3 px wide. In a view 900
// px wide, less the 32 px desk and a 17 px bar, the room is 851 px, which gives 851 / 793.3 =
// 1.07, so 107 %. The floor keeps the page within the room.
int ReportPreview::fittedZoom() const {
    const QSizeF paper = paginator_->paperSize();
    if (paper.isEmpty())
        return zoom_;
    // The paper's size in pixels at 100 %, and the room the view has for it beside the desk. Fitting
    // the width leaves room for the vertical scroll bar it will need; fitting the page needs none.
    const double w = paper.width() * logicalDpiX() / 72.0;
    const double h = paper.height() * logicalDpiY() / 72.0;
    const QSize room = maximumViewportSize() - QSize(2 * kDesk, 2 * kDesk);
    double scale = 0;
    if (zoomMode_ == ZoomMode::FitWidth) {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        scale = (room.width() - bar) / w;
    } else {
        scale = std::min(room.width() / w, room.height() / h);
    }
    return static_cast<int>(std::floor(scale * 100));
}

// The base class resizes the viewport first, so fittedZoom sees the new room.
void ReportPreview::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    if (zoomMode_ != ZoomMode::Percent)
        applyZoom(fittedZoom());
}

// Cached text runs and marks belong to the old layout, and the page is clamped into the new count.
// updateCanvasSize is called even when the zoom is unchanged, because applyZoom only resizes on a
// new percentage while the paper may have changed.
void ReportPreview::pagesChanged() {
    text_.clear();
    found_ = QRectF();
    selection_ = QRectF();
    page_ = std::clamp(page_, 1, std::max(1, paginator_->pageCount()));
    // Other paper: a fitted page fits again.
    if (zoomMode_ != ZoomMode::Percent)
        applyZoom(fittedZoom());
    updateCanvasSize();
    canvas_->update();
}

// Points become pixels through the logical dpi, truncated. At 100 % and 96 dpi, 595 points give
// 793 px plus 32 px of desk.
void ReportPreview::updateCanvasSize() {
    const QSizeF paper = paginator_->paperSize();
    const double scale = zoom_ / 100.0;
    const int w = static_cast<int>(paper.width() * scale * logicalDpiX() / 72.0);
    const int h = static_cast<int>(paper.height() * scale * logicalDpiY() / 72.0);
    canvas_->resize(w + 2 * kDesk, h + 2 * kDesk);
}

// Paints the desk, a shadow 3 px down and right, the white sheet, then the page, clipped to the
// sheet and in points. The save and restore return the painter to canvas pixels for the marks
// drawn afterwards.
void ReportPreview::paintCanvas(QPainter& p) {
    p.fillRect(canvas_->rect(), palette().color(QPalette::Dark));
    const QSizeF paper = paginator_->paperSize();
    const double scale = zoom_ / 100.0;
    const QRectF sheet(kDesk, kDesk, paper.width() * scale * canvas_->logicalDpiX() / 72.0,
                       paper.height() * scale * canvas_->logicalDpiY() / 72.0);
    p.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 90));
    p.fillRect(sheet, Qt::white);
    p.save();
    p.setClipRect(sheet);
    p.translate(sheet.topLeft());
    Paginator::usePoints(p, scale);
    paginator_->paintPage(p, page_, *store_,
                          [this](const QString& path, const QSize& px) { return pictures_.load(path, px); });
    p.restore();
    // The text found, and the text selected.
    if (!found_.isEmpty())
        p.fillRect(toCanvas(found_).adjusted(-1, -1, 1, 1), QColor(255, 200, 0, 110));
    if (!selection_.isEmpty()) {
        const QColor mark = palette().color(QPalette::Highlight);
        for (const PageText& run : pageText(page_)) {
            if (selection_.intersects(run.rect))
                p.fillRect(toCanvas(run.rect), QColor(mark.red(), mark.green(), mark.blue(), 80));
        }
    }
}

// This is the inverse of toCanvas. At 100 % and 96 dpi one point is 1.333 px, so canvas x = 16 +
// 133.3 gives 100 points.
QPointF ReportPreview::toPaper(const QPoint& canvasPoint) const {
    const double scale = zoom_ / 100.0;
    return {(canvasPoint.x() - kDesk) / (scale * canvas_->logicalDpiX() / 72.0),
            (canvasPoint.y() - kDesk) / (scale * canvas_->logicalDpiY() / 72.0)};
}

QRectF ReportPreview::toCanvas(const QRectF& paperRect) const {
    const double scale = zoom_ / 100.0;
    const double sx = scale * canvas_->logicalDpiX() / 72.0, sy = scale * canvas_->logicalDpiY() / 72.0;
    return {kDesk + paperRect.x() * sx, kDesk + paperRect.y() * sy, paperRect.width() * sx,
            paperRect.height() * sy};
}

// Built on first request and kept until pagesChanged. The std::map keeps earlier references valid
// as other pages are added.
const std::vector<PageText>& ReportPreview::pageText(int page) {
    auto it = text_.find(page);
    if (it == text_.end()) {
        TextDevice device(paginator_->paperSize());
        {
            QPainter p(&device);
            Paginator::usePoints(p);
            // Pictures are not text: none is loaded for this.
            paginator_->paintPage(p, page, *store_, [](const QString&, const QSize&) { return QImage(); });
        }
        it = text_.emplace(page, std::move(device.engine.runs)).first;
    }
    return it->second;
}

// Empty text finds nothing and leaves the marks as they are.
bool ReportPreview::find(const QString& text) {
    if (text.isEmpty())
        return false;
    // The same text again goes on from the place found last; other text starts on the page shown.
    const bool again =
        text.compare(findText_, Qt::CaseInsensitive) == 0 && foundPage_ == page_ && !found_.isEmpty();
    findText_ = text;
    const int pages = std::max(1, paginator_->pageCount());
    // It takes pages + 1 steps, so the starting page is searched a second time from its first run.
    // With 5 pages starting at page 4, the order is 4, 5, 1, 2, 3, 4.
    for (int step = 0; step <= pages; ++step) {
        const int page = (page_ - 1 + step) % pages + 1;
        const std::vector<PageText>& runs = pageText(page);
        // Only the first page of an "again" search resumes after the last run found.
        size_t from = step == 0 && again ? foundRun_ + 1 : 0;
        for (size_t i = from; i < runs.size(); ++i) {
            if (!runs[i].text.contains(text, Qt::CaseInsensitive))
                continue;
            // setPage comes before found_ is set, because setPage clears found_ whenever the page
            // changes.
            setPage(page);
            foundPage_ = page;
            foundRun_ = i;
            found_ = runs[i].rect;
            const QRectF shown = toCanvas(found_);
            // Scrolls so the match's centre shows with 20 px to spare around it.
            ensureVisible(static_cast<int>(shown.center().x()), static_cast<int>(shown.center().y()),
                          static_cast<int>(shown.width() / 2) + 20,
                          static_cast<int>(shown.height() / 2) + 20);
            canvas_->update();
            return true;
        }
    }
    // No match clears the mark, so the next search for the same text starts from the first run of
    // the page shown.
    found_ = QRectF();
    canvas_->update();
    return false;
}

void ReportPreview::select(const QRectF& rect) {
    // Normalising gives a positive width and height when the drag goes up or left.
    selection_ = rect.normalized();
    canvas_->update();
}

// This reads only the cached runs. copy and startSelection build them first, so an unbuilt page
// yields empty text.
QString ReportPreview::selectedText() const {
    if (selection_.isEmpty())
        return QString();
    const auto it = text_.find(page_);
    if (it == text_.end())
        return QString();
    std::vector<const PageText*> picked;
    for (const PageText& run : it->second) {
        if (selection_.intersects(run.rect))
            picked.push_back(&run);
    }
    // Printed lines top to bottom, each left to right: runs whose middles share a line's height.
    std::sort(picked.begin(), picked.end(), [](const PageText* a, const PageText* b) {
        return a->rect.center().y() < b->rect.center().y();
    });
    QStringList lines;
    std::vector<const PageText*> line;
    // Orders one line's runs left to right and joins them with tabs. An empty line adds nothing.
    const auto flush = [&] {
        std::sort(line.begin(), line.end(),
                  [](const PageText* a, const PageText* b) { return a->rect.x() < b->rect.x(); });
        QStringList cells;
        for (const PageText* r : line)
            cells << r->text;
        if (!cells.isEmpty())
            lines << cells.join(QLatin1Char('\t'));
        line.clear();
    };
    for (const PageText* r : picked) {
        if (!line.empty() && std::abs(r->rect.center().y() - line.front()->rect.center().y()) >
                                 line.front()->rect.height() / 2)
            flush();
        line.push_back(r);
    }
    flush();
    return lines.join(QLatin1Char('\n'));
}

void ReportPreview::copy() {
    // Builds the page's runs first, because selectedText only reads the cache.
    pageText(page_);
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void ReportPreview::startSelection(const QPoint& at) {
    // The runs are built at the press, so the highlight and copy have text to work on during the
    // drag.
    pageText(page_);
    selectFrom_ = toPaper(at);
    select(QRectF());
}

// The rectangle spans from the press point to the pointer, both in paper points.
void ReportPreview::extendSelection(const QPoint& to) {
    select(QRectF(selectFrom_, toPaper(to)));
}

void ReportPreview::keyPressEvent(QKeyEvent* e) {
    // The platform's copy shortcut is matched first, before the Ctrl cases below.
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
        case Qt::Key_PageDown:
            emit pageStepRequested(1);
            return;
        case Qt::Key_PageUp:
            emit pageStepRequested(-1);
            return;
        case Qt::Key_Home:
            if (ctrl) {
                emit pageJumpRequested(false);
                return;
            }
            break;
        case Qt::Key_End:
            if (ctrl) {
                emit pageJumpRequested(true);
                return;
            }
            break;
        // Ctrl+= zooms in too, so zooming in does not need Shift on keyboards where + is shifted.
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            if (ctrl) {
                setZoom(zoom_ + kZoomStep);
                return;
            }
            break;
        case Qt::Key_0:
            if (ctrl) {
                actualSize();
                return;
            }
            break;
        case Qt::Key_P:
            if (ctrl) {
                emit printRequested();
                return;
            }
            break;
        case Qt::Key_S:
            if (ctrl) {
                emit saveAsPdfRequested();
                return;
            }
            break;
        case Qt::Key_Minus:
            if (ctrl) {
                setZoom(zoom_ - kZoomStep);
                return;
            }
            break;
        default:
            break;
    }
    // Keys not handled here go to the scroll area, so arrows and plain Home and End still scroll.
    QScrollArea::keyPressEvent(e);
}

void ReportPreview::wheelEvent(QWheelEvent* e) {
    if (e->modifiers() & Qt::ControlModifier) {
        // Each wheel event is one zoom step, whatever the size of the delta.
        setZoom(zoom_ + (e->angleDelta().y() > 0 ? kZoomStep : -kZoomStep));
        e->accept();
        return;
    }
    QScrollArea::wheelEvent(e);
}

void ReportPreview::contextMenuEvent(QContextMenuEvent* e) {
    // The menu actions do the same as the keys; the shortcuts are shown as hints. Copy is enabled
    // only while something is selected.
    QMenu menu(this);
    QAction* copyAction =
        menu.addAction(QStringLiteral("Copy"), QKeySequence(QKeySequence::Copy), this, [this] { copy(); });
    copyAction->setEnabled(!selection_.isEmpty());
    menu.addAction(QStringLiteral("Print"), QKeySequence(QStringLiteral("Ctrl+P")), this,
                   &ReportPreview::printRequested);
    menu.addAction(QStringLiteral("Save as PDF..."), QKeySequence(QStringLiteral("Ctrl+S")), this,
                   &ReportPreview::saveAsPdfRequested);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Zoom In"), QKeySequence(QStringLiteral("Ctrl++")), this,
                   [this] { setZoom(zoom_ + kZoomStep); });
    menu.addAction(QStringLiteral("Zoom Out"), QKeySequence(QStringLiteral("Ctrl+-")), this,
                   [this] { setZoom(zoom_ - kZoomStep); });
    menu.addAction(QStringLiteral("Actual Size"), QKeySequence(QStringLiteral("Ctrl+0")), this,
                   [this] { actualSize(); });
    menu.addAction(QStringLiteral("Fit Width"), this, [this] { setZoomMode(ZoomMode::FitWidth); });
    menu.addAction(QStringLiteral("Fit Page"), this, [this] { setZoomMode(ZoomMode::FitPage); });
    menu.exec(e->globalPos());
}

}  // namespace host
