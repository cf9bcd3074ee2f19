#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>

class QPainter;

namespace host {

class DataStore;
class ReportDefinition;

struct LayoutFont {
    QString family = QStringLiteral("Arial");
    double size = 8;  // points
    bool bold = false;
};

// What an item shows: labelled cells of a row joined with blanks ("Order No.: KV07 / 0701"), the
// page number, or a plain text.
struct LayoutValue {
    enum class Source { Text, Cells, PageOf };
    struct Part {
        QString label;
        int column = -1;  // 0-based
    };
    Source source = Source::Text;
    QString text;
    QList<Part> parts;  // Cells, in order
};

// One thing placed in a band. Horizontal place and size are fractions of the printable width,
// vertical ones points from the band's top, so a band fits any paper and orientation.
struct LayoutItem {
    double x = 0, width = 1, y = 0, height = 12;
    LayoutValue value;
    LayoutFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool frame = false;    // a box around the item
    bool picture = false;  // the cell holds a picture's path; the picture is drawn scaled into the item
};

struct LayoutBand {
    double height = 0;
    QList<LayoutItem> items;
};

// One column of the detail band: its heading, its share of the width, and the item drawn in the
// cell of every row (x, width and y of the item are ignored: the cell decides).
struct DetailColumn {
    QString heading;
    double weight = 1;
    double fixedWidth = 0;  // points; the picture column keeps its size whatever the paper
    LayoutItem cell;
};

// The printed form of a report, laid out from the "layout" object of its definition (see
// docs/report-definitions.md): title and header fields at the top of every page, a row of column
// headings, one band per row, the totals after the last row, the page number at the bottom.
struct ReportLayout {
    // The orientation the report asks for until the user sets the page up.
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    LayoutBand header;
    LayoutFont headingFont;
    double headingHeight = 0;
    QList<DetailColumn> columns;
    double detailHeight = 14;
    // After the last row: one line per total, its value under its column (or at the left when
    // the column is not shown), its label in front of it.
    struct Total {
        QString label;
        int column = -1;       // 0-based column summed
        int detailIndex = -1;  // the detail column it stands under, -1 none
    };
    QList<Total> totals;
    double totalHeight = 14;
    LayoutFont totalFont;
    LayoutBand footer;
    double lineWidth = 0.5;

    // Throws DefinitionError naming the file and the field for a layout it cannot use. A definition
    // without a layout gets a plain table of all its columns.
    static ReportLayout fromDefinition(const ReportDefinition& def);
};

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

    QSizeF paperSize() const { return paper_.size(); }   // points
    QRectF printableRect() const { return printable_; }  // points, on the paper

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

    ReportLayout layout_;
    QRectF paper_;
    QRectF printable_;
    long rows_ = 0;
    bool totalsOwnPage_ = false;
    QList<double> edges_;
    std::vector<long> pageStarts_{0};  // first row of every page; 0 for a page without rows
};

}  // namespace host
