#pragma once

#include <QHash>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/core/result.h"

// The in-memory sheet: an Excel-like object model that a form is built on cell by cell, written as
// one .xlsx by writeXlsx() (sheetwriter.h). It keeps Excel's semantics where the form relies on them:
// formatting a range formats every cell in it, whether its value is written before or after; a
// sheet-wide, row or column format is inherited by the cells created later without their own; the
// border indexes address the edges of the whole range. Formats are interned records shared by id,
// so a cell costs 16 bytes whatever its formatting.

namespace host {

// Excel's automation constants the model takes, with Excel's own values.
namespace xl {
// XlBordersIndex
inline constexpr int EdgeLeft = 7;
inline constexpr int EdgeTop = 8;
inline constexpr int EdgeBottom = 9;
inline constexpr int EdgeRight = 10;
inline constexpr int InsideVertical = 11;
inline constexpr int InsideHorizontal = 12;
// XlLineStyle (a continuous line has Excel's default weight, thin)
inline constexpr int Continuous = 1;
inline constexpr int Dash = -4115;
inline constexpr int Dot = -4118;
inline constexpr int Double = -4119;
inline constexpr int DashDot = 4;
inline constexpr int DashDotDot = 5;
inline constexpr int SlantDashDot = 13;
inline constexpr int LineStyleNone = -4142;
// XlHAlign and XlVAlign
inline constexpr int HAlignGeneral = 1;
inline constexpr int HAlignLeft = -4131;
inline constexpr int HAlignCenter = -4108;
inline constexpr int HAlignRight = -4152;
inline constexpr int HAlignFill = 5;
inline constexpr int HAlignJustify = -4130;
inline constexpr int HAlignCenterAcrossSelection = 7;
inline constexpr int HAlignDistributed = -4117;
inline constexpr int VAlignTop = -4160;
inline constexpr int VAlignCenter = -4108;
inline constexpr int VAlignBottom = -4107;
inline constexpr int VAlignJustify = -4130;
inline constexpr int VAlignDistributed = -4117;
// XlColorIndex: 1..56 index Excel's default palette (3 = red); automatic is the font's own colour.
inline constexpr int ColorIndexAutomatic = -4105;
// MsoLineDashStyle of a picture's outline
inline constexpr int LineSolid = 1;
inline constexpr int LineSquareDot = 2;
inline constexpr int LineRoundDot = 3;
inline constexpr int LineDash = 4;
inline constexpr int LineDashDot = 5;
inline constexpr int LineDashDotDot = 6;
inline constexpr int LineLongDash = 7;
inline constexpr int LineLongDashDot = 8;

// XlPageOrientation
inline constexpr int Portrait = 1;
inline constexpr int Landscape = 2;
// XlPaperSize (0: the printer's own paper)
inline constexpr int PaperLetter = 1;
inline constexpr int PaperA4 = 9;

inline constexpr int MaxRows = 1048576;
inline constexpr int MaxColumns = 16384;

// RGB of a colour index in Excel's default palette (1..56); throws RuntimeError outside it.
QRgb paletteColor(int colorIndex);
}  // namespace xl

// A rectangle of cells, 1-based and inclusive.
struct CellRange {
    int top = 1;
    int left = 1;
    int bottom = 1;
    int right = 1;

