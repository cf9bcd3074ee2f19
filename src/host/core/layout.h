#pragma once

#include <QJsonObject>
#include <QList>
#include <QPageLayout>
#include <QString>

namespace host {

class JsonReader;
class ReportDefinition;

// Points between a cell's border and what it holds: the reader sizes the picture column with it,
// the paginator draws with it.
constexpr double kCellPadding = 2;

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

// The printed form of a report, read from the "layout" object of its definition when the definition
// is loaded (see docs/report-definitions.md): title and header fields at the top of every page, a
// row of column headings, one band per row, the totals after the last row, the page number at the
// bottom. The paginator (host/ui) turns it into pages; nothing here measures text or draws.
struct ReportLayout {
    QString title;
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

    // Reads `layout`, the definition's "layout" object (empty when it has none), against the
    // columns of `def`; `reader` complains naming the file and the field for a layout it cannot
    // use. A definition without a layout gets a plain table of all its columns.
    static ReportLayout read(const JsonReader& reader, const QJsonObject& layout,
                             const ReportDefinition& def);
};

}  // namespace host
