#include "host/ui/paginator.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "host/core/datastore.h"
#include "host/core/numtext.h"

namespace host {

namespace {

// Text too big for its box is drawn smaller, but never below this many points (nor below its own
// size): under it a heading or a value can no longer be read on paper or at actual size on screen.
constexpr double kMinReadable = 7;
// A paper too narrow for the report gets the page scaled down, but only so far that text of the
// smallest readable size is still this many points on paper; a narrower paper is refused.
constexpr double kMinPrinted = 5;
constexpr double kMaxScale = kMinReadable / kMinPrinted;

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

// Whether a line may break before and after `c` without a blank: Chinese, Japanese and Korean
// text runs without blanks between its words.
bool breaksAround(char32_t c) {
    switch (QChar::script(c)) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Bopomofo:
            return true;
        default:
            return (c >= 0x3000 && c <= 0x303f) ||
                   (c >= 0xff00 && c <= 0xffef);  // CJK punctuation, full width
    }
}

// The pieces of one paragraph a line may break between: the words between blanks, and each Chinese,
// Japanese or Korean character on its own. A number or a code is one piece, never broken.
struct Piece {
    QString text;
    bool blankBefore = false;
};
QList<Piece> pieces(const QString& paragraph) {
    QList<Piece> out;
    QString word;
    bool blank = false, wordBlank = false;
    const auto flush = [&] {
        if (!word.isEmpty())
            out.append({word, wordBlank});
        word.clear();
    };
    for (const char32_t c : paragraph.toUcs4()) {
        if (QChar::isSpace(c)) {
            flush();
            blank = true;
        } else if (breaksAround(c)) {
            flush();
            out.append({QString::fromUcs4(&c, 1), blank});
            blank = false;
        } else {
            if (word.isEmpty())
                wordBlank = blank;
            word += QString::fromUcs4(&c, 1);
            blank = false;
        }
    }
    flush();
    return out;
}

// Whether `text` is one piece: no blank and nothing that breaks around it (a quick look).
bool isOnePiece(const QString& text) {
    for (const QChar c : text) {
        if (c.isSpace() || c.unicode() >= 0x2e80)
            return false;
    }
    return !text.isEmpty();
}

// `text` broken into lines between its pieces only, never inside a number or a code: a piece wider
// than `width` stands alone on its line. Qt's own word wrap breaks such a word anywhere at need
// ("NC0704-" over "10", "1." over "75"), which reads as other values.
QStringList linesAtBlanks(const QString& text, const QFontMetricsF& fm, double width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const Piece& piece : pieces(paragraph)) {
            const QString longer =
                line.isEmpty() ? piece.text
                               : line + (piece.blankBefore ? QStringLiteral(" ") : QString()) + piece.text;
            if (line.isEmpty() || fm.horizontalAdvance(longer) <= width) {
                line = longer;
            } else {
                lines << line;
                line = piece.text;
            }
        }
        lines << line;
    }
    return lines;
}

// Whether `lines` in `fm` fit into `rect`.
bool linesFit(const QStringList& lines, const QFontMetricsF& fm, const QRectF& rect) {
    double widest = 0;
    for (const QString& l : lines)
        widest = std::max(widest, fm.horizontalAdvance(l));
    return widest <= rect.width() + 0.01 &&
           lines.size() * fm.lineSpacing() - fm.leading() <= rect.height() + 0.01;
}

// The size, in points, at which `text` fits into `rect` in `f`, wrapped at blanks: `f.size` when it
// fits; smaller, down to the readable minimum, for a word wider than the box or more lines than the
// box holds. Only the cell that does not fit is drawn smaller, never its whole column.
double fittedSize(const QPainter& p, const QRectF& rect, const QString& text, const LayoutFont& f) {
    LayoutFont fitted = f;
    for (int tries = 0; tries < 8; ++tries) {
        const QFontMetricsF fm(deviceFont(fitted, p), p.device());
        const QStringList lines = linesAtBlanks(text, fm, rect.width());
        if (linesFit(lines, fm, rect) || fitted.size <= minimumSize(f))
            break;
        double widest = 0;
        for (const QString& l : lines)
            widest = std::max(widest, fm.horizontalAdvance(l));
        const double scale = std::min(rect.width() / std::max(widest, 0.01),
                                      rect.height() / std::max(lines.size() * fm.lineSpacing(), 0.01));
        // Shrinking rewraps the text, so step and measure again.
        fitted.size = std::max(minimumSize(f), fitted.size * std::max(0.8, std::min(scale, 0.97)));
    }
    return fitted.size;
}