    static CellRange cell(int row, int column) { return {row, column, row, column}; }
    // "A1", "K16:L16", "$A$1:$M$1" (either corner first). Throws RuntimeError on anything else.
    static CellRange parse(const QString& address);
    // "A1" for one cell, "A1:M1" otherwise.
    QString address() const;
    int rowCount() const { return bottom - top + 1; }
    int columnCount() const { return right - left + 1; }
    bool contains(int row, int column) const {
        return row >= top && row <= bottom && column >= left && column <= right;
    }
    bool intersects(const CellRange& o) const {
        return top <= o.bottom && o.top <= bottom && left <= o.right && o.left <= right;
    }
    bool operator==(const CellRange&) const = default;
};

// "A" for 1, "M" for 13, "AA" for 27.
QString columnLetters(int column);
// "A1" for (1, 1).
QString cellAddress(int row, int column);

struct CellValue {
    enum Type : uint8_t { Empty, Text, Number };
    Type type = Empty;
    QString text;
    double number = 0;
    bool operator==(const CellValue&) const = default;
};

// A cell's formatting as Excel reports it (inherited and default values filled in).
struct CellStyle {
    QString fontName;
    double fontSize = 0;
    bool bold = false;
    int fontColorIndex = xl::ColorIndexAutomatic;
    int horizontalAlignment = xl::HAlignGeneral;
    int verticalAlignment = xl::VAlignBottom;
    bool wrapText = false;
    QString numberFormat = QStringLiteral("General");
    // Line style of each side (xl::LineStyleNone when there is no line).
    int borderLeft = xl::LineStyleNone;
    int borderTop = xl::LineStyleNone;
    int borderBottom = xl::LineStyleNone;
    int borderRight = xl::LineStyleNone;
    bool operator==(const CellStyle&) const = default;
};

// The outline of a picture (Excel's Shape.Line).
struct PictureLine {
    bool visible = false;
    double weight = 0.75;           // points
    QRgb foreColor = 0xFF000000;    // the line's colour; black as Excel draws a new line
    QRgb backColor = 0xFFFFFFFF;    // shows only in patterned lines: kept, not drawn
    int dashStyle = xl::LineSolid;  // MsoLineDashStyle
    bool operator==(const PictureLine&) const = default;
};

// A picture inserted in the sheet, anchored at the top-left corner of a cell. Width and height
// follow Excel's Shape: with the aspect ratio locked (Excel's default for an inserted picture),
// setting one side scales the other with it.
class SheetPicture {
public:
    const QString& name() const { return name_; }  // "Picture N", N counting inserts from 1
    int row() const { return row_; }
    int column() const { return column_; }
    const QString& path() const { return path_; }

    bool lockAspectRatio() const { return lockAspect_; }
    void setLockAspectRatio(bool locked) { lockAspect_ = locked; }
    // Size in points. Unset (nullopt) means the picture's own size, or in proportion to the other
    // side when that one was set with the aspect ratio locked.
    std::optional<double> width() const { return width_; }
    std::optional<double> height() const { return height_; }
    void setWidth(double points);
    void setHeight(double points);
    PictureLine& line() { return line_; }
    const PictureLine& line() const { return line_; }

private:
    friend class Sheet;
    QString name_;
    QString path_;
    int row_ = 1;
    int column_ = 1;
    bool lockAspect_ = true;
    std::optional<double> width_;
    std::optional<double> height_;
    PictureLine line_;
};

// Worksheet.PageSetup: how the sheet prints. The defaults are Excel's for a new sheet.
struct SheetPageSetup {
    int orientation = xl::Portrait;
    int paperSize = 0;  // xl::Paper...; 0 leaves the paper to the printer
    // Zoom = False with FitToPagesWide / FitToPagesTall: the sheet is scaled to that many pages;
    // 0 leaves that direction free (Excel's False).
    bool fitToPages = false;
    int fitToPagesWide = 1;
    int fitToPagesTall = 1;
    // PrintTitleRows ("$13:$13"): rows printed at the top of every page; 0 when none.
    int titleFirstRow = 0;
    int titleLastRow = 0;
    // CenterFooter, with Excel's codes: &P the page number, &N the number of pages.
    QString centerFooter;
    bool operator==(const SheetPageSetup&) const = default;

