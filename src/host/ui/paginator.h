#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>

#include "host/core/layout.h"

class QPainter;

namespace host {

class DataStore;

// Turns a report's rows into pages and paints any page on any QPainter. The on-screen preview, the
// printer and the PDF writer all use this one class, so what is previewed is what is printed.
// Page breaks come from the band heights of the layout alone (no text is measured): the same on
// every device, and a running offset over the rows, cheap for 10,000 of them.
class Paginator {
public:
    // The picture at `path` decoded to fit `pixels`; a null image for a missing or unreadable file,
    // which then shows as an empty frame.
    using PictureLoader = std::function<QImage(const QString& path, const QSize& pixels)>;

    void setLayout(const ReportLayout& layout);
    const ReportLayout& layout() const { return layout_; }

    // Measures the widest word of every detail column's values in `store`, and the width the header
    // and footer fields need: no column is laid out narrower than its widest word, and no field
    // narrower than it fits in, at the smallest readable size (a paper too narrow for that is
    // scaled, see scale()). Without it the headings alone set the columns' least widths.
    void measure(const DataStore& store);
    // Recomputes the page breaks of `rows` rows on `page`.
    void paginate(const QPageLayout& page, long rows);

    // At least one: an empty report has one page without rows.
    int pageCount() const { return static_cast<int>(pageStarts_.size()); }
    // The rows of `page` (1-based), first and last; 0 when it holds none.
    long firstRow(int page) const;
    long lastRow(int page) const;
    // The page that shows `row`: 1 for row 0 and for an empty report.
    int pageOfRow(long row) const;
    long rowCount() const { return rows_; }

    QSizeF paperSize() const { return paperReal_.size(); }  // points
    // How much the page is scaled down to fit the paper: 1, or more for a paper too narrow for the
    // report's columns at the smallest readable size (the page is laid out on a sheet this much
    // larger and painted scaled to the paper, everything alike).
    double scale() const { return scale_; }
    // Whether the report can be laid out readable on the paper: its columns, with their headings at
    // the smallest readable size, fit the paper scaled down no further than the smallest size a
    // print may have. A paper narrower than narrowestPaper() (points, the paper's width as laid,
    // margins included) cannot.
    bool readable() const { return readable_; }
    double narrowestPaper() const { return narrowest_; }
    QRectF printableRect() const { return printable_; }  // points, on the sheet laid out (scale())

    // Paints `page` (1-based) with the painter's unit one point and its origin at the paper's
    // top-left corner (see usePoints). Pictures are asked of `pictures` for this page only.
    void paintPage(QPainter& painter, int page, const DataStore& store, const PictureLoader& pictures) const;

    // Scales `painter` so that one unit is one point of its device, times `zoom`.
    static void usePoints(QPainter& painter, double zoom = 1.0);

private:
    struct PaintContext;
    void paintBand(const PaintContext& ctx, const LayoutBand& band, double top) const;
    // textSize: points of the item's text; 0 for the size at which the text fits into `rect`.
    void paintItem(const PaintContext& ctx, const LayoutItem& item, const QRectF& rect, long row,
                   double textSize = 0) const;
    QRectF cellTextRect(const PaintContext& ctx, int column, double top) const;
    void paintHeadings(const PaintContext& ctx, double top) const;
    void paintRow(const PaintContext& ctx, long row, double top) const;
    void paintTotals(const PaintContext& ctx, double top) const;
    QString valueText(const PaintContext& ctx, const LayoutValue& v, long row) const;
    // x of the detail columns' borders, points on the paper, as paginate() laid them out.
    QList<double> columnEdges() const;
    void layOutColumns();
    // The least width of each detail column (points): its heading on two lines at `headingSize`
    // and its widest word at the cell's size, or at the smallest readable size when `smallest`.
    // Without `values`, the headings alone.
    QList<double> needs(double headingSize, bool smallest, bool values = true) const;

    ReportLayout layout_;
    QRectF paperReal_;
    QRectF printable_;
    double scale_ = 1;
    double narrowest_ = 0;
    bool readable_ = true;
    QList<double> widestWord_;  // points, at each detail column's cell size
    double bandWidth_ = 0;      // the least printable width the header and footer fields fit in
    long rows_ = 0;
    bool totalsOwnPage_ = false;
    QList<double> edges_;
    std::vector<long> pageStarts_{0};  // first row of every page; 0 for a page without rows
};

}  // namespace host