// The mark that ends a text cut to its box.
const QString kCut = QString(QChar(0x2026));

// `line` cut so that it and the mark fit `width`.
QString cutLine(QString line, const QFontMetricsF& fm, double width) {
    while (!line.isEmpty() && fm.horizontalAdvance(line + kCut) > width + 0.01)
        line.chop(1);
    return line.trimmed() + kCut;
}

// Draws `text` wrapped at blanks in `f` at `size` points (0: the size at which it fits), aligned in
// `rect` by `flags`. Text that does not fit even at the smallest readable size keeps to `rect`: the
// lines its height holds, each no wider than it, a cut one ending in the mark, and nothing painted
// beyond it (a neighbouring cell or row stays as it is).
void drawText(QPainter& p, const QRectF& rect, int flags, const QString& text, LayoutFont f,
              double size = 0) {
    f.size = size > 0 ? size : fittedSize(p, rect, text, f);
    const QFont font = deviceFont(f, p);
    p.setFont(font);
    const QFontMetricsF fm(font, p.device());
    QStringList lines = linesAtBlanks(text, fm, rect.width());
    bool cut = false;
    const auto room =
        qsizetype(std::max(1.0, std::floor((rect.height() + fm.leading() + 0.01) / fm.lineSpacing())));
    if (lines.size() > room) {
        lines.resize(room);
        lines.last() = cutLine(lines.last(), fm, rect.width());
        cut = true;
    }
    for (QString& line : lines) {
        if (fm.horizontalAdvance(line) > rect.width() + 0.01) {
            line = cutLine(line, fm, rect.width());
            cut = true;
        }
    }
    const double height = lines.size() * fm.lineSpacing() - fm.leading();
    double top = rect.top();
    if (flags & Qt::AlignBottom)
        top = rect.bottom() - height;
    else if (flags & Qt::AlignVCenter)
        top = rect.top() + (rect.height() - height) / 2;
    // A box lower than one line still shows the top of it, cut at the box.
    const bool clip = cut || height > rect.height() + 0.01;
    if (clip) {
        p.save();
        p.setClipRect(rect, Qt::IntersectClip);
        top = std::max(top, rect.top());
    }
    const int horizontal = flags & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        p.drawText(QRectF(rect.left(), top, rect.width(), fm.height()),
                   horizontal | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, line);
        top += fm.lineSpacing();
    }
    if (clip)
        p.restore();
}

// A device of 72 dots per inch, where a dot is a point: text measured on it is measured in points.
QPaintDevice& pointDevice() {
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = qRound(72 / 0.0254);
        img.setDotsPerMeterX(dotsPerMeter);
        img.setDotsPerMeterY(dotsPerMeter);
        return img;
    }();
    return device;
}

