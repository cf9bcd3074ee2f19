#pragma once

#include <QCache>
#include <QImage>
#include <QRectF>
#include <QScrollArea>
#include <QString>
#include <map>
#include <vector>

namespace host {

class DataStore;
class Paginator;

// Design pictures, loaded when a page that shows them is painted and kept for a few pages: paging
// back and forth or repainting does not read the files again, and a 10,000-item order never loads
// more than the pictures of the pages looked at. Missing and unreadable files are remembered too.
class PictureCache {
public:
    explicit PictureCache(int capacity = 96) : cache_(capacity) {}
    // The picture at `path`, decoded at about `pixels` (keeping its aspect ratio); null when the
    // file is missing or not a picture.
    QImage load(const QString& path, const QSize& pixels);
    void clear() { cache_.clear(); }
    int loads() const { return loads_; }  // files read so far

private:
    QCache<QString, QImage> cache_;
    int loads_ = 0;
};

class PageCanvas;

// A piece of text as a page paints it, and where: points on the paper.
struct PageText {
    QString text;
    QRectF rect;
};

// The print preview of a report control: the current page on a grey desk, as it will print.
// Scroll bars move over a page larger than the view; the report control pages through.
class ReportPreview : public QScrollArea {
    Q_OBJECT
public:
    ReportPreview(const Paginator* paginator, const DataStore* store, QWidget* parent = nullptr);
    ~ReportPreview() override;

    int page() const { return page_; }
    void setPage(int page);
    // How the page is scaled: a fixed percentage of the paper's real size, or whatever makes the
    // page's width, or the whole page, fit the view (followed as the view changes size). Kept
    // while paging.
    enum class ZoomMode { Percent, FitWidth, FitPage };
    int zoom() const { return zoom_; }  // percent of the paper's real size
    ZoomMode zoomMode() const { return zoomMode_; }
    void setZoom(int percent);  // also ends fitting
    void setZoomMode(ZoomMode mode);
    void actualSize() { setZoom(100); }
    // The pages were laid out again (rows, paper or layout changed).
    void pagesChanged();

    PictureCache& pictures() { return pictures_; }
    QWidget* canvas() const;

    // The text a page paints, each run where it stands (what find and copy work on).
    const std::vector<PageText>& pageText(int page);
    // Finds `text` (case aside) from the place found last onwards, over the following pages and
    // round again; the page found is shown with the text marked. False when no page holds it.
    bool find(const QString& text);
    QRectF found() const { return found_; }  // points on the page shown; empty when nothing is marked
    // Text the mouse swept over on the page shown (or selected in `rect`, points on the paper): the
    // runs inside, a line per printed line, tab between runs; copy() puts it on the clipboard.
    void select(const QRectF& rect);
    QString selectedText() const;
    void copy();

signals:
    // Keys and the context menu ask the report control, which owns the paging and printing.
    void pageStepRequested(int delta);  // PgUp / PgDown
    void pageJumpRequested(bool last);  // Ctrl+Home / Ctrl+End
    void printRequested();              // Ctrl+P, or "Print" of the context menu
    void saveAsPdfRequested();          // Ctrl+S, or "Save as PDF..." of the context menu
    void zoomChanged(int percent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class PageCanvas;
    void paintCanvas(QPainter& p);
    void updateCanvasSize();
    // The percentage the zoom mode asks for at the view's present size.
    int fittedZoom() const;
    void applyZoom(int percent);
    // Canvas pixels to points on the paper, and back.
    QPointF toPaper(const QPoint& canvasPoint) const;
    QRectF toCanvas(const QRectF& paperRect) const;
    void startSelection(const QPoint& at);
    void extendSelection(const QPoint& to);

    const Paginator* paginator_;
    const DataStore* store_;
    PageCanvas* canvas_;
    PictureCache pictures_;
    int page_ = 1;
    int zoom_ = 100;
    ZoomMode zoomMode_ = ZoomMode::Percent;
    std::map<int, std::vector<PageText>> text_;  // by page, made when asked
    QString findText_;
    int foundPage_ = 0;
    size_t foundRun_ = 0;
    QRectF found_;
    QPointF selectFrom_;
    QRectF selection_;
};

}  // namespace host
