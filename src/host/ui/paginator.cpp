#include "host/ui/paginator.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonObject>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <numeric>

#include "host/core/datastore.h"
#include "host/core/definition.h"
#include "host/core/numtext.h"

namespace host {

namespace {

constexpr double kPadding = 2;  // points between a cell's border and what it holds
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr int kHeaderGridColumns = 3;  // labelled header fields per line
constexpr double kFieldHeight = 12;
constexpr double kLetterheadHeight = 20;  // the first unlabelled header field, in large print
constexpr double kLetterheadLineHeight = 11;
constexpr double kTitleHeight = 22;
constexpr double kHeadingHeight = 24;  // two lines of headings
constexpr double kLineHeight = 14;     // one line of detail text
constexpr double kFooterHeight = 14;
// Text too big for its box is drawn smaller, but never below this many points (nor below its own
// size): under it a heading or a value can no longer be read on paper or at actual size on screen.
constexpr double kMinReadable = 7;

// Reads the layout of one definition; every complaint names the file and the field.
struct LayoutReader {
    const ReportDefinition& def;

    [[noreturn]] void fail(const QString& where, const QString& what) const {
        throw DefinitionError(
            QStringLiteral("Report definition %1: \"layout\" %2 %3").arg(def.file, where, what));
    }

    QJsonArray list(const QString& key) const {
        const QJsonValue v = def.layout.value(key);
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            fail(QStringLiteral("\"%1\"").arg(key), QStringLiteral("must be a list"));
        return v.toArray();
    }

    QJsonObject entry(const QJsonValue& v, const QString& where) const {
        if (!v.isObject())
            fail(where, QStringLiteral("must be an object"));
        return v.toObject();
    }

    int column(const QJsonObject& o, const QString& where) const {
        const QString name = o.value(QStringLiteral("column")).toString();
        const int index = def.columnIndex(name);
        if (index < 0)
            fail(where, QStringLiteral("names the column \"%1\", which the definition lacks").arg(name));
        return index;
    }