// Metrics, in points, of `f` at `size` points.
QFontMetricsF pointMetrics(const LayoutFont& f, double size) {
    QFont font(f.family);
    font.setPointSizeF(size);
    font.setBold(f.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return QFontMetricsF(font, &pointDevice());
}

// Width in points of `text` in `f`.
double textWidth(const QString& text, const LayoutFont& f) {
    return pointMetrics(f, f.size).horizontalAdvance(text);
}

// The labelled cells of `v` on `row`, each as "label value"; an empty report (row 0) shows the
// labels alone.
QString cellsText(const DataStore& store, const LayoutValue& v, long row) {
    QStringList out;
    for (const LayoutValue::Part& p : v.parts) {
        const QString value = row > 0 ? cellText(store, row, p.column).trimmed() : QString();
        if (!p.label.isEmpty())
            out << p.label;
        if (!value.isEmpty())
            out << value;
    }
    return out.join(QLatin1Char(' '));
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

// The widest word of the texts given to it. An order repeats most of its values, and most are one
// piece: each distinct text (and number) is looked at once, a plain one measured whole.
class WidestWord {
public:
    explicit WidestWord(const QFontMetricsF& fm) : fm_(fm) {}
    void add(const QString& text) {
        if (seenTexts_.contains(text))
            return;
        seenTexts_.insert(text);
        if (isOnePiece(text)) {
            widest_ = std::max(widest_, fm_.horizontalAdvance(text));
            return;
        }
        for (const Piece& piece : pieces(text)) {
            if (!seen_.contains(piece.text)) {
                seen_.insert(piece.text);
                widest_ = std::max(widest_, fm_.horizontalAdvance(piece.text));
            }
        }
    }
    // False for a number measured before: a number's text depends on its value alone.
    bool firstNumber(double d) {
        if (seenNumbers_.contains(d))
            return false;
        seenNumbers_.insert(d);
        return true;
    }
    double widest() const { return widest_; }

private:
    const QFontMetricsF& fm_;
    QSet<QString> seen_, seenTexts_;
    QSet<double> seenNumbers_;
    double widest_ = 0;
};

// The widest word, in points, of the detail cell `item` over every row of `store`.
double widestWordOf(const DataStore& store, const LayoutItem& item) {
    const QFontMetricsF fm = pointMetrics(item.font, item.font.size);
    WidestWord words(fm);
    const QList<LayoutValue::Part>& parts = item.value.parts;
    const bool plain = item.value.source == LayoutValue::Source::Cells && parts.size() == 1 &&
                       parts.first().label.isEmpty() && parts.first().column >= 0;
    const ColumnType type =
        plain ? store.definition().columns.at(parts.first().column).type : ColumnType::Text;
    for (long row = 1; row <= store.rowCount(); ++row) {
        if (plain && type == ColumnType::Number) {
            const QVariant v = store.rowData(row).values.at(parts.first().column);
            if (v.isNull() || !words.firstNumber(v.toDouble()))
                continue;
        }
        words.add(plain && type == ColumnType::Text
                      ? store.rowData(row).values.at(parts.first().column).toString().trimmed()
                      : cellsText(store, item.value, row));
    }
    return words.widest();
}

// The least printable width (points) at which the header or footer field `item` fits its box at
// the smallest readable size, found by halving (a wider box never needs more lines); 0 for a field
// without text or that no width makes fit its height (it is drawn as it comes).
double fittingPrintable(const DataStore& store, const LayoutItem& item, long row) {
    if (item.picture || item.width <= 0)
        return 0;
    const QString text = item.value.source == LayoutValue::Source::Text ? item.value.text
                         : item.value.source == LayoutValue::Source::PageOf
                             ? QStringLiteral("Page 9999 of 9999")
                             : cellsText(store, item.value, row);
    if (text.isEmpty())
        return 0;
    const QFontMetricsF fm = pointMetrics(item.font, minimumSize(item.font));
    const auto fits = [&](double printable) {
        const QRectF box(0, 0, printable * item.width - 2 * kCellPadding, item.height);
        return box.width() > 0 && linesFit(linesAtBlanks(text, fm, box.width()), fm, box);
    };
    double low = 0, high = 4000;
    if (!fits(high))
        return 0;
    while (high - low > 0.5) {
        const double mid = (low + high) / 2;
        (fits(mid) ? high : low) = mid;
    }
    return high;
}

// Widths of the detail columns that are not fixed (fixed ones 0), `need` scaled to `share` in all.
QList<double> scaledToShare(const QList<DetailColumn>& columns, const QList<double>& need, double share) {
    const double total = std::accumulate(need.begin(), need.end(), 0.0);
    const double scale = total > 0 ? share / total : 0;
    QList<double> width(columns.size(), 0.0);
    for (qsizetype c = 0; c < columns.size(); ++c)
        width[c] = columns.at(c).fixedWidth > 0 ? 0 : need[c] * scale;
    return width;
}

// Widths of the detail columns that are not fixed (fixed ones 0) sharing `share` by weight: columns
// below their need are held at it, the rest share the remainder by weight, until no column falls
// below its need.
QList<double> sharedByWeight(const QList<DetailColumn>& columns, const QList<double>& need, double share) {
    const qsizetype n = columns.size();
    QList<double> width(n, 0.0);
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
    return width;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Page breaks

void Paginator::setLayout(const ReportLayout& layout) {
    layout_ = layout;
    layOutColumns();
}

void Paginator::paginate(const QPageLayout& page, long rows) {
    paperReal_ = page.fullRectPoints();
    const QRectF printable = page.paintRectPoints();
    rows_ = std::max(0L, rows);
    // The detail columns need this much width at the smallest readable size. A narrower paper
    // gets the page laid out on a larger sheet of its shape, painted scaled down to the paper's
    // width: everything smaller alike, as the preview's Fit Width shows a page, and nothing cut.
    // So far only as the text stays readable on paper: beyond that, values too long for their
    // cells are cut, and a paper too narrow even for the headings is not printable (readable()).
    const QList<double> least = needs(minimumSize(layout_.headingFont), true);
    const QList<double> headingsOnly = needs(minimumSize(layout_.headingFont), true, false);
    double fixed = 0;
    for (const DetailColumn& c : layout_.columns)
        fixed += c.fixedWidth;
    const auto sum = [](const QList<double>& l) { return std::accumulate(l.begin(), l.end(), 0.0); };
    const double wanted = std::max(fixed + sum(least), bandWidth_);
    const double layout = fixed + sum(headingsOnly);
    const double width = printable.width();
    scale_ = 1.0;
    if (width > 0 && wanted > width)
        scale_ = std::max(std::min(wanted / width, kMaxScale), layout / width);
    // (a point more: the print system takes a paper's size in whole points)
    narrowest_ = layout / kMaxScale + (paperReal_.width() - width) + 1;
    readable_ = width > 0 && layout / width <= kMaxScale + 1e-9;
    printable_ = QRectF(printable.topLeft() * scale_, printable.size() * scale_);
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
};

void Paginator::usePoints(QPainter& painter, double zoom) {
    const QPaintDevice* d = painter.device();
    painter.scale(zoom * d->logicalDpiX() / 72.0, zoom * d->logicalDpiY() / 72.0);
}

QList<double> Paginator::columnEdges() const {
    return edges_;
}

QList<double> Paginator::needs(double headingSize, bool smallest, bool values) const {
    const QList<DetailColumn>& columns = layout_.columns;
    const qsizetype n = columns.size();
    LayoutFont heading = layout_.headingFont;
    heading.size = headingSize;
    QList<double> need(n, 0.0);
    for (qsizetype c = 0; c < n; ++c) {
        if (columns.at(c).fixedWidth > 0)
            continue;
        // A heading stands over its own column and those after it without one ("Metal" over three).
        if (!columns.at(c).heading.isEmpty())
            need[c] = twoLineWidth(columns.at(c).heading, heading) + 2 * kCellPadding + 1;
        // The widest word of its values, at the cell's size or the smallest readable one.
        if (values && c < widestWord_.size() && widestWord_.at(c) > 0) {
            const LayoutFont& f = columns.at(c).cell.font;
            const double size = smallest ? minimumSize(f) : f.size;
            need[c] = std::max(need[c], widestWord_.at(c) * size / f.size + 4 * kCellPadding + 1);
        }
    }
    return need;
}

void Paginator::measure(const DataStore& store) {
    const QList<DetailColumn>& columns = layout_.columns;
    widestWord_ = QList<double>(columns.size(), 0.0);
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const LayoutItem& item = columns.at(c).cell;
        if (!item.picture && columns.at(c).fixedWidth <= 0)
            widestWord_[c] = widestWordOf(store, item);
    }

    // The header and footer fields wrap in their boxes; the printable width at which each fits its
    // box at the smallest readable size.
    bandWidth_ = 0;
    const long row = store.rowCount() > 0 ? 1 : 0;
    for (const LayoutBand* band : {&layout_.header, &layout_.footer}) {
        for (const LayoutItem& item : band->items)
            bandWidth_ = std::max(bandWidth_, fittingPrintable(store, item, row));
    }
}

// The columns share the printable width by their weights, but a column whose heading would not fit
// on two lines at the heading's size, or whose widest value would not fit at the cell's size, gets
// the width it needs, the others sharing what is left; when even that is too little, what they need
// at the smallest readable size, and when even that is too little, what their headings need (the
// values too wide are cut in their cells). A paper too narrow for more is scaled (paginate) as far as
// it stays readable.
void Paginator::layOutColumns() {
    const QList<DetailColumn>& columns = layout_.columns;
    const qsizetype n = columns.size();
    double fixed = 0;
    for (const DetailColumn& c : columns)
        fixed += c.fixedWidth;
    const double share = std::max(0.0, printable_.width() - fixed);

    QList<double> need = needs(layout_.headingFont.size, false);
    const auto total = [](const QList<double>& l) { return std::accumulate(l.begin(), l.end(), 0.0); };
    if (total(need) > share)
        need = needs(minimumSize(layout_.headingFont), true);
    // A value too long for any layout (it is cut in its cell) takes no heading's room. (A page laid
    // out on a larger sheet for its values has just their room, give or take the rounding.)
    if (total(need) > share + 0.5)
        need = needs(minimumSize(layout_.headingFont), true, false);

    const QList<double> width =
        total(need) >= share ? scaledToShare(columns, need, share) : sharedByWeight(columns, need, share);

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
    return cellsText(ctx.store, v, row);
}

QRectF Paginator::cellTextRect(const PaintContext& ctx, int column, double top) const {
    return QRectF(ctx.edges[column], top, ctx.edges[column + 1] - ctx.edges[column], layout_.detailHeight)
        .adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding);
}

void Paginator::paintItem(const PaintContext& ctx, const LayoutItem& item, const QRectF& rect, long row,
                          double textSize) const {
    QPainter& p = ctx.painter;
    if (item.picture) {
        const QRectF box = rect.adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding);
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
    drawText(p, rect.adjusted(kCellPadding, 0, -kCellPadding, 0), int(item.align), text, item.font, textSize);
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
        drawText(p, cell.adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding), Qt::AlignCenter,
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
        paintItem(ctx, item, item.picture ? cell : cell.adjusted(0, kCellPadding, 0, -kCellPadding), row);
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
            p.drawText(QRectF(line.left(), top, cell.left() - line.left() - kCellPadding, line.height()),
                       Qt::AlignRight | Qt::AlignVCenter, t.label);
            p.setPen(QPen(Qt::black, layout_.lineWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell);
            drawText(p, cell.adjusted(kCellPadding, 0, -kCellPadding, 0), Qt::AlignRight | Qt::AlignVCenter,
                     numberToText(sum), layout_.totalFont);
        } else {
            p.drawText(line.adjusted(kCellPadding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       t.label + QLatin1Char(' ') + numberToText(sum));
        }
        top += layout_.totalHeight;
    }
}

void Paginator::paintPage(QPainter& painter, int page, const DataStore& store,
                          const PictureLoader& pictures) const {
    if (page < 1 || page > pageCount())
        return;
    PaintContext ctx{painter, store, pictures, page, columnEdges()};
    painter.save();
    // A paper too narrow for the report is painted on as a larger one scaled down to fit it.
    painter.scale(1 / scale_, 1 / scale_);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    // Rows beyond those held (the rows changed since the pages were laid out) are left out.
    const long first = firstRow(page);
    const long last = std::min(lastRow(page), store.rowCount());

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
