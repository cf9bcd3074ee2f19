#include "host/ui/preview.h"

#include <QContextMenuEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cmath>

#include "host/core/datastore.h"
#include "host/ui/paginator.h"

namespace host {

QImage PictureCache::load(const QString& path, const QSize& pixels) {
    const QString key = path + QLatin1Char('|') + QString::number(pixels.width()) + QLatin1Char('x') +
                        QString::number(pixels.height());
    if (const QImage* hit = cache_.object(key))
        return *hit;
    ++loads_;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage img;
    if (reader.canRead()) {
        // Decode at the size shown: a JPEG then decodes scaled, far quicker than in full.
        QSize size = reader.size();
        if (size.isValid() && pixels.width() > 0 && pixels.height() > 0 &&
            (size.width() > pixels.width() || size.height() > pixels.height())) {
            size.scale(pixels, Qt::KeepAspectRatio);
            reader.setScaledSize(size.expandedTo(QSize(1, 1)));
        }
        img = reader.read();
    }
    const qsizetype cost = img.isNull() ? 1 : std::max<qsizetype>(1, img.sizeInBytes() / (64 * 1024));
    cache_.insert(key, new QImage(img), cost);
    return img;
}

// The widget inside the scroll area: the desk with the page on it.
class PageCanvas : public QWidget {
public:
    explicit PageCanvas(ReportPreview* preview) : QWidget(preview), preview_(preview) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        preview_->paintCanvas(p);
    }

private:
    ReportPreview* preview_;
};

namespace {
constexpr int kDesk = 16;  // pixels of grey around the paper
constexpr int kMinZoom = 25;
constexpr int kMaxZoom = 400;
constexpr int kZoomStep = 25;
}  // namespace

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

void ReportPreview::setPage(int page) {
    page = std::clamp(page, 1, std::max(1, paginator_->pageCount()));
    if (page == page_)
        return;
    page_ = page;
    verticalScrollBar()->setValue(0);
    canvas_->update();
}

void ReportPreview::setZoom(int percent) {
    zoomMode_ = ZoomMode::Percent;
    applyZoom(percent);
}

void ReportPreview::setZoomMode(ZoomMode mode) {
    zoomMode_ = mode;
    if (mode != ZoomMode::Percent)
        applyZoom(fittedZoom());
}

void ReportPreview::applyZoom(int percent) {
    percent = std::clamp(percent, kMinZoom, kMaxZoom);
    if (percent == zoom_)
        return;
    zoom_ = percent;
    updateCanvasSize();
    emit zoomChanged(zoom_);
}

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

void ReportPreview::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    if (zoomMode_ != ZoomMode::Percent)
        applyZoom(fittedZoom());
}

void ReportPreview::pagesChanged() {
    page_ = std::clamp(page_, 1, std::max(1, paginator_->pageCount()));
    // Other paper: a fitted page fits again.
    if (zoomMode_ != ZoomMode::Percent)
        applyZoom(fittedZoom());
    updateCanvasSize();
    canvas_->update();
}

void ReportPreview::updateCanvasSize() {
    const QSizeF paper = paginator_->paperSize();
    const double scale = zoom_ / 100.0;
    const int w = static_cast<int>(paper.width() * scale * logicalDpiX() / 72.0);
    const int h = static_cast<int>(paper.height() * scale * logicalDpiY() / 72.0);
    canvas_->resize(w + 2 * kDesk, h + 2 * kDesk);
}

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
}

void ReportPreview::keyPressEvent(QKeyEvent* e) {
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
    QScrollArea::keyPressEvent(e);
}

void ReportPreview::wheelEvent(QWheelEvent* e) {
    if (e->modifiers() & Qt::ControlModifier) {
        setZoom(zoom_ + (e->angleDelta().y() > 0 ? kZoomStep : -kZoomStep));
        e->accept();
        return;
    }
    QScrollArea::wheelEvent(e);
}

void ReportPreview::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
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
