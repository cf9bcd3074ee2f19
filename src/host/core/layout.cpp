/*
 * Builds the ReportLayout of one report definition from its "layout" JSON. ReportLayout::read sets
 * the title, then has a LayoutReader fill the same layout part by part in a fixed order:
 * orientation, header, detail, totals, footer. The order matters: header and footer print the
 * title that was set first, and totals look up the detail columns that detail has just added.
 * Column names resolve to indices through the definition, and any value that does not fit fails
 * through the JsonReader, naming the field's place.
 */
#include "host/core/layout.h"

#include <algorithm>

#include "host/core/definition.h"
#include "host/core/jsonreader.h"

namespace host {

namespace {

// There are 72 points to the inch and 25.4 mm to the inch, so 20 mm is about 56.7 points.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr int kHeaderGridColumns = 3;  // labelled header fields per line
constexpr double kFieldHeight = 12;
constexpr double kLetterheadHeight = 20;  // the first unlabelled header field, in large print
constexpr double kLetterheadLineHeight = 11;
constexpr double kTitleHeight = 22;
constexpr double kHeadingHeight = 24;  // two lines of headings
constexpr double kLineHeight = 14;     // one line of detail text
constexpr double kFooterHeight = 14;
constexpr double kPictureMm = 20;  // the picture's box without "width_mm" or "height_mm"

LayoutItem textItem(const QString& text, double y, double height, const LayoutFont& font,
                    Qt::Alignment align) {
    LayoutItem it;
    it.y = y;
    it.height = height;
    it.value.text = text;
    it.font = font;
    it.align = align;
    return it;
}

LayoutItem cellsItem(const QList<LayoutValue::Part>& parts) {
    LayoutItem it;
    it.value.source = LayoutValue::Source::Cells;
    it.value.parts = parts;
    return it;
}

// Reads the layout of one definition into `l`, part by part; every complaint names the file and
// the field.
class LayoutReader {
public:
    LayoutReader(const JsonReader& reader, const QJsonObject& layout, const ReportDefinition& def,
                 ReportLayout& l)
        : reader_(reader), json_(layout), def_(def), l_(l) {}

    void orientation();
    void header();
    void detail();
    void totals();
    void footer();

private:
    int column(const QJsonObject& o, const QString& where) const;
    void addColumn(int column, const QString& heading, double weight, Qt::Alignment vertical);
    void addPicture(const QJsonObject& o, const QString& where);