    // Takes "$13:$13", "13:13" or "$13:$14"; an empty text removes the title rows. Throws RuntimeError
    // on anything else.
    void setPrintTitleRows(const QString& rows);
};

class Sheet;
class SheetFont;
class SheetBorder;

// A handle on cells of a sheet as Excel's Range object: a cell range, whole rows, whole columns or
// all cells. It is a small value that refers to its sheet; setters return the range for chaining.
class SheetRange {
public:
    enum Kind { Cells, Rows, Columns, All };

    Kind kind() const { return kind_; }
    // The covered cells; whole rows span every column and whole columns every row.
    CellRange bounds() const { return bounds_; }
    QString address() const;

    // Value of every cell of a cell range. A non-finite number throws RuntimeError; empty text
    // clears the value (the cell keeps its formatting).
    SheetRange& setValue(const QString& text);
    SheetRange& setValue(double number);
    SheetRange& clearValue();
    // Merges a cell range into one cell that keeps the top-left value; a range overlapping merged
    // cells takes them in whole, as Excel's Merge does.
    SheetRange& merge();
    SheetFont font();
    SheetBorder borders(int index);  // xl::EdgeLeft .. xl::InsideHorizontal
    SheetRange& setHorizontalAlignment(int xlHAlign);
    SheetRange& setVerticalAlignment(int xlVAlign);
    SheetRange& setWrapText(bool wrap);
    SheetRange& setNumberFormat(const QString& format);
    // Height of every row the range covers, in points (0 to 409.5).
    SheetRange& setRowHeight(double points);
    // Width of every column the range covers, in Excel's character units (0 to 255): characters of
    // Excel's standard font, whose widest digit is 7 pixels at 96 dpi, plus 5 pixels of margin.
    // The writer keeps that pixel width whatever font the workbook makes its default.
    SheetRange& setColumnWidth(double characters);
    // Makes the range the sheet's selection (Excel's Select); its top-left cell is the active cell.
    SheetRange& select();

private:
    friend class Sheet;
    friend class SheetFont;
    friend class SheetBorder;
    SheetRange(Sheet* sheet, Kind kind, const CellRange& bounds)
        : sheet_(sheet), kind_(kind), bounds_(bounds) {}
    Sheet* sheet_;
    Kind kind_;
    CellRange bounds_;
};

// Range.Font
class SheetFont {
public:
    SheetFont& setName(const QString& name);
    SheetFont& setSize(double points);
    SheetFont& setBold(bool bold);
    SheetFont& setColorIndex(int colorIndex);  // 1..56 or xl::ColorIndexAutomatic

private:
    friend class SheetRange;
    SheetFont(const SheetRange& range);
    Sheet* sheet_;
    SheetRange::Kind kind_;
    CellRange bounds_;
};

// Range.Borders(index)
class SheetBorder {
public:
    SheetBorder& setLineStyle(int lineStyle);

private:
    friend class SheetRange;
    SheetBorder(const SheetRange& range, int index);
    Sheet* sheet_;
    SheetRange::Kind kind_;
    CellRange bounds_;
    int index_;
};

class Sheet {
public:
    Sheet();
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    // Excel's ways to address cells.
    SheetRange cells();                        // Cells: every cell of the sheet
    SheetRange cells(int row, int column);     // Cells(row, column)
    SheetRange range(const QString& address);  // Range("A1"), Range("K16:L16")
    SheetRange range(int top, int left, int bottom, int right);
    SheetRange rows(int row);  // Rows(n)
    SheetRange rows(int first, int last);
    SheetRange columns(int column);  // Columns(n)
    SheetRange columns(int first, int last);
    SheetRange selection();  // Selection (A1 until something is selected)