    double number(const QJsonObject& o, const char* key, double fallback, const QString& where) const {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return fallback;
        if (!v.isDouble() || v.toDouble() < 0)
            fail(where, QStringLiteral("\"%1\" must be a number not below 0").arg(QLatin1String(key)));
        return v.toDouble();
    }
};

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

void addFooter(ReportLayout& l, const QString& title) {
    LayoutFont small;
    small.size = 7;
    l.footer.height = kFooterHeight;
    l.footer.items << textItem(title, 0, kFooterHeight, small, Qt::AlignLeft | Qt::AlignBottom);
    LayoutItem page = textItem(QString(), 0, kFooterHeight, small, Qt::AlignRight | Qt::AlignBottom);
    page.value.source = LayoutValue::Source::PageOf;
    l.footer.items << page;
}

// A cell's text as the report shows it: dates as day/month/year, numbers in the host's plain form.
QString cellText(const DataStore& store, long row, int column) {
    const QVariant v = store.rowData(row).values.at(column);
    if (v.isNull())
        return QString();
    switch (store.definition().columns.at(column).type) {
        case ColumnType::DateTime:
            return formatDate(v.toDate());
        case ColumnType::Number:
            return numberToText(v.toDouble());
        case ColumnType::Text:
            break;
    }
    return v.toString();
}

// A font of `f.size` points on a painter whose unit is one point (usePoints).
QFont deviceFont(const LayoutFont& f, const QPainter& painter) {
    QFont font(f.family);
    const int dpi = painter.device()->logicalDpiY();
    font.setPointSizeF(f.size * 72.0 / (dpi > 0 ? dpi : 72));
    font.setBold(f.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The smallest size `f` is drawn at.
double minimumSize(const LayoutFont& f) {
    return std::min(f.size, kMinReadable);
}

// The size, in points, at which `text` fits into `rect` in `f`, wrapped at blanks: `f.size` when it
// fits; smaller, down to the readable minimum, for a word wider than the box or more lines than the
// box holds. A narrow column then still shows its whole value, or as much as fits at that size.
double fittedSize(const QPainter& p, const QRectF& rect, int flags, const QString& text,
                  const LayoutFont& f) {
    LayoutFont fitted = f;
    for (int tries = 0; tries < 6; ++tries) {
        const QRectF need = QFontMetricsF(deviceFont(fitted, p), p.device())
                                .boundingRect(rect, flags | Qt::TextWordWrap, text);
        const double scale = std::min(rect.width() / std::max(need.width(), 0.01),
                                      rect.height() / std::max(need.height(), 0.01));
        if (scale >= 0.999 || fitted.size <= minimumSize(f))
            break;
        // Shrinking rewraps the text, so step and measure again.
        fitted.size = std::max(minimumSize(f), fitted.size * std::max(0.8, std::min(scale, 0.97)));
    }
    return fitted.size;
}

// Draws `text` wrapped at blanks in `f` at `size` points (0: the size at which it fits).
void drawText(QPainter& p, const QRectF& rect, int flags, const QString& text, LayoutFont f,
              double size = 0) {
    f.size = size > 0 ? size : fittedSize(p, rect, flags, text, f);
    p.setFont(deviceFont(f, p));
    p.drawText(rect, flags | Qt::TextWordWrap, text);
}

// Width in points of `text` in `f` (measured on a device of 72 dots per inch, where a dot is a point).
double textWidth(const QString& text, const LayoutFont& f) {
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = qRound(72 / 0.0254);
        img.setDotsPerMeterX(dotsPerMeter);
        img.setDotsPerMeterY(dotsPerMeter);
        return img;
    }();
    QFont font(f.family);
    font.setPointSizeF(f.size);
    font.setBold(f.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return QFontMetricsF(font, &device).horizontalAdvance(text);
}

// The narrowest width, in points, at which `heading` goes onto at most two lines, broken at a blank,
// in `f`.
double twoLineWidth(const QString& heading, const LayoutFont& f) {
    const QStringList words = heading.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return 0;
    double best = textWidth(words.join(QLatin1Char(' ')), f);
    for (qsizetype k = 1; k < words.size(); ++k) {
        best = std::min(best, std::max(textWidth(words.mid(0, k).join(QLatin1Char(' ')), f),
                                       textWidth(words.mid(k).join(QLatin1Char(' ')), f)));
    }
    return best;
}

}  // namespace

ReportLayout ReportLayout::fromDefinition(const ReportDefinition& def) {
    const LayoutReader r{def};
    ReportLayout l;
    const bool plain = def.layout.isEmpty();
    const QString title = plain ? def.name : def.layout.value(QStringLiteral("title")).toString();
    const QString orientation =
        def.layout.value(QStringLiteral("orientation")).toString(QStringLiteral("portrait"));
    if (orientation.compare(QLatin1String("landscape"), Qt::CaseInsensitive) == 0)
        l.orientation = QPageLayout::Landscape;
    else if (orientation.compare(QLatin1String("portrait"), Qt::CaseInsensitive) != 0)
        r.fail(QStringLiteral("\"orientation\""), QStringLiteral("must be \"portrait\" or \"landscape\""));

    // Header: the unlabelled fields as a letterhead, centred, the first in large print; the title;
    // then the labelled fields, three to a line. A field marked "join" continues the one before.
    LayoutFont large;
    large.size = 14;
    large.bold = true;
    LayoutFont titleFont;
    titleFont.size = 12;
    titleFont.bold = true;
    double y = 0;
    QList<QList<LayoutValue::Part>> fields;
    int n = 0;
    bool firstLetterhead = true;
    for (const QJsonValue& v : r.list(QStringLiteral("header"))) {
        const QString where = QStringLiteral("header field %1").arg(++n);
        const QJsonObject o = r.entry(v, where);
        const LayoutValue::Part part{o.value(QStringLiteral("label")).toString(), r.column(o, where)};
        if (o.value(QStringLiteral("join")).toBool() && !fields.isEmpty()) {
            fields.last() << part;
        } else if (part.label.isEmpty()) {
            LayoutItem line = cellsItem({part});
            line.y = y;
            line.height = firstLetterhead ? kLetterheadHeight : kLetterheadLineHeight;
            line.font = firstLetterhead ? large : LayoutFont();
            line.align = Qt::AlignHCenter | Qt::AlignVCenter;
            l.header.items << line;
            y += line.height;
            firstLetterhead = false;
        } else {
            fields << QList<LayoutValue::Part>{part};
        }
    }
    if (!title.isEmpty()) {
        l.header.items << textItem(title, y, kTitleHeight, titleFont, Qt::AlignHCenter | Qt::AlignVCenter);
        y += kTitleHeight;
    }
    for (int i = 0; i < fields.size(); ++i) {
        LayoutItem field = cellsItem(fields.at(i));
        field.x = double(i % kHeaderGridColumns) / kHeaderGridColumns;
        field.width = 1.0 / kHeaderGridColumns;
        field.y = y + (i / kHeaderGridColumns) * kFieldHeight;
        field.height = kFieldHeight;
        l.header.items << field;
    }
    y += ((fields.size() + kHeaderGridColumns - 1) / kHeaderGridColumns) * kFieldHeight;
    l.header.height = y + (y > 0 ? 6 : 0);

    // Detail: the columns by their width shares, then the picture column at its own size; a row is
    // as tall as the picture, or one line of text without one.
    l.headingFont.bold = true;
    l.headingHeight = kHeadingHeight;
    const QJsonValue picture = def.layout.value(QStringLiteral("picture"));
    const QString pictureWhere = QStringLiteral("\"picture\"");
    if (!picture.isUndefined())
        r.entry(picture, pictureWhere);
    const bool hasPicture = picture.isObject();
    const Qt::Alignment vertical = hasPicture ? Qt::AlignTop : Qt::AlignVCenter;
    const auto addColumn = [&](int column, const QString& heading, double weight) {
        DetailColumn c;
        c.heading = heading;
        c.weight = weight;
        c.cell = cellsItem({{QString(), column}});
        c.cell.align =
            (def.columns.at(column).type == ColumnType::Number ? Qt::AlignRight : Qt::AlignLeft) | vertical;
        l.columns << c;
    };
    if (plain) {
        for (int c = 0; c < def.columns.size(); ++c)
            addColumn(c, def.columns.at(c).label, 1);
    }
    n = 0;
    for (const QJsonValue& v : r.list(QStringLiteral("detail"))) {
        const QString where = QStringLiteral("detail column %1").arg(++n);
        const QJsonObject o = r.entry(v, where);
        addColumn(r.column(o, where), o.value(QStringLiteral("label")).toString(),
                  r.number(o, "width", 1, where));
    }
    if (l.columns.isEmpty() && !hasPicture)
        r.fail(QStringLiteral("\"detail\""), QStringLiteral("must list at least one column"));
    l.detailHeight = kLineHeight;
    if (hasPicture) {
        const QJsonObject o = picture.toObject();
        const int column = r.column(o, pictureWhere);
        DetailColumn c;
        c.heading = def.columns.at(column).label;
        c.fixedWidth = r.number(o, "width_mm", 20, pictureWhere) * kPointsPerMm + 2 * kPadding;
        c.cell = cellsItem({{QString(), column}});
        c.cell.picture = true;
        l.columns << c;
        l.detailHeight =
            std::max(kLineHeight, r.number(o, "height_mm", 20, pictureWhere) * kPointsPerMm + 2 * kPadding);
    }

    n = 0;
    l.totalFont.bold = true;
    for (const QJsonValue& v : r.list(QStringLiteral("totals"))) {
        const QString where = QStringLiteral("total %1").arg(++n);
        const QJsonObject o = r.entry(v, where);
        Total t{o.value(QStringLiteral("label")).toString(), r.column(o, where), -1};
        for (int i = 0; i < l.columns.size(); ++i) {
            if (!l.columns.at(i).cell.picture && l.columns.at(i).cell.value.parts.first().column == t.column)
                t.detailIndex = i;
        }
        l.totals << t;
    }

    addFooter(l, title);
    return l;
}

// ---------------------------------------------------------------------------------------------
// Page breaks

void Paginator::setLayout(const ReportLayout& layout) {
    layout_ = layout;
    layOutColumns();
}

void Paginator::paginate(const QPageLayout& page, long rows) {
    paper_ = page.fullRectPoints();
    printable_ = page.paintRectPoints();
    rows_ = std::max(0L, rows);
    layOutColumns();

    const double body = std::max(
        0.0, printable_.height() - layout_.header.height - layout_.headingHeight - layout_.footer.height);
    const double totals = layout_.totals.size() * layout_.totalHeight;

    // A running offset down the body; a row that would cross its bottom starts the next page (a
    // row taller than the body still gets a page of its own).
    pageStarts_.clear();
    double offset = 0;
    for (long row = 1; row <= rows_; ++row) {
        if (row == 1 || offset + layout_.detailHeight > body) {
            pageStarts_.push_back(row);
            offset = 0;
        }
        offset += layout_.detailHeight;
    }
    // The totals follow the last row, on a page of their own when they do not fit under it.
    totalsOwnPage_ = rows_ > 0 && totals > 0 && offset + totals > body;
    if (pageStarts_.empty() || totalsOwnPage_)
        pageStarts_.push_back(0);
}

long Paginator::firstRow(int page) const {
    if (page < 1 || page > pageCount())
        return 0;
    return pageStarts_[page - 1];
}

long Paginator::lastRow(int page) const {
    if (firstRow(page) == 0)
        return 0;
    if (page < pageCount() && pageStarts_[page] > 0)
        return pageStarts_[page] - 1;
    return rows_;
}

int Paginator::pageOfRow(long row) const {
    if (row < 1 || rows_ == 0)
        return 1;
    row = std::min(row, rows_);
    // The pages with rows come first, their first rows ascending.
    const auto end = pageStarts_.end() - (totalsOwnPage_ ? 1 : 0);
    return static_cast<int>(std::upper_bound(pageStarts_.begin(), end, row) - pageStarts_.begin());
}

// ---------------------------------------------------------------------------------------------
// Painting

struct Paginator::PaintContext {
    QPainter& painter;
    const DataStore& store;
    const PictureLoader& pictures;
    int page;
    QList<double> edges;  // x of the detail columns' borders, points on the paper
    // The text size of each detail column on this page: the largest at which every value of the
    // column on the page fits, so a column does not change size from row to row.
    QList<double> columnSizes;
};

void Paginator::usePoints(QPainter& painter, double zoom) {
    const QPaintDevice* d = painter.device();
    painter.scale(zoom * d->logicalDpiX() / 72.0, zoom * d->logicalDpiY() / 72.0);
}

QList<double> Paginator::columnEdges() const {
    return edges_;
}

// The columns share the printable width by their weights, but a column whose heading would not fit
// on two lines at the heading's size gets the width it needs, the others sharing what is left; when
// even that is too little, at the smallest readable heading size. Only when the headings cannot fit
// at all is every column narrowed alike.
void Paginator::layOutColumns() {
    const QList<DetailColumn>& columns = layout_.columns;
    const qsizetype n = columns.size();
    double fixed = 0;
    for (const DetailColumn& c : columns)
        fixed += c.fixedWidth;
    const double share = std::max(0.0, printable_.width() - fixed);

    // A heading stands over its own column and those after it without one ("Metal" over three).
    const auto needs = [&](const LayoutFont& font) {
        QList<double> need(n, 0.0);
        for (qsizetype c = 0; c < n; ++c) {
            if (columns.at(c).fixedWidth <= 0 && !columns.at(c).heading.isEmpty())
                need[c] = twoLineWidth(columns.at(c).heading, font) + 2 * kPadding + 1;
        }
        return need;
    };
    QList<double> need = needs(layout_.headingFont);
    const auto total = [](const QList<double>& l) { return std::accumulate(l.begin(), l.end(), 0.0); };
    if (total(need) > share) {
        LayoutFont small = layout_.headingFont;
        small.size = minimumSize(small);
        need = needs(small);
    }

    QList<double> width(n, 0.0);
    if (total(need) >= share) {
        const double scale = total(need) > 0 ? share / total(need) : 0;
        for (qsizetype c = 0; c < n; ++c)
            width[c] = columns.at(c).fixedWidth > 0 ? 0 : need[c] * scale;
    } else {
        // Columns below their need are held at it; the rest share the remainder by weight, until
        // no column falls below its need.
        QList<bool> held(n, false);
        for (bool again = true; again;) {
            again = false;
            double left = share, weights = 0;
            for (qsizetype c = 0; c < n; ++c) {
                if (columns.at(c).fixedWidth > 0)
                    continue;
                if (held[c])
                    left -= need[c];
                else
                    weights += columns.at(c).weight;
            }
            for (qsizetype c = 0; c < n; ++c) {
                if (columns.at(c).fixedWidth > 0)
                    continue;
                width[c] = held[c] ? need[c] : (weights > 0 ? left * columns.at(c).weight / weights : 0);
                if (!held[c] && width[c] < need[c]) {
                    held[c] = true;
                    again = true;
                }
            }
        }
    }

    edges_.clear();
    double x = printable_.left();
    edges_ << x;
    for (qsizetype c = 0; c < n; ++c) {
        x += columns.at(c).fixedWidth > 0 ? columns.at(c).fixedWidth : width[c];
        edges_ << x;
    }
}

QString Paginator::valueText(const PaintContext& ctx, const LayoutValue& v, long row) const {
    switch (v.source) {
        case LayoutValue::Source::Text:
            return v.text;
        case LayoutValue::Source::PageOf:
            return QStringLiteral("Page %1 of %2").arg(ctx.page).arg(pageCount());
        case LayoutValue::Source::Cells:
            break;
    }
    // Each part as "label value"; an empty report shows the labels alone.
    QStringList out;
    for (const LayoutValue::Part& p : v.parts) {
        const QString value = row > 0 ? cellText(ctx.store, row, p.column).trimmed() : QString();
        if (!p.label.isEmpty())
            out << p.label;
        if (!value.isEmpty())
            out << value;
    }
    return out.join(QLatin1Char(' '));
}

QRectF Paginator::cellTextRect(const PaintContext& ctx, int column, double top) const {
    return QRectF(ctx.edges[column], top, ctx.edges[column + 1] - ctx.edges[column], layout_.detailHeight)
        .adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

void Paginator::paintItem(const PaintContext& ctx, const LayoutItem& item, const QRectF& rect, long row,
                          double textSize) const {
    QPainter& p = ctx.painter;
    if (item.picture) {
        const QRectF box = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const QString path = row > 0 ? valueText(ctx, item.value, row) : QString();
        if (!path.isEmpty() && ctx.pictures && box.isValid()) {
            const QImage img = ctx.pictures(path, p.transform().mapRect(box).size().toSize());
            if (!img.isNull()) {
                QSizeF s = img.size();
                s.scale(box.size(), Qt::KeepAspectRatio);
                QRectF target(QPointF(), s);
                target.moveCenter(box.center());
                p.drawImage(target, img);
            }
        }
        // The frame stays when the picture is missing or unreadable: an empty frame in its place.
        p.setPen(QPen(Qt::gray, layout_.lineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
        return;
    }
    if (item.frame) {
        p.setPen(QPen(Qt::black, layout_.lineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect);
    }
    const QString text = valueText(ctx, item.value, row);
    if (text.isEmpty())
        return;
    p.setPen(Qt::black);
    drawText(p, rect.adjusted(kPadding, 0, -kPadding, 0), int(item.align), text, item.font, textSize);
}

void Paginator::paintBand(const PaintContext& ctx, const LayoutBand& band, double top) const {
    const long row = ctx.store.rowCount() > 0 ? 1 : 0;  // header fields come from row 1
    const double w = printable_.width();
    for (const LayoutItem& item : band.items) {
        const QRectF rect(printable_.left() + w * item.x, top + item.y, w * item.width, item.height);
        paintItem(ctx, item, rect, row);
    }
}

void Paginator::paintHeadings(const PaintContext& ctx, double top) const {
    QPainter& p = ctx.painter;
    p.setPen(QPen(Qt::black, layout_.lineWidth));
    p.setBrush(QColor(235, 235, 235));
    // A column without a heading of its own stands under the heading before it ("Metal" over
    // metal, karatage and tone).
    const int n = static_cast<int>(layout_.columns.size());
    for (int c = 0; c < n;) {
        int end = c + 1;
        while (end < n && layout_.columns.at(end).heading.isEmpty() && !layout_.columns.at(end).cell.picture)
            ++end;
        const QRectF cell(ctx.edges[c], top, ctx.edges[end] - ctx.edges[c], layout_.headingHeight);
        p.drawRect(cell);
        drawText(p, cell.adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::AlignCenter,
                 layout_.columns.at(c).heading, layout_.headingFont);
        c = end;
    }
}

void Paginator::paintRow(const PaintContext& ctx, long row, double top) const {
    QPainter& p = ctx.painter;
    for (int c = 0; c < layout_.columns.size(); ++c) {
        const QRectF cell(ctx.edges[c], top, ctx.edges[c + 1] - ctx.edges[c], layout_.detailHeight);
        p.setPen(QPen(Qt::black, layout_.lineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell);
        const LayoutItem& item = layout_.columns.at(c).cell;
        paintItem(ctx, item, item.picture ? cell : cell.adjusted(0, kPadding, 0, -kPadding), row,
                  ctx.columnSizes.value(c));
    }
}

void Paginator::paintTotals(const PaintContext& ctx, double top) const {
    QPainter& p = ctx.painter;
    const DataStore& store = ctx.store;
    for (const ReportLayout::Total& t : layout_.totals) {
        p.setFont(deviceFont(layout_.totalFont, p));
        double sum = 0;
        for (long r = 1; r <= store.rowCount(); ++r)
            sum += store.rowData(r).values.at(t.column).toDouble();
        const QRectF line(printable_.left(), top, printable_.width(), layout_.totalHeight);
        p.setPen(Qt::black);
        if (t.detailIndex >= 0) {
            const QRectF cell(ctx.edges[t.detailIndex], top,
                              ctx.edges[t.detailIndex + 1] - ctx.edges[t.detailIndex], layout_.totalHeight);
            p.drawText(QRectF(line.left(), top, cell.left() - line.left() - kPadding, line.height()),
                       Qt::AlignRight | Qt::AlignVCenter, t.label);
            p.setPen(QPen(Qt::black, layout_.lineWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell);
            drawText(p, cell.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignRight | Qt::AlignVCenter,
                     numberToText(sum), layout_.totalFont);
        } else {
            p.drawText(line.adjusted(kPadding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       t.label + QLatin1Char(' ') + numberToText(sum));
        }
        top += layout_.totalHeight;
    }
}

void Paginator::paintPage(QPainter& painter, int page, const DataStore& store,
                          const PictureLoader& pictures) const {
    if (page < 1 || page > pageCount())
        return;
    PaintContext ctx{painter, store, pictures, page, columnEdges(), {}};
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    // Rows beyond those held (the rows changed since the pages were laid out) are left out.
    const long first = firstRow(page);
    const long last = std::min(lastRow(page), store.rowCount());
    for (int c = 0; c < layout_.columns.size(); ++c) {
        const LayoutItem& item = layout_.columns.at(c).cell;
        double size = item.font.size;
        if (!item.picture) {
            const QRectF rect = cellTextRect(ctx, c, 0);
            for (long row = first; row > 0 && row <= last && size > minimumSize(item.font); ++row) {
                const QString text = valueText(ctx, item.value, row);
                if (!text.isEmpty())
                    size = std::min(size, fittedSize(painter, rect, int(item.align), text, item.font));
            }
        }
        ctx.columnSizes << size;
    }

    double top = printable_.top();
    paintBand(ctx, layout_.header, top);
    top += layout_.header.height;
    paintHeadings(ctx, top);
    top += layout_.headingHeight;
    for (long row = first; row > 0 && row <= last; ++row) {
        paintRow(ctx, row, top);
        top += layout_.detailHeight;
    }
    if (rows_ > 0 && page == pageCount())
        paintTotals(ctx, top);
    paintBand(ctx, layout_.footer, printable_.bottom() - layout_.footer.height);
    painter.restore();
}

}  // namespace host