    const JsonReader& reader_;
    const QJsonObject& json_;
    const ReportDefinition& def_;
    ReportLayout& l_;
};

// An absent or non-text "column" reads as an empty name; a name that columnIndex does not find (a
// negative index) fails, and the message names it.
int LayoutReader::column(const QJsonObject& o, const QString& where) const {
    const QString name = o.value(QStringLiteral("column")).toString();
    const int index = def_.columnIndex(name);
    if (index < 0)
        reader_.fail(where, QStringLiteral("names the column \"%1\", which the definition lacks").arg(name));
    return index;
}

// An absent value means portrait, which the layout already holds; case is ignored, and any other
// text fails.
void LayoutReader::orientation() {
    const QString orientation =
        json_.value(QStringLiteral("orientation")).toString(QStringLiteral("portrait"));
    if (orientation.compare(QLatin1String("landscape"), Qt::CaseInsensitive) == 0)
        l_.orientation = QPageLayout::Landscape;
    else if (orientation.compare(QLatin1String("portrait"), Qt::CaseInsensitive) != 0)
        reader_.fail(QStringLiteral("\"orientation\""),
                     QStringLiteral("must be \"portrait\" or \"landscape\""));
}

// The unlabelled fields as a letterhead, centred, the first in large print; the title; then the
// labelled fields, three to a line. A field marked "join" continues the one before.
void LayoutReader::header() {
    LayoutFont large;
    large.size = 14;
    large.bold = true;
    LayoutFont titleFont;
    titleFont.size = 12;
    titleFont.bold = true;
    double y = 0;
    QList<QList<LayoutValue::Part>> fields;
    bool firstLetterhead = true;
    reader_.eachObject(
        json_, QStringLiteral("header"), QStringLiteral("header field"),
        [&](const QJsonObject& o, const QString& where) {
            const LayoutValue::Part part{o.value(QStringLiteral("label")).toString(), column(o, where)};
            // A join before any labelled field has nothing to continue, so it becomes a field of
            // its own, or a letterhead line when unlabelled. A join also attaches to the last
            // labelled field even when letterhead lines came after that field.
            if (o.value(QStringLiteral("join")).toBool() && !fields.isEmpty()) {
                fields.last() << part;
            } else if (part.label.isEmpty()) {
                LayoutItem line = cellsItem({part});
                line.y = y;
                line.height = firstLetterhead ? kLetterheadHeight : kLetterheadLineHeight;
                line.font = firstLetterhead ? large : LayoutFont();
                line.align = Qt::AlignHCenter | Qt::AlignVCenter;
                l_.header.items << line;
                y += line.height;
                firstLetterhead = false;
            } else {
                fields << QList<LayoutValue::Part>{part};
            }
        });
    if (!l_.title.isEmpty()) {
        l_.header.items << textItem(l_.title, y, kTitleHeight, titleFont,
                                    Qt::AlignHCenter | Qt::AlignVCenter);
        y += kTitleHeight;
    }
    for (int i = 0; i < fields.size(); ++i) {
        LayoutItem field = cellsItem(fields.at(i));
        // With five labelled fields, i = 4 sits at x 1/3 and at y + 12, on the second line; the
        // whole block then takes two lines, 24 points.
        field.x = double(i % kHeaderGridColumns) / kHeaderGridColumns;
        field.width = 1.0 / kHeaderGridColumns;
        field.y = y + (i / kHeaderGridColumns) * kFieldHeight;
        field.height = kFieldHeight;
        l_.header.items << field;
    }
    y += ((fields.size() + kHeaderGridColumns - 1) / kHeaderGridColumns) * kFieldHeight;
    // A non-empty header gets six points of space below it; a header with nothing in it stays 0
    // high.
    l_.header.height = y + (y > 0 ? 6 : 0);
}

void LayoutReader::addColumn(int column, const QString& heading, double weight, Qt::Alignment vertical) {
    DetailColumn c;
    c.heading = heading;
    c.weight = weight;
    c.cell = cellsItem({{QString(), column}});
    // Number columns are right-aligned and all others left; the vertical alignment is the one
    // detail chose for every column.
    c.cell.align =
        (def_.columns.at(column).type == ColumnType::Number ? Qt::AlignRight : Qt::AlignLeft) | vertical;
    l_.columns << c;
}

// The picture column at its own size; a row is then as tall as the picture.
void LayoutReader::addPicture(const QJsonObject& o, const QString& where) {
    const int column = this->column(o, where);
    DetailColumn c;
    c.heading = def_.columns.at(column).label;
    // The default of 20 mm gives 56.7 + 4, about 60.7 points: the picture plus the padding on both
    // sides.
    c.fixedWidth =
        reader_.number(o, QStringLiteral("width_mm"), kPictureMm, where) * kPointsPerMm + 2 * kCellPadding;
    c.cell = cellsItem({{QString(), column}});
    c.cell.picture = true;
    l_.columns << c;
    // The row grows to the picture's height plus padding but never drops below one text line.
    // detail calls this after setting detailHeight to kLineHeight, which this overrides.
    l_.detailHeight = std::max(
        kLineHeight,
        reader_.number(o, QStringLiteral("height_mm"), kPictureMm, where) * kPointsPerMm + 2 * kCellPadding);
}

// The columns by their width shares, then the picture column; a row is one line of text without a
// picture. A definition without a layout shows all its columns alike.
void LayoutReader::detail() {
    l_.headingFont.bold = true;
    l_.headingHeight = kHeadingHeight;
    const QJsonValue picture = json_.value(QStringLiteral("picture"));
    const QString pictureWhere = QStringLiteral("\"picture\"");
    // A "picture" that is present but not an object fails here; only an object is used.
    if (!picture.isUndefined())
        reader_.object(picture, pictureWhere);
    const bool hasPicture = picture.isObject();
    const Qt::Alignment vertical = hasPicture ? Qt::AlignTop : Qt::AlignVCenter;
    // Only a definition with no layout object at all gets every column, each with weight 1 and its
    // definition label. A layout object without "detail" gets no columns and then fails below
    // unless it has a picture.
    if (json_.isEmpty()) {
        for (int c = 0; c < def_.columns.size(); ++c)
            addColumn(c, def_.columns.at(c).label, 1, vertical);
    }
    reader_.eachObject(json_, QStringLiteral("detail"), QStringLiteral("detail column"),
                       [&](const QJsonObject& o, const QString& where) {
                           addColumn(column(o, where), o.value(QStringLiteral("label")).toString(),
                                     reader_.number(o, QStringLiteral("width"), 1, where), vertical);
                       });
    if (l_.columns.isEmpty() && !hasPicture)
        reader_.fail(QStringLiteral("\"detail\""), QStringLiteral("must list at least one column"));
    // This is set after the columns and before addPicture, which may raise it.
    l_.detailHeight = kLineHeight;
    if (hasPicture)
        addPicture(picture.toObject(), pictureWhere);
}

void LayoutReader::totals() {
    l_.totalFont.bold = true;
    reader_.eachObject(
        json_, QStringLiteral("totals"), QStringLiteral("total"),
        [&](const QJsonObject& o, const QString& where) {
            ReportLayout::Total t{o.value(QStringLiteral("label")).toString(), column(o, where), -1};
            // The last non-picture column showing the summed column wins; when there is none,
            // detailIndex stays -1 and the total goes at the left.
            for (int i = 0; i < l_.columns.size(); ++i) {
                const DetailColumn& c = l_.columns.at(i);
                if (!c.cell.picture && c.cell.value.parts.first().column == t.column)
                    t.detailIndex = i;
            }
            l_.totals << t;
        });
}

// The title at the left and the page number at the right of every page's foot.
void LayoutReader::footer() {
    LayoutFont small;
    small.size = 7;
    l_.footer.height = kFooterHeight;
    // The footer text repeats the title, which is empty when the layout gives none.
    l_.footer.items << textItem(l_.title, 0, kFooterHeight, small, Qt::AlignLeft | Qt::AlignBottom);
    LayoutItem page = textItem(QString(), 0, kFooterHeight, small, Qt::AlignRight | Qt::AlignBottom);
    // The item carries no text of its own; PageOf marks it as the page number.
    page.value.source = LayoutValue::Source::PageOf;
    l_.footer.items << page;
}

}  // namespace

ReportLayout ReportLayout::read(const JsonReader& reader, const QJsonObject& layout,
                                const ReportDefinition& def) {
    ReportLayout l;
    // A definition without a layout is titled by its name. With a layout, only its "title" counts,
    // and an absent one leaves the title empty, so the header and footer show no title.
    l.title = layout.isEmpty() ? def.name : layout.value(QStringLiteral("title")).toString();
    LayoutReader r(reader, layout, def, l);
    r.orientation();
    r.header();
    r.detail();
    r.totals();
    r.footer();
    return l;
}

}  // namespace host