    // Pictures. pictureUsable tells whether a file can be read and is a picture the writer can
    // embed (checkPicture, picturefile.h); its error is the reason when it is not ("is not a PNG,
    // JPEG, GIF or BMP picture"). The answer is given once per file for this sheet: insertPicture
    // takes it, and the writer the content read for it, so each file is read once.
    Result pictureUsable(const QString& path);
    // Inserts a picture at the top-left corner of a cell (or of the active cell), as Excel's
    // Pictures.Insert does; a file that pictureUsable refuses throws RuntimeError naming it.
    // The returned picture stays valid for the sheet's life.
    SheetPicture& insertPicture(int row, int column, const QString& path);
    SheetPicture& insertPicture(const QString& path);
    int pictureCount() const { return picturesWritten_ + int(pictures_.size()); }
    // 1-based, in order of insertion; a picture a stream has written is gone (RuntimeError).
    SheetPicture& picture(int index);
    const SheetPicture& picture(int index) const;
    // Shapes("Picture N"): the picture of that name, or nullptr.
    SheetPicture* shape(const QString& name);

    // ActiveSheet.PageSetup
    SheetPageSetup& pageSetup() { return pageSetup_; }
    const SheetPageSetup& pageSetup() const { return pageSetup_; }

    // Reading the sheet back as Excel would report it.
    CellValue value(int row, int column) const;
    CellStyle style(int row, int column) const;
    // The font of cells without a font of their own, and so the workbook's default font.
    QString defaultFontName() const;
    double defaultFontSize() const;
    // Height of a row with nothing larger than the default font (Arial 8 -> 11.25).
    double defaultRowHeight() const;
    std::optional<double> rowHeight(int row) const;  // set explicitly
    // The height Excel shows: the explicit one, else the standard height of the row's largest font.
    double effectiveRowHeight(int row) const;
    std::optional<double> columnWidth(int column) const;  // set explicitly, in characters
    std::vector<CellRange> merges() const;                // in order of merging (not yet written)
    std::optional<CellRange> mergeArea(int row, int column) const;
    int lastRow() const;  // the last row holding a cell, a row format or height; 0 if none
    // Rows a stream (XlsxStream) has written: the sheet no longer holds them, and changing them
    // throws RuntimeError.
    int writtenRows() const { return writtenRows_; }
    int lastColumn() const;  // likewise for columns

    // Excel's row height for a font at 96 dpi (Arial 8 -> 11.25, 10 -> 12.75, 20 -> 25.5), from
    // Excel's table for Arial; other fonts are taken as Arial of the same size.
    static double standardRowHeight(double fontSize);
    // Pixels of a column `characters` wide, as Excel draws it (7-pixel digit, 5-pixel margin).
    static int columnPixels(double characters);

private:
    friend class SheetRange;
    friend class SheetFont;
    friend class SheetBorder;
    friend class SheetXlsxWriter;
    friend class XlsxStream;

    // One interned format: every property optional (0 = unset, meaning the workbook default).
    struct Format {
        uint16_t fontName = 0;      // index in strings_
        uint16_t numberFormat = 0;  // index in strings_
        double fontSize = 0;
        int16_t bold = 0;        // 0 unset, 1 false, 2 true
        int16_t colorIndex = 0;  // 0 unset, else an XlColorIndex
        int16_t hAlign = 0;
        int16_t vAlign = 0;
        int16_t wrap = 0;                  // 0 unset, 1 false, 2 true
        int16_t border[4] = {0, 0, 0, 0};  // left, top, bottom, right: 0 unset, else an XlLineStyle
        bool operator==(const Format&) const = default;
    };
    struct FormatHash {
        size_t operator()(const Format& f) const;
    };
    enum FormatField : uint32_t {
        FontName = 1u << 0,
        FontSize = 1u << 1,
        Bold = 1u << 2,
        Color = 1u << 3,
        HAlign = 1u << 4,
        VAlign = 1u << 5,
        Wrap = 1u << 6,
        NumFormat = 1u << 7,
        BorderLeft = 1u << 8,
        BorderTop = 1u << 9,
        BorderBottom = 1u << 10,
        BorderRight = 1u << 11,
    };
    struct FormatChange {
        uint32_t fields = 0;
        Format values;
        // `f` with the fields this change sets taken from its values.
        Format appliedTo(Format f) const;
    };
    struct Cell {
        union {
            double number;
            uint32_t text;  // index in texts_
        };
        uint32_t format = 0;
        CellValue::Type type = CellValue::Empty;
        Cell() : number(0) {}
        bool exists() const { return type != CellValue::Empty || format != 0; }
    };
    struct Row {
        std::vector<Cell> cells;  // by column - 1, as far as the last touched column
        double height = -1;       // explicit height, -1 unset
        uint32_t format = 0;      // row format, 0 none
    };
    struct Column {
        double width = -1;
        uint32_t format = 0;
    };

