/*
 * Keeps one worksheet in memory while its top rows are streamed out. Rows up to writtenRows_ are
 * forgotten by forgetRows() and refused afterwards, and so are merges and pictures that lie in
 * them. The held rows live in rows_, and their cells carry ids into two tables: formats_ for
 * interned Format records and texts_ for their text, whose slots are reused through freeTexts_.
 * SheetRange, SheetFont and SheetBorder are handles that carry the sheet, a kind and bounds. Each
 * setter turns into a FormatChange that applyFormat() applies to cells, rows, columns or the whole
 * sheet. Merges are kept in merges_, with ids offset by mergesGone_ and a per-cell index in
 * mergeAt_, and each picture file is checked once and its data held until its row is written.
 */
#include "host/core/sheet.h"

#include "host/core/errors.h"
#include "host/core/picturefile.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace host {

namespace {

// Row heights are in points and column widths in characters; setRowHeight() and setColumnWidth()
// accept values from 0 up to these bounds.
constexpr double kMaxRowHeight = 409.5;
constexpr double kMaxColumnWidth = 255;

// Packs the row into the high 32 bits and the column into the low 32, so each valid cell gets its
// own key; for example, row 2, column 3 gives 0x0000000200000003.
uint64_t cellKey(int r, int c) {
    return (uint64_t(uint32_t(r)) << 32) | uint32_t(c);
}

// Rows and columns are 1-based, and both bounds are inclusive.
bool validCell(int r, int c) {
    return r >= 1 && r <= xl::MaxRows && c >= 1 && c <= xl::MaxColumns;
}

void checkCell(int r, int c) {
    if (!validCell(r, c))
        throw RuntimeError(QStringLiteral("Cell (%1, %2) is outside the sheet").arg(r).arg(c));
}

// Linear search, which is enough for the handful of enum values each caller lists.
template <size_t N>
bool oneOf(int value, const int (&known)[N]) {
    return std::find(std::begin(known), std::end(known), value) != std::end(known);
}

// Only the listed xl constants pass, so no other number ever reaches a Format's hAlign.
bool validHAlign(int a) {
    static constexpr int known[] = {xl::HAlignGeneral,
                                    xl::HAlignLeft,
                                    xl::HAlignCenter,
                                    xl::HAlignRight,
                                    xl::HAlignFill,
                                    xl::HAlignJustify,
                                    xl::HAlignCenterAcrossSelection,
                                    xl::HAlignDistributed};
    return oneOf(a, known);
}

bool validVAlign(int a) {
    static constexpr int known[] = {xl::VAlignTop, xl::VAlignCenter, xl::VAlignBottom, xl::VAlignJustify,
                                    xl::VAlignDistributed};
    return oneOf(a, known);
}

// LineStyleNone is in the list, so a border can also be set back to no line.
bool validLineStyle(int s) {
    static constexpr int known[] = {xl::Continuous, xl::Dash,       xl::Dot,          xl::Double,
                                    xl::DashDot,    xl::DashDotDot, xl::SlantDashDot, xl::LineStyleNone};
    return oneOf(s, known);
}

// Excel's row heights for Arial at 96 dpi: font size -> row height, both in points.
struct HeightEntry {
    double size;
    double height;
};
// Entries are sorted by ascending size; standardRowHeight() relies on this for its scan and scales
// from the first and last entries outside the table.
constexpr HeightEntry kArialRowHeights[] = {
    {6, 8.25},   {7, 9.75}, {8, 11.25},  {9, 12},     {10, 12.75}, {11, 14.25},
    {12, 15.75}, {14, 18},  {16, 20.25}, {18, 23.25}, {20, 25.5},  {22, 27.75},
    {24, 30},    {26, 33},  {28, 35.25}, {36, 45},    {48, 60},    {72, 90},
};

// The column of the letters at `i` of a cell reference (after an optional '$'), `i` moved past
// them; 0 when there are none or more than three.
qint64 readColumnLetters(QStringView s, int& i) {
    // Reads only ASCII letters and folds them to upper case in base 26 with A = 1, so "AB" gives 1
    // * 26 + 2 = 28. A fourth letter makes the result 0; validCell() checks the range later.
    const int n = int(s.size());
    if (i < n && s[i] == u'$')
        ++i;
    qint64 c = 0;
    int letters = 0;
    while (i < n && s[i].isLetter() && s[i].unicode() < 128) {
        c = c * 26 + (s[i].toUpper().unicode() - 'A' + 1);
        ++i;
        if (++letters > 3)
            return 0;
    }
    return c;
}

// The row of the digits at `i` of a cell reference (after an optional '$'), `i` moved past them;
// -1 when there are none or more than seven.
qint64 readRowDigits(QStringView s, int& i) {
    // Reads only ASCII digits, so at most seven of them always fit in an int; "A" or "A$" return
    // -1 because no digit follows.
    const int n = int(s.size());
    if (i < n && s[i] == u'$')
        ++i;
    qint64 r = 0;
    int digits = 0;
    while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
        r = r * 10 + (s[i].unicode() - '0');
        ++i;
        if (++digits > 7)
            return -1;
    }
    return digits == 0 ? -1 : r;
}

// Parses one cell reference ("A1", "$A$1") into row and column; false if it is not one.
bool parseCellRef(QStringView s, int* row, int* col) {
    // Letters must come first, then digits, with nothing after them: "$B$12" gives row 12 and
    // column 2, while "1A", "A1B" and references outside the sheet return false. The outputs are
    // written only on success.
    int i = 0;
    const qint64 c = readColumnLetters(s, i);
    if (c == 0)
        return false;
    const qint64 r = readRowDigits(s, i);
    if (r < 0 || i != int(s.size()))
        return false;
    if (!validCell(int(r), int(c)))
        return false;
    *row = int(r);
    *col = int(c);
    return true;
}

// One end of a whole-rows ("13", "$13") or whole-columns ("A", "$C") address, as Excel writes
// them, into `value`; false if it is not one.
bool parseWholeRef(QStringView part, bool letters, int* value) {
    // A single leading '$' is dropped. In the letters branch "C" gives 3, and the check against
    // MaxColumns comes before each multiplication, so a long run of letters stops before the int
    // can overflow.
    if (part.startsWith(u'$'))
        part = part.mid(1);
    if (part.isEmpty())
        return false;
    if (letters) {
        int c = 0;
        for (QChar ch : part) {
            if (!ch.isLetter() || ch.unicode() >= 128 || c > xl::MaxColumns)
                return false;
            c = c * 26 + (ch.toUpper().unicode() - 'A' + 1);
        }
        *value = c;
        // value is written even when the answer is false; callers use it only when it is true.
        return c >= 1 && c <= xl::MaxColumns;
    }
    // In the digits branch, zero and negative numbers fail the range check just like text that is
    // not a number.
    bool ok = false;
    const int r = part.toInt(&ok);
    *value = r;
    return ok && r >= 1 && r <= xl::MaxRows;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Palette, addresses

QRgb xl::paletteColor(int colorIndex) {
    // Excel's default 56-colour palette (the workbook's Colors(1..56)).
    static constexpr QRgb palette[56] = {
        0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
        0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
        0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
        0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
        0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
        0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
    };
    // Indexes are 1-based, as the palette is numbered; anything outside 1 to 56 throws instead of
    // returning a colour.
    if (colorIndex < 1 || colorIndex > 56)
        throw RuntimeError(
            QStringLiteral("Colour index %1 is not in Excel's palette (1 to 56)").arg(colorIndex));
    // The table holds only RGB, so the alpha byte is set here to make the QRgb opaque.
    return 0xFF000000 | palette[colorIndex - 1];
}

// Bijective base 26: subtracting 1 before each digit leaves no zero digit. For 28, (27 % 26) = 1
// gives 'B' and 27 / 26 = 1 leaves 1; then 0 gives 'A', so the result is "AB". Zero or a negative
// column gives an empty string.
QString columnLetters(int column) {
    QString s;
    while (column > 0) {
        const int d = (column - 1) % 26;
        s.prepend(QChar('A' + d));
        column = (column - 1) / 26;
    }
    return s;
}

// Gives a relative address without '$', for example (12, 2) -> "B12".
QString cellAddress(int row, int column) {
    return columnLetters(column) + QString::number(row);
}

// Splits at the first colon only. A single reference gives a one-cell range, and any part that
// parseCellRef() rejects throws with the address as the caller wrote it.
CellRange CellRange::parse(const QString& address) {
    const QString a = address.trimmed();
    const qsizetype colon = a.indexOf(u':');
    int r1, c1, r2, c2;
    bool ok;
    if (colon < 0) {
        ok = parseCellRef(a, &r1, &c1);
        r2 = r1;
        c2 = c1;
    } else {
        ok = parseCellRef(QStringView(a).left(colon), &r1, &c1) &&
             parseCellRef(QStringView(a).mid(colon + 1), &r2, &c2);
    }
    if (!ok)
        throw RuntimeError(QStringLiteral("\"%1\" is not a cell address").arg(address));
    // Corners are normalized, so "B3:A1" gives top 1, left 1, bottom 3, right 2; every loop over
    // top..bottom and left..right relies on this.
    return {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

// A single cell is written alone, without ":".
QString CellRange::address() const {
    const QString first = cellAddress(top, left);
    if (top == bottom && left == right)
        return first;
    return first + u':' + cellAddress(bottom, right);
}

// ---------------------------------------------------------------------------------------------
// Page set-up

void SheetPageSetup::setPrintTitleRows(const QString& rows) {
    // An empty or blank string clears the title rows, with 0 in both fields meaning none.
    const QString a = rows.trimmed();
    if (a.isEmpty()) {
        titleFirstRow = titleLastRow = 0;
        return;
    }
    auto row = [](QStringView part, int* out) {
        if (part.startsWith(u'$'))
            part = part.mid(1);
        bool ok = false;
        const int r = part.toInt(&ok);
        if (!ok || r < 1 || r > xl::MaxRows)
            return false;
        *out = r;
        return true;
    };
    const qsizetype colon = a.indexOf(u':');
    int first = 0, last = 0;
    // A colon is required, so "3" alone throws; each side may start with '$' and must be a row of
    // the sheet.
    if (colon < 0 || !row(QStringView(a).left(colon), &first) || !row(QStringView(a).mid(colon + 1), &last))
        throw RuntimeError(QStringLiteral("\"%1\" is not a range of rows").arg(rows));
    // Rows written in either order are stored ascending, so "5:2" keeps rows 2 to 5.
    titleFirstRow = std::min(first, last);
    titleLastRow = std::max(first, last);
}

// ---------------------------------------------------------------------------------------------
// Pictures

void SheetPicture::setWidth(double points) {
    // The negated comparison also rejects NaN, since every comparison with NaN is false;
    // isfinite() then rejects infinity.
    if (!(points > 0) || !std::isfinite(points))
        throw RuntimeError(QStringLiteral("%1: width %2 is not a picture width").arg(name_).arg(points));
    width_ = points;
    // With the aspect locked, the other dimension is reset, so only the one just set is held.
    if (lockAspect_)
        height_.reset();
}

void SheetPicture::setHeight(double points) {
    if (!(points > 0) || !std::isfinite(points))
        throw RuntimeError(QStringLiteral("%1: height %2 is not a picture height").arg(name_).arg(points));
    height_ = points;
    if (lockAspect_)
        width_.reset();
}

namespace {
// The content of a picture file, or why it cannot be read.
Result readPicture(const QString& path, QByteArray* data) {
    // Fails either when the file cannot be opened or when readAll() leaves an error; an empty
    // Result means success.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result::failure(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    *data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Result::failure(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    return {};
}
}  // namespace

// The answer for each path is kept in pictureChecks_, failures included, so a path is read and
// checked once per sheet however many pictures use it.
Result Sheet::pictureUsable(const QString& path) {
    auto known = pictureChecks_.constFind(path);
    if (known == pictureChecks_.constEnd()) {
        QByteArray data;
        Result answer = readPicture(path, &data);
        if (answer)
            answer = checkPicture(data);
        // Data is kept only for a picture that passed both the read and checkPicture().
        if (answer)
            pictureData_.insert(path, data);  // for the writer, which embeds it as read here
        known = pictureChecks_.insert(path, answer);
    }
    return *known;
}

// The checks come first and throw before emplace_back, so a refused picture leaves pictures_
// unchanged. Pictures are anchored to a cell, and their row must not be written yet.
SheetPicture& Sheet::insertPicture(int row, int column, const QString& path) {
    checkCell(row, column);
    if (row <= writtenRows_)
        throw RuntimeError(QStringLiteral("Cannot insert the picture %1: row %2 is already written")
                               .arg(QDir::toNativeSeparators(path))
                               .arg(row));
    if (const Result usable = pictureUsable(path); !usable)
        throw RuntimeError(QStringLiteral("Cannot insert the picture %1: it %2")
                               .arg(QDir::toNativeSeparators(path), usable.error()));
    // Every picture of the same path takes its path from the one entry stored in pictureFiles_.
    auto shared = pictureFiles_.constFind(path);
    if (shared == pictureFiles_.constEnd())
        shared = pictureFiles_.insert(path, path);
    SheetPicture& p = pictures_.emplace_back();
    // Numbered by pictureCount() once the new entry is in, the same numbering that picture() and
    // shape() use.
    p.name_ = QStringLiteral("Picture %1").arg(pictureCount());
    p.path_ = *shared;
    p.row_ = row;
    p.column_ = column;
    return p;
}

// Anchors the picture at the top-left cell of the current selection.
SheetPicture& Sheet::insertPicture(const QString& path) {
    return insertPicture(selection_.top, selection_.left, path);
}

// index is 1-based over every picture of the sheet, but written ones are gone from pictures_. With
// picturesWritten_ = 2, for example, index 3 is pictures_[0].
SheetPicture& Sheet::picture(int index) {
    if (index < 1 || index > pictureCount())
        throw RuntimeError(QStringLiteral("The sheet has no picture %1").arg(index));
    if (index <= picturesWritten_)
        throw RuntimeError(QStringLiteral("Picture %1 is already written").arg(index));
    return pictures_[size_t(index - 1 - picturesWritten_)];
}

// Only looks up through the non-const overload; nothing is changed.
const SheetPicture& Sheet::picture(int index) const {
    return const_cast<Sheet*>(this)->picture(index);
}

// Accepts only names of the form "Picture N" for a picture still held. Unknown, written or
// out-of-range names give nullptr rather than an exception.
SheetPicture* Sheet::shape(const QString& name) {
    static const QString prefix = QStringLiteral("Picture ");
    if (!name.startsWith(prefix))
        return nullptr;
    bool ok = false;
    const int index = name.mid(prefix.size()).toInt(&ok);
    if (!ok || index <= picturesWritten_ || index > pictureCount())
        return nullptr;
    return &pictures_[size_t(index - 1 - picturesWritten_)];
}

// ---------------------------------------------------------------------------------------------
// Ranges

QString SheetRange::address() const {
    // Rows are written as "3:5", columns as "A:C", and the whole sheet as all of its rows; a cell
    // range falls through to CellRange::address().
    switch (kind_) {
        case Rows:
            return QStringLiteral("%1:%2").arg(bounds_.top).arg(bounds_.bottom);
        case Columns:
            return columnLetters(bounds_.left) + u':' + columnLetters(bounds_.right);
        case All:
            return QStringLiteral("1:%1").arg(xl::MaxRows);
        case Cells:
            break;
    }
    return bounds_.address();
}

// Only cell ranges take values. An empty string leaves v Empty, which clears the value, yet every
// cell in the range is still created with its base format.
SheetRange& SheetRange::setValue(const QString& text) {
    if (kind_ != Cells)
        throw RuntimeError(QStringLiteral("Values are written to cells, not to %1").arg(address()));
    CellValue v;
    if (!text.isEmpty()) {
        v.type = CellValue::Text;
        v.text = text;
    }
    for (int r = bounds_.top; r <= bounds_.bottom; ++r)
        for (int c = bounds_.left; c <= bounds_.right; ++c)
            sheet_->setCellValue(r, c, v);
    return *this;
}

SheetRange& SheetRange::setValue(double number) {
    if (kind_ != Cells)
        throw RuntimeError(QStringLiteral("Values are written to cells, not to %1").arg(address()));
    // Infinity and NaN are refused before any cell is touched.
    if (!std::isfinite(number))
        throw RuntimeError(
            QStringLiteral("%1: %2 is not a number a cell can hold").arg(address()).arg(number));
    CellValue v;
    v.type = CellValue::Number;
    v.number = number;
    for (int r = bounds_.top; r <= bounds_.bottom; ++r)
        for (int c = bounds_.left; c <= bounds_.right; ++c)
            sheet_->setCellValue(r, c, v);
    return *this;
}

// Clears through the empty-text case of setValue().
SheetRange& SheetRange::clearValue() {
    return setValue(QString());
}

// Only a cell range can be merged; one-cell ranges are ignored further down.
SheetRange& SheetRange::merge() {
    if (kind_ != Cells)
        throw RuntimeError(QStringLiteral("Only a cell range can be merged, not %1").arg(address()));
    sheet_->mergeRange(bounds_);
    return *this;
}

// The font handle copies the sheet, kind and bounds, so it keeps acting on this range as it is
// now.
SheetFont SheetRange::font() {
    return SheetFont(*this);
}

// index is checked only when a line style is set, in applyBorder().
SheetBorder SheetRange::borders(int index) {
    return SheetBorder(*this, index);
}

SheetRange& SheetRange::setHorizontalAlignment(int xlHAlign) {
    if (!validHAlign(xlHAlign))
        throw RuntimeError(QStringLiteral("%1 is not a horizontal alignment").arg(xlHAlign));
    // Only the HAlign bit is set, so appliedTo() leaves every other property of each format as it
    // is.
    Sheet::FormatChange ch;
    ch.fields = Sheet::HAlign;
    ch.values.hAlign = int16_t(xlHAlign);
    sheet_->applyFormat(kind_, bounds_, ch);
    return *this;
}

SheetRange& SheetRange::setVerticalAlignment(int xlVAlign) {
    if (!validVAlign(xlVAlign))
        throw RuntimeError(QStringLiteral("%1 is not a vertical alignment").arg(xlVAlign));
    Sheet::FormatChange ch;
    ch.fields = Sheet::VAlign;
    ch.values.vAlign = int16_t(xlVAlign);
    sheet_->applyFormat(kind_, bounds_, ch);
    return *this;
}

SheetRange& SheetRange::setWrapText(bool wrap) {
    Sheet::FormatChange ch;
    ch.fields = Sheet::Wrap;
    // Stored as 2 for true and 1 for false, leaving 0 for not set so the value is inherited;
    // style() reads wrap == 2 as true.
    ch.values.wrap = wrap ? 2 : 1;
    sheet_->applyFormat(kind_, bounds_, ch);
    return *this;
}

SheetRange& SheetRange::setNumberFormat(const QString& format) {
    Sheet::FormatChange ch;
    ch.fields = Sheet::NumFormat;
    // An empty format is stored as "General"; the string is interned to a 16-bit id held in the
    // Format.
    ch.values.numberFormat = sheet_->internString(format.isEmpty() ? QStringLiteral("General") : format);
    sheet_->applyFormat(kind_, bounds_, ch);
    return *this;
}

SheetRange& SheetRange::setRowHeight(double points) {
    // The negated comparison rejects NaN as well as values out of range.
    if (!(points >= 0 && points <= kMaxRowHeight))
        throw RuntimeError(
            QStringLiteral("%1: row height %2 is not between 0 and 409.5").arg(address()).arg(points));
    // Cell ranges and whole rows are accepted; a cell range sets the height of each of its rows,
    // and row() throws for any row already written.
    if (kind_ == Columns || kind_ == All)
        throw RuntimeError(QStringLiteral("Row heights of %1 are not supported").arg(address()));
    // The height is stored on the Row itself; rowHeight() treats a negative height as not set.
    for (int r = bounds_.top; r <= bounds_.bottom; ++r)
        sheet_->row(r).height = points;
    return *this;
}

SheetRange& SheetRange::setColumnWidth(double characters) {
    if (!(characters >= 0 && characters <= kMaxColumnWidth))
        throw RuntimeError(
            QStringLiteral("%1: column width %2 is not between 0 and 255").arg(address()).arg(characters));
    // Cell ranges and whole columns are accepted; column() grows the column list to reach each
    // column of the range.
    if (kind_ == Rows || kind_ == All)
        throw RuntimeError(QStringLiteral("Column widths of %1 are not supported").arg(address()));
    for (int c = bounds_.left; c <= bounds_.right; ++c)
        sheet_->column(c).width = characters;
    return *this;
}

SheetRange& SheetRange::select() {
    // For the whole sheet this stores the full bounds, and selection() turns them back into an All
    // range through range().
    sheet_->selection_ = bounds_;
    return *this;
}

SheetFont::SheetFont(const SheetRange& range)
    : sheet_(range.sheet_), kind_(range.kind_), bounds_(range.bounds_) {}

SheetFont& SheetFont::setName(const QString& name) {
    // A blank name is refused, but the name is stored as given, untrimmed.
    if (name.trimmed().isEmpty())
        throw RuntimeError(QStringLiteral("A font needs a name"));
    Sheet::FormatChange ch;
    ch.fields = Sheet::FontName;
    ch.values.fontName = sheet_->internString(name);
    sheet_->applyFormat(kind_, bounds_, ch);
    return *this;
}

SheetFont& SheetFont::setSize(double points) {
    // Sizes from 1 to 409 points are allowed; the negated comparison also rejects NaN.
    if (!(points >= 1 && points <= 409))
        throw RuntimeError(QStringLiteral("Font size %1 is not between 1 and 409").arg(points));
    Sheet::FormatChange ch;
    ch.fields = Sheet::FontSize;
    ch.values.fontSize = points;
    sheet_->applyFormat(kind_, bounds_, ch);
    return *this;
}

SheetFont& SheetFont::setBold(bool bold) {
    Sheet::FormatChange ch;
    ch.fields = Sheet::Bold;
    // Stored as 2 or 1 so that 0 can stay "not set"; style() treats 0 as inheriting the sheet's
    // bold.
    ch.values.bold = bold ? 2 : 1;
    sheet_->applyFormat(kind_, bounds_, ch);
    return *this;
}

SheetFont& SheetFont::setColorIndex(int colorIndex) {
    // Automatic skips the palette; any other index must be 1 to 56, and the colour returned is not
    // needed.
    if (colorIndex != xl::ColorIndexAutomatic)
        xl::paletteColor(colorIndex);  // throws outside the palette
    Sheet::FormatChange ch;
    ch.fields = Sheet::Color;
    ch.values.colorIndex = int16_t(colorIndex);
    sheet_->applyFormat(kind_, bounds_, ch);
    return *this;
}

SheetBorder::SheetBorder(const SheetRange& range, int index)
    : sheet_(range.sheet_), kind_(range.kind_), bounds_(range.bounds_), index_(index) {}

SheetBorder& SheetBorder::setLineStyle(int lineStyle) {
    // The style and the index are both checked in applyBorder().
    sheet_->applyBorder(kind_, bounds_, index_, lineStyle);
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Sheet

Sheet::Sheet() {
    // Format id 0 is the default Format and string id 0 the empty string, so a 0 in any id field
    // of a Format means not set. Seeding formatIds_ makes interning a default Format return 0.
    formats_.push_back(Format{});
    formatIds_.emplace(Format{}, 0);
    strings_.push_back(QString());
}

// Folds every field that takes part in Format equality into one value. The 16-bit fields are
// packed four to a word before mixing, so a change in any of them changes the hash input.
size_t Sheet::FormatHash::operator()(const Format& f) const {
    size_t h = std::hash<double>()(f.fontSize);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(f.fontName);
    mix(f.numberFormat);
    mix(size_t(uint16_t(f.bold)) | size_t(uint16_t(f.colorIndex)) << 16 | size_t(uint16_t(f.hAlign)) << 32 |
        size_t(uint16_t(f.vAlign)) << 48);
    mix(size_t(uint16_t(f.wrap)) | size_t(uint16_t(f.border[0])) << 16 | size_t(uint16_t(f.border[1])) << 32 |
        size_t(uint16_t(f.border[2])) << 48);
    mix(uint16_t(f.border[3]));
    return h;
}

// An existing string returns its id. New ids are handed out in order, and the limit keeps the
// largest id at 0xFFFE so it fits the uint16_t fields of Format.
uint16_t Sheet::internString(const QString& s) {
    auto it = stringIds_.constFind(s);
    if (it != stringIds_.constEnd())
        return *it;
    if (strings_.size() >= 0xFFFF)
        throw RuntimeError(QStringLiteral("Too many different font names and number formats"));
    const auto id = uint16_t(strings_.size());
    strings_.push_back(s);
    stringIds_.insert(s, id);
    return id;
}

// try_emplace offers the next free id; if an equal Format already exists, its old id is returned
// and formats_ does not grow. Formats are never removed, so ids stay valid.
uint32_t Sheet::internFormat(const Format& f) {
    auto [it, added] = formatIds_.try_emplace(f, uint32_t(formats_.size()));
    if (added)
        formats_.push_back(f);
    return it->second;
}

// rows_ holds only the rows after writtenRows_, so row r sits at index r - 1 - writtenRows_. With
// 100 rows written, row 103 is rows_[2]; missing rows in between are created empty.
Sheet::Row& Sheet::row(int r) {
    if (r <= writtenRows_)
        throw RuntimeError(QStringLiteral("Row %1 is already written").arg(r));
    const auto i = size_t(r - 1 - writtenRows_);
    if (i >= rows_.size())
        rows_.resize(i + 1);
    return rows_[i];
}

// Read-only counterpart of row(): it gives nullptr for written rows and for rows not created yet,
// and never grows rows_.
const Sheet::Row* Sheet::heldRow(int r) const {
    if (r <= writtenRows_)
        return nullptr;
    const auto i = size_t(r - 1 - writtenRows_);
    return i < rows_.size() ? &rows_[i] : nullptr;
}

// Advances writtenRows_ to last one row at a time, even when rows_ is already empty. The text
// slots of the front row's cells are cleared and handed to freeTexts_ before the row is dropped.
void Sheet::forgetRows(int last) {
    for (; writtenRows_ < last; ++writtenRows_) {
        if (rows_.empty())
            continue;
        for (const Cell& cell : rows_.front().cells)
            if (cell.type == CellValue::Text) {
                texts_[cell.text] = QString();
                freeTexts_.push_back(cell.text);
            }
        rows_.pop_front();
    }
    // A merge that ends at or above last is unmapped and marked dead with top = 0; one reaching
    // below last stays in place.
    for (CellRange& m : merges_) {
        if (m.top == 0 || m.bottom > last)
            continue;
        for (int y = m.top; y <= m.bottom; ++y)
            for (int x = m.left; x <= m.right; ++x)
                mergeAt_.erase(cellKey(y, x));
        m.top = 0;
    }
    // Only dead merges at the front are popped. mergesGone_ counts them, so a merge's id minus
    // mergesGone_ stays its index in merges_.
    while (!merges_.empty() && merges_.front().top == 0) {
        merges_.pop_front();
        ++mergesGone_;
    }
    // Pictures are popped from the front as long as the front picture's row is at or above last.
    while (!pictures_.empty() && pictures_.front().row() <= last) {
        pictureData_.remove(pictures_.front().path());  // the writer holds its own copy now
        pictures_.pop_front();
        ++picturesWritten_;
    }
}

// Columns are not streamed, so any column can be reached; the vector grows to c entries and column
// c is at index c - 1.
Sheet::Column& Sheet::column(int c) {
    if (size_t(c) > columns_.size())
        columns_.resize(size_t(c));
    return columns_[size_t(c - 1)];
}

// Precedence is row format, then column format, then sheet format, where id 0 means not set. If
// row 3 has format 5 and column B has 7, a new cell B3 starts from 5.
uint32_t Sheet::baseFormat(int r, int c) const {
    if (const Row* rw = heldRow(r); rw && rw->format)
        return rw->format;
    if (size_t(c) <= columns_.size() && columns_[size_t(c - 1)].format)
        return columns_[size_t(c - 1)].format;
    return sheetFormat_;
}

// A cell takes its base format only when it is first created. Later row or column changes reach it
// only through formatExistingCells().
Sheet::Cell& Sheet::touchCell(int r, int c) {
    Row& rw = row(r);
    if (rw.cells.size() < size_t(c))
        rw.cells.resize(size_t(c));
    Cell& cell = rw.cells[size_t(c - 1)];
    if (!cell.exists())
        cell.format = baseFormat(r, c);
    return cell;
}

// Gives nullptr for written rows, rows not held, columns before 1 or past the row's cells, and
// slots that do not exist.
const Sheet::Cell* Sheet::findCell(int r, int c) const {
    const Row* held = heldRow(r);
    if (!held)
        return nullptr;
    const Row& rw = *held;
    if (c < 1 || size_t(c) > rw.cells.size() || !rw.cells[size_t(c - 1)].exists())
        return nullptr;
    return &rw.cells[size_t(c - 1)];
}

// A cell that does not exist shows the format it would start from.
uint32_t Sheet::effectiveFormat(int r, int c) const {
    const Cell* cell = findCell(r, c);
    return cell ? cell->format : baseFormat(r, c);
}

SheetRange Sheet::cells() {
    return SheetRange(this, SheetRange::All, {1, 1, xl::MaxRows, xl::MaxColumns});
}

SheetRange Sheet::cells(int row, int column) {
    checkCell(row, column);
    return SheetRange(this, SheetRange::Cells, CellRange::cell(row, column));
}

// colon > 0 skips a leading colon. "13:13" becomes rows(13, 13) and "A:C" becomes columns(1, 3).
// Mixed forms such as "A1:B2" fail both checks and go to CellRange::parse(), which throws for
// anything else.
SheetRange Sheet::range(const QString& address) {
    // Whole rows ("13:13") and whole columns ("A:C") as Excel writes them, else cells.
    const QString a = address.trimmed();
    const qsizetype colon = a.indexOf(u':');
    if (colon > 0) {
        const QStringView first = QStringView(a).left(colon), second = QStringView(a).mid(colon + 1);
        int x, y;
        if (parseWholeRef(first, false, &x) && parseWholeRef(second, false, &y))
            return rows(std::min(x, y), std::max(x, y));
        if (parseWholeRef(first, true, &x) && parseWholeRef(second, true, &y))
            return columns(std::min(x, y), std::max(x, y));
    }
    const CellRange r = CellRange::parse(a);
    return range(r.top, r.left, r.bottom, r.right);
}

// Both corners are checked before they are normalized. A range spanning all columns becomes Rows,
// one spanning all rows becomes Columns, and both together become All, so setValue() on such a
// range throws.
SheetRange Sheet::range(int top, int left, int bottom, int right) {
    checkCell(top, left);
    checkCell(bottom, right);
    const CellRange r{std::min(top, bottom), std::min(left, right), std::max(top, bottom),
                      std::max(left, right)};
    const bool allColumns = r.left == 1 && r.right == xl::MaxColumns;
    const bool allRows = r.top == 1 && r.bottom == xl::MaxRows;
    if (allColumns && allRows)
        return cells();
    if (allColumns)
        return rows(r.top, r.bottom);
    if (allRows)
        return columns(r.left, r.right);
    return SheetRange(this, SheetRange::Cells, r);
}

SheetRange Sheet::rows(int row) {
    return rows(row, row);
}

SheetRange Sheet::rows(int first, int last) {
    // Only the row part is checked, using column 1.
    checkCell(first, 1);
    checkCell(last, 1);
    return SheetRange(this, SheetRange::Rows,
                      {std::min(first, last), 1, std::max(first, last), xl::MaxColumns});
}

SheetRange Sheet::columns(int column) {
    return columns(column, column);
}

SheetRange Sheet::columns(int first, int last) {
    // Only the column part is checked, using row 1.
    checkCell(1, first);
    checkCell(1, last);
    return SheetRange(this, SheetRange::Columns,
                      {1, std::min(first, last), xl::MaxRows, std::max(first, last)});
}

// Rebuilt through range(), so a whole-row selection comes back with the Rows kind.
SheetRange Sheet::selection() {
    return range(selection_.top, selection_.left, selection_.bottom, selection_.right);
}

Sheet::Format Sheet::FormatChange::appliedTo(Format f) const {
    // Copies each property whose bit is set in fields; the pointer to member lets one lambda serve
    // members of any type.
    const auto take = [&](uint32_t field, auto Format::*property) {
        if (fields & field)
            f.*property = values.*property;
    };
    take(FontName, &Format::fontName);
    take(FontSize, &Format::fontSize);
    take(Bold, &Format::bold);
    take(Color, &Format::colorIndex);
    take(HAlign, &Format::hAlign);
    take(VAlign, &Format::vAlign);
    take(Wrap, &Format::wrap);
    take(NumFormat, &Format::numberFormat);
    // The border bits follow BorderLeft in the order left, top, bottom, right, the same order as
    // border[].
    for (int side = 0; side < 4; ++side) {
        if (fields & (BorderLeft << side))
            f.border[side] = values.border[side];
    }
    return f;
}

// A change meets few distinct formats and each of them in many cells: each is changed and interned
// once, its answer kept for the rest of the change.
class Sheet::FormatMemo {
public:
    // Holds references, so it must not outlive the change or the sheet; it lives only for one
    // applyFormat() call. changed_ maps each old format id to its new one.
    FormatMemo(Sheet& sheet, const FormatChange& change) : sheet_(sheet), change_(change) {}
    uint32_t operator()(uint32_t id) {
        const auto known = changed_.find(id);
        if (known != changed_.end())
            return known->second;
        // appliedTo() takes its Format by value, so the copy is made before internFormat() can
        // grow formats_ and move the referenced element.
        const uint32_t to = sheet_.internFormat(change_.appliedTo(sheet_.formats_[id]));
        changed_.emplace(id, to);
        return to;
    }

private:
    Sheet& sheet_;
    const FormatChange& change_;
    std::unordered_map<uint32_t, uint32_t> changed_;
};

// Formatting follows Excel: a change to cells sets that property on each cell (created if needed,
// starting from its row, column or sheet format); a change to whole rows, columns or the sheet sets
// it on their format, which later cells start from, and on every cell they already hold.
void Sheet::applyFormat(SheetRange::Kind kind, const CellRange& b, const FormatChange& change) {
    // One memo per call, so each distinct format met in the change is computed and interned only
    // once.
    FormatMemo changed(*this, change);
    switch (kind) {
        case SheetRange::Cells:
            formatCells(b, changed);
            break;
        case SheetRange::Rows:
            formatRows(b, changed);
            break;
        case SheetRange::Columns:
            formatColumns(b, changed);
            break;
        case SheetRange::All:
            formatSheet(changed);
            break;
    }
}

// Only cells that already exist are changed, and none are created. The loop ends at the row's last
// slot even when lastCol is MaxColumns.
void Sheet::formatExistingCells(Row& rw, int firstCol, int lastCol, FormatMemo& changed) {
    const int end = std::min(lastCol, int(rw.cells.size()));
    for (int c = firstCol; c <= end; ++c) {
        Cell& cell = rw.cells[size_t(c - 1)];
        if (cell.exists())
            cell.format = changed(cell.format);
    }
}

// Every cell in the range is created if needed, starting from its base format, and then changed.
// row() throws for a row already written.
void Sheet::formatCells(const CellRange& b, FormatMemo& changed) {
    for (int r = b.top; r <= b.bottom; ++r) {
        Row& rw = row(r);
        if (rw.cells.size() < size_t(b.right))
            rw.cells.resize(size_t(b.right));
        for (int c = b.left; c <= b.right; ++c) {
            Cell& cell = rw.cells[size_t(c - 1)];
            if (!cell.exists())
                cell.format = baseFormat(r, c);
            cell.format = changed(cell.format);
        }
    }
}

// A row without its own format starts from the sheet format. Its existing cells change too,
// because they no longer follow the row format once created.
void Sheet::formatRows(const CellRange& b, FormatMemo& changed) {
    for (int r = b.top; r <= b.bottom; ++r) {
        Row& rw = row(r);
        rw.format = changed(rw.format ? rw.format : sheetFormat_);
        formatExistingCells(rw, 1, xl::MaxColumns, changed);
    }
}

void Sheet::formatColumns(const CellRange& b, FormatMemo& changed) {
    // Refused once any row is written; the loop below can then reach every row's existing cells,
    // since all rows are still held.
    if (writtenRows_ > 0)
        throw RuntimeError(QStringLiteral("Columns cannot be formatted once rows are written"));
    for (int c = b.left; c <= b.right; ++c) {
        Column& col = column(c);
        // Cells created later start from this column format unless their row has a format of its
        // own, which baseFormat() puts first.
        col.format = changed(col.format ? col.format : sheetFormat_);
    }
    for (Row& rw : rows_)
        formatExistingCells(rw, b.left, b.right, changed);
}

// Also refused once any row is written. Row and column formats left at 0 keep falling through to
// sheetFormat_, so only set ones are changed.
void Sheet::formatSheet(FormatMemo& changed) {
    if (writtenRows_ > 0)
        throw RuntimeError(QStringLiteral("The sheet cannot be formatted once rows are written"));
    sheetFormat_ = changed(sheetFormat_);
    for (Column& col : columns_)
        if (col.format)
            col.format = changed(col.format);
    for (Row& rw : rows_) {
        if (rw.format)
            rw.format = changed(rw.format);
        formatExistingCells(rw, 1, xl::MaxColumns, changed);
    }
}

// Borders(index) of a cell range: the edges are those of the whole range, the inside lines those
// between its cells (each such line is the right side of one cell and the left side of the next,
// as Excel keeps it).
void Sheet::applyBorder(SheetRange::Kind kind, const CellRange& b, int index, int lineStyle) {
    if (!validLineStyle(lineStyle))
        throw RuntimeError(QStringLiteral("%1 is not a border line style").arg(lineStyle));
    if (kind != SheetRange::Cells)
        throw RuntimeError(QStringLiteral("Borders of whole rows, columns or the sheet are not supported"));
    enum { Left, Top, Bottom, Right };
    auto set = [&](const CellRange& r, int side) {
        FormatChange ch;
        ch.fields = BorderLeft << side;
        ch.values.border[side] = int16_t(lineStyle);
        applyFormat(SheetRange::Cells, r, ch);
    };
    switch (index) {
        case xl::EdgeLeft:
            set({b.top, b.left, b.bottom, b.left}, Left);
            break;
        case xl::EdgeTop:
            set({b.top, b.left, b.top, b.right}, Top);
            break;
        case xl::EdgeBottom:
            set({b.bottom, b.left, b.bottom, b.right}, Bottom);
            break;
        case xl::EdgeRight:
            set({b.top, b.right, b.bottom, b.right}, Right);
            break;
        case xl::InsideVertical:
            if (b.left < b.right) {
                set({b.top, b.left, b.bottom, b.right - 1}, Right);
                set({b.top, b.left + 1, b.bottom, b.right}, Left);
            }
            break;
        case xl::InsideHorizontal:
            if (b.top < b.bottom) {
                set({b.top, b.left, b.bottom - 1, b.right}, Bottom);
                set({b.top + 1, b.left, b.bottom, b.right}, Top);
            }
            break;
        // Any index other than the six handled above is refused.
        default:
            throw RuntimeError(QStringLiteral("%1 is not a supported border index (7 to 12)").arg(index));
    }
}

// A cell that already holds text keeps its slot and overwrites it. A new text cell takes a freed
// slot before growing texts_.
void Sheet::setCellValue(int r, int c, const CellValue& v) {
    Cell& cell = touchCell(r, c);
    if (v.type == CellValue::Text) {
        if (cell.type != CellValue::Text) {
            if (!freeTexts_.empty()) {
                cell.text = freeTexts_.back();
                freeTexts_.pop_back();
            } else {
                cell.text = uint32_t(texts_.size());
                texts_.emplace_back();
            }
        }
        texts_[cell.text] = v.text;
        cell.type = CellValue::Text;
        return;
    }
    // Leaving text frees its slot for reuse. The number is zeroed unless the new value is a
    // number, so stale numbers are never kept.
    if (cell.type == CellValue::Text) {
        texts_[cell.text] = QString();
        freeTexts_.push_back(cell.text);
    }
    cell.type = v.type;
    cell.number = v.type == CellValue::Number ? v.number : 0;
}

// A one-cell range does nothing. The area can grow over earlier merges it touches, so the
// written-row check runs again on the grown area. For example, with A1:B2 already merged, merging
// B2:C3 absorbs it and gives A1:C3.
void Sheet::mergeRange(const CellRange& r) {
    if (r.top == r.bottom && r.left == r.right)
        return;
    if (r.top <= writtenRows_)
        throw RuntimeError(
            QStringLiteral("Cannot merge %1: row %2 is already written").arg(r.address()).arg(r.top));
    std::vector<uint32_t> absorbed;
    const CellRange area = mergedArea(r, absorbed);
    if (area.top <= writtenRows_)
        throw RuntimeError(
            QStringLiteral("Cannot merge %1: row %2 is already written").arg(area.address()).arg(area.top));
    dissolveMerges(absorbed);
    keepTopLeftValueOnly(area);
    // The id counts dropped merges too, so mergeArea() can subtract mergesGone_ to find the entry
    // in merges_.
    const auto id = uint32_t(mergesGone_ + merges_.size());
    merges_.push_back(area);
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x)
            mergeAt_[cellKey(y, x)] = id;
}

// Rescans until nothing grows, because taking in one merge widens the area and may make it touch
// further merges. absorbed records each merge once; the area only grows.
CellRange Sheet::mergedArea(const CellRange& r, std::vector<uint32_t>& absorbed) const {
    CellRange area = r;
    if (mergeAt_.empty())
        return area;
    for (bool grown = true; grown;) {
        grown = false;
        for (int y = area.top; y <= area.bottom; ++y)
            for (int x = area.left; x <= area.right; ++x) {
                auto it = mergeAt_.find(cellKey(y, x));
                if (it == mergeAt_.end() ||
                    std::find(absorbed.begin(), absorbed.end(), it->second) != absorbed.end())
                    continue;
                absorbed.push_back(it->second);
                // Subtracting mergesGone_ turns the id into an index in merges_.
                const CellRange& m = merges_[it->second - mergesGone_];
                const CellRange u{std::min(area.top, m.top), std::min(area.left, m.left),
                                  std::max(area.bottom, m.bottom), std::max(area.right, m.right)};
                if (!(u == area)) {
                    area = u;
                    grown = true;
                }
            }
    }
    return area;
}

// Unmaps every cell and marks the merge dead with top = 0. merges() skips dead merges and
// forgetRows() pops them once they reach the front.
void Sheet::dissolveMerges(const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) {
        // Copied so the bounds are still there after top is cleared below.
        const CellRange m = merges_[id - mergesGone_];
        for (int y = m.top; y <= m.bottom; ++y)
            for (int x = m.left; x <= m.right; ++x)
                mergeAt_.erase(cellKey(y, x));
        merges_[id - mergesGone_].top = 0;
    }
}

// A merged cell keeps the top-left value only.
void Sheet::keepTopLeftValueOnly(const CellRange& area) {
    // Rows past endRow() are not created. Cells beyond a row's last slot hold no value, and cells
    // keep their formats; only values other than the top-left one are cleared, which also frees
    // their text slots.
    for (int y = area.top; y <= area.bottom; ++y) {
        if (y > endRow())
            break;
        Row& rw = row(y);
        const int end = std::min(area.right, int(rw.cells.size()));
        for (int x = area.left; x <= end; ++x)
            if ((y != area.top || x != area.left) && rw.cells[size_t(x - 1)].type != CellValue::Empty)
                setCellValue(y, x, CellValue{});
    }
}

// ---------------------------------------------------------------------------------------------
// Reading back

CellValue Sheet::value(int row, int column) const {
    // Written rows and missing cells read as Empty.
    CellValue v;
    const Cell* cell = findCell(row, column);
    if (!cell || cell->type == CellValue::Empty)
        return v;
    v.type = cell->type;
    if (cell->type == CellValue::Text)
        v.text = texts_[cell->text];
    else
        v.number = cell->number;
    return v;
}

// f already includes the row, column and sheet formats. The sheet fallbacks matter only for
// properties that no level set, and alignments, number format and borders keep CellStyle's
// defaults when they are 0.
CellStyle Sheet::style(int row, int column) const {
    const Format& f = formats_[effectiveFormat(row, column)];
    CellStyle s;
    s.fontName = f.fontName ? strings_[f.fontName] : defaultFontName();
    s.fontSize = f.fontSize > 0 ? f.fontSize : defaultFontSize();
    const Format& sheet = formats_[sheetFormat_];
    // bold is 0 when not set, 1 for false and 2 for true, so only 2 means bold.
    s.bold = f.bold ? f.bold == 2 : sheet.bold == 2;
    s.fontColorIndex =
        f.colorIndex ? f.colorIndex : (sheet.colorIndex ? sheet.colorIndex : xl::ColorIndexAutomatic);
    if (f.hAlign)
        s.horizontalAlignment = f.hAlign;
    if (f.vAlign)
        s.verticalAlignment = f.vAlign;
    s.wrapText = f.wrap == 2;
    if (f.numberFormat)
        s.numberFormat = strings_[f.numberFormat];
    int* sides[4] = {&s.borderLeft, &s.borderTop, &s.borderBottom, &s.borderRight};
    for (int i = 0; i < 4; ++i)
        if (f.border[i])
            *sides[i] = f.border[i];
    return s;
}

QString Sheet::defaultFontName() const {
    const Format& f = formats_[sheetFormat_];
    // Calibri is used when the sheet format sets no font name.
    return f.fontName ? strings_[f.fontName] : QStringLiteral("Calibri");
}

double Sheet::defaultFontSize() const {
    const Format& f = formats_[sheetFormat_];
    // 11 points is used when the sheet format sets no size.
    return f.fontSize > 0 ? f.fontSize : 11;
}

double Sheet::defaultRowHeight() const {
    // Only Calibri 11, matched case-insensitively, gets 15; any other default goes through the
    // table, so Arial 10, for example, gives 12.75.
    if (defaultFontSize() == 11 &&
        defaultFontName().compare(QLatin1String("Calibri"), Qt::CaseInsensitive) == 0)
        return 15;  // a new workbook's own default
    return standardRowHeight(defaultFontSize());
}

// A negative stored height means not set; written rows and rows not held also give nullopt.
std::optional<double> Sheet::rowHeight(int row) const {
    const Row* rw = heldRow(row);
    if (!rw || rw->height < 0)
        return std::nullopt;
    return rw->height;
}

// Only the font size counts, not the font name. A size equal to the default or unset gives the
// default row height, so with a default of 11, a 14-point cell gives 18.
double Sheet::formatFontHeight(uint32_t id) const {
    const Format& f = formats_[id];
    return f.fontSize > 0 && f.fontSize != defaultFontSize() ? standardRowHeight(f.fontSize)
                                                             : defaultRowHeight();
}

// The height is the largest of the row's own format, or the default, and each existing cell's
// format. cache is indexed by format id, and 0 marks an entry not computed yet, since a real
// height is never 0. It grows with formats_ so one cache can serve many rows.
double Sheet::rowMaxFontHeight(int r, std::vector<double>* cache) const {
    auto height = [&](uint32_t id) {
        if (!cache)
            return formatFontHeight(id);
        if (cache->size() < formats_.size())
            cache->resize(formats_.size(), 0);
        double& h = (*cache)[id];
        if (h == 0)
            h = formatFontHeight(id);
        return h;
    };
    const Row* held = heldRow(r);
    if (!held)
        return defaultRowHeight();
    const Row& rw = *held;
    double h = rw.format ? height(rw.format) : defaultRowHeight();
    for (const Cell& cell : rw.cells)
        if (cell.exists())
            h = std::max(h, height(cell.format));
    return h;
}

// An explicit height always wins over the one derived from fonts.
double Sheet::effectiveRowHeight(int row) const {
    if (auto h = rowHeight(row))
        return *h;
    return rowMaxFontHeight(row, nullptr);
}

std::optional<double> Sheet::columnWidth(int column) const {
    // A negative width means not set, as does a column outside the list.
    if (column < 1 || size_t(column) > columns_.size() || columns_[size_t(column - 1)].width < 0)
        return std::nullopt;
    return columns_[size_t(column - 1)].width;
}

// Dead merges are skipped, and written merges are already gone, so only merges still held are
// returned.
std::vector<CellRange> Sheet::merges() const {
    std::vector<CellRange> out;
    for (const CellRange& m : merges_)
        if (m.top != 0)
            out.push_back(m);
    return out;
}

std::optional<CellRange> Sheet::mergeArea(int row, int column) const {
    auto it = mergeAt_.find(cellKey(row, column));
    if (it == mergeAt_.end())
        return std::nullopt;
    return merges_[it->second - mergesGone_];
}

// Scans the held rows from the bottom; a row counts if it has a format, an explicit height or an
// existing cell. With nothing held, the answer is writtenRows_, so written rows always count.
int Sheet::lastRow() const {
    for (size_t r = rows_.size(); r > 0; --r) {
        const Row& rw = rows_[r - 1];
        if (rw.format || rw.height >= 0)
            return writtenRows_ + int(r);
        for (const Cell& cell : rw.cells)
            if (cell.exists())
                return writtenRows_ + int(r);
    }
    return writtenRows_;
}

// Starts from the last column with a format or width. Each held row then looks only past the
// current answer, and cells of written rows are not counted.
int Sheet::lastColumn() const {
    int last = 0;
    for (size_t c = columns_.size(); c > 0; --c)
        if (columns_[c - 1].format || columns_[c - 1].width >= 0) {
            last = int(c);
            break;
        }
    for (const Row& rw : rows_)
        for (size_t c = rw.cells.size(); c > size_t(last); --c)
            if (rw.cells[c - 1].exists()) {
                last = int(c);
                break;
            }
    return last;
}

// Sizes between two table entries are interpolated linearly, exact sizes are returned as listed,
// and sizes outside the table scale from its nearest end. For 13: 15.75 + 2.25 * 0.5 = 16.875, and
// 16.875 / 0.75 = 22.5, which rounds up to 23, giving 17.25.
double Sheet::standardRowHeight(double fontSize) {
    constexpr size_t n = std::size(kArialRowHeights);
    // Whole pixels at 96 dpi are 0.75 points; Excel's heights are always whole pixels.
    auto toPixels = [](double points) { return std::ceil(points / 0.75 - 1e-9) * 0.75; };
    // For 5: 8.25 * 5 / 6 = 6.875, and 6.875 / 0.75 = 9.17, which rounds up to 10, giving 7.5.
    if (fontSize <= kArialRowHeights[0].size)
        return toPixels(kArialRowHeights[0].height * fontSize / kArialRowHeights[0].size);
    if (fontSize >= kArialRowHeights[n - 1].size)
        return toPixels(kArialRowHeights[n - 1].height * fontSize / kArialRowHeights[n - 1].size);
    for (size_t i = 1; i < n; ++i) {
        const HeightEntry& hi = kArialRowHeights[i];
        if (fontSize > hi.size)
            continue;
        if (fontSize == hi.size)
            return hi.height;
        const HeightEntry& lo = kArialRowHeights[i - 1];
        return toPixels(lo.height + (hi.height - lo.height) * (fontSize - lo.size) / (hi.size - lo.size));
    }
    return toPixels(fontSize * 1.25);
}

// Zero or less gives 0. Below one character the width is 12 per character, rounded, so 0.5 gives
// 6; otherwise it is 7 per character, rounded, plus 5, so 8.43 gives 59 + 5 = 64.
int Sheet::columnPixels(double characters) {
    if (characters <= 0)
        return 0;
    if (characters < 1)
        return int(characters * 12 + 0.5);
    return int(characters * 7 + 0.5) + 5;
}

}  // namespace host