    uint16_t internString(const QString& s);
    uint32_t internFormat(const Format& f);
    const Format& format(uint32_t id) const { return formats_[id]; }
    Row& row(int r);
    const Row* heldRow(int r) const;  // null when the sheet holds nothing for it
    int endRow() const { return writtenRows_ + int(rows_.size()); }
    // After a stream wrote rows up to `last`: forgets them, the merges within them and the pictures
    // on them (those at the front of the insertion order).
    void forgetRows(int last);
    Column& column(int c);
    Cell& touchCell(int r, int c);
    const Cell* findCell(int r, int c) const;
    uint32_t baseFormat(int r, int c) const;
    uint32_t effectiveFormat(int r, int c) const;
    void applyFormat(SheetRange::Kind kind, const CellRange& bounds, const FormatChange& change);
    // The formats one change meets, each changed and interned once (applyFormat's steps below).
    class FormatMemo;
    void formatCells(const CellRange& bounds, FormatMemo& changed);
    void formatRows(const CellRange& bounds, FormatMemo& changed);
    void formatColumns(const CellRange& bounds, FormatMemo& changed);
    void formatSheet(FormatMemo& changed);
    void formatExistingCells(Row& rw, int firstCol, int lastCol, FormatMemo& changed);
    void applyBorder(SheetRange::Kind kind, const CellRange& bounds, int index, int lineStyle);
    void setCellValue(int r, int c, const CellValue& v);
    void mergeRange(const CellRange& r);
    // `r` grown by every merge it touches until none sticks out; their ids into `absorbed`.
    CellRange mergedArea(const CellRange& r, std::vector<uint32_t>& absorbed) const;
    void dissolveMerges(const std::vector<uint32_t>& ids);
    void keepTopLeftValueOnly(const CellRange& area);
    // The standard height of the largest font in a row; `cache` (by format id) may be null.
    double rowMaxFontHeight(int r, std::vector<double>* cache) const;
    double formatFontHeight(uint32_t id) const;

    std::vector<Format> formats_;
    std::unordered_map<Format, uint32_t, FormatHash> formatIds_;
    std::vector<QString> strings_;  // font names and number formats; [0] unused
    QHash<QString, uint16_t> stringIds_;
    std::vector<QString> texts_;  // cell texts
    std::vector<uint32_t> freeTexts_;
    std::deque<Row> rows_;  // from row writtenRows_ + 1
    int writtenRows_ = 0;
    std::vector<Column> columns_;
    uint32_t sheetFormat_ = 0;
    std::deque<CellRange> merges_;                    // a dissolved or written merge has top == 0
    uint32_t mergesGone_ = 0;                         // merges taken off the front of merges_
    std::unordered_map<uint64_t, uint32_t> mergeAt_;  // cell key -> merge id (mergesGone_ + index)
    std::deque<SheetPicture> pictures_;               // from picture picturesWritten_ + 1
    int picturesWritten_ = 0;
    QHash<QString, QByteArray> pictureData_;  // path -> content read by the check, until written
    QHash<QString, QString> pictureFiles_;    // path -> the shared copy every picture holds
    QHash<QString, Result> pictureChecks_;    // path -> pictureUsable's answer
    CellRange selection_;
    SheetPageSetup pageSetup_;
};

}  // namespace host
