#include "host/core/sheetxlsx.h"

#include "host/core/fileutil.h"
#include "host/core/sheet.h"
#include "host/core/sheetunits.h"
#include "host/core/sheetwriter.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QHash>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace host {

using namespace xlsx;

namespace {

// ---------------------------------------------------------------------------------------------
// Constants

constexpr int kMaxFitPages = 32767;  // the most pages a sheet is fitted to in either direction

// ---------------------------------------------------------------------------------------------
// Private functions

uint8_t lxwBorder(int lineStyle) {
    switch (lineStyle) {
        case xl::Continuous:
            return LXW_BORDER_THIN;
        case xl::Dash:
            return LXW_BORDER_DASHED;
        case xl::Dot:
            return LXW_BORDER_DOTTED;
        case xl::Double:
            return LXW_BORDER_DOUBLE;
        case xl::DashDot:
            return LXW_BORDER_DASH_DOT;
        case xl::DashDotDot:
            return LXW_BORDER_DASH_DOT_DOT;
        case xl::SlantDashDot:
            return LXW_BORDER_SLANT_DASH_DOT;
        default:
            return LXW_BORDER_NONE;
    }
}

uint8_t lxwHAlign(int a) {
    switch (a) {
        case xl::HAlignLeft:
            return LXW_ALIGN_LEFT;
        case xl::HAlignCenter:
            return LXW_ALIGN_CENTER;
        case xl::HAlignRight:
            return LXW_ALIGN_RIGHT;
        case xl::HAlignFill:
            return LXW_ALIGN_FILL;
        case xl::HAlignJustify:
            return LXW_ALIGN_JUSTIFY;
        case xl::HAlignCenterAcrossSelection:
            return LXW_ALIGN_CENTER_ACROSS;
        case xl::HAlignDistributed:
            return LXW_ALIGN_DISTRIBUTED;
        default:
            return LXW_ALIGN_NONE;
    }
}

uint8_t lxwVAlign(int a) {
    switch (a) {
        case xl::VAlignTop:
            return LXW_ALIGN_VERTICAL_TOP;
        case xl::VAlignCenter:
            return LXW_ALIGN_VERTICAL_CENTER;
        case xl::VAlignJustify:
            return LXW_ALIGN_VERTICAL_JUSTIFY;
        case xl::VAlignDistributed:
            return LXW_ALIGN_VERTICAL_DISTRIBUTED;
        default:
            return LXW_ALIGN_NONE;  // bottom: Excel's default
    }
}

// A text in the file is read with _xHHHH_ standing for the character of code HHHH. So a text that
// holds that pattern itself gets its underscore written as _x005F_, and it reads back as it stands;
// control characters other than tab and line breaks, which XML cannot hold, are written as escapes.
bool isEscapePattern(const QString& text, qsizetype i) {
    if (i + 6 >= text.size() || text.at(i) != u'_' || text.at(i + 1) != u'x' || text.at(i + 6) != u'_')
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (text.at(k).unicode() > 0x7F || !std::isxdigit(int(text.at(k).unicode())))
            return false;
    return true;
}

bool isControl(QChar ch) {
    return ch.unicode() < 0x20 && ch != u'\t' && ch != u'\n' && ch != u'\r';
}

QByteArray cellText(const QString& text) {
    bool clean = true;
    for (qsizetype i = 0; i < text.size() && clean; ++i)
        clean = !isControl(text.at(i)) && !(text.at(i) == u'_' && isEscapePattern(text, i));
    if (clean)
        return text.toUtf8();
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (isControl(ch))
            escaped += QStringLiteral("_x%1_")
                           .arg(ch.unicode(), 4, 16, QLatin1Char('0'))
                           .toUpper()
                           .replace(QLatin1String("_X"), QLatin1String("_x"));
        else if (ch == u'_' && isEscapePattern(text, i))
            escaped += QLatin1String("_x005F_");
        else
            escaped += ch;
    }
    return escaped.toUtf8();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The writer

class SheetXlsxWriter {
public:
    // Plans what does not need libxlsxwriter: the default font, every row's height, the columns'
    // widths and what the finishing step must do to each picture.
    explicit SheetXlsxWriter(const Sheet& sheet) : s_(sheet) {
        const Sheet::Format& sheetFormat = s_.format(s_.sheetFormat_);
        normalName_ = s_.defaultFontName().toUtf8();
        normalSize_ = s_.defaultFontSize();
        normalBold_ = sheetFormat.bold == 2;
        normalColor_ = sheetFormat.colorIndex;
        defaultHeight_ = s_.defaultRowHeight();

        // A row without a height of its own gets the one Excel would fit to its largest font.
        std::vector<double> fontHeights;  // by format id
        rowHeights_.resize(s_.rows_.size());
        for (size_t i = 0; i < s_.rows_.size(); ++i) {
            const double h = s_.rows_[i].height;
            rowHeights_[i] = h >= 0 ? h : s_.rowMaxFontHeight(int(i + 1), &fontHeights);
        }
        const int mdw = maxDigitWidth(QString::fromUtf8(normalName_), normalSize_);
        columnWidths_.resize(s_.columns_.size(), LXW_DEF_COL_WIDTH);
        for (size_t c = 0; c < s_.columns_.size(); ++c)
            if (s_.columns_[c].width >= 0)
                columnWidths_[c] = lxwColumnWidth(Sheet::columnPixels(s_.columns_[c].width), mdw);
        planPictures();
    }

    const std::vector<PictureFinish>& finish() const { return finish_; }
    bool needsFinish() const {
        return std::any_of(finish_.begin(), finish_.end(), [](const PictureFinish& f) { return f.needed(); });
    }

    // Writes the package at `path`.
    Result write(const QString& path, const SheetWriteOptions& options) {
        const QByteArray file = libraryFileName(path);
        wb_ = workbook_new(file.constData());
        if (!wb_)
            return Result::failure(QStringLiteral("libxlsxwriter could not start a workbook"));
        if (!build(options)) {
            lxw_workbook_free(wb_);
            wb_ = nullptr;
            return Result::failure(error_);
        }
        // libxlsxwriter adds up every row above each picture for its absolute offset once a default
        // row height is set: quadratic in a long form. Without that it takes all rows above as of the
        // default height (as it always does when only row heights were set), and the finishing step
        // puts in the offsets planned here.
        ws_->row_size_changed = LXW_FALSE;
        errno = 0;
        const lxw_error e = workbook_close(wb_);
        const int systemError = errno;
        wb_ = nullptr;
        if (e == LXW_NO_ERROR)
            return {};
        // libxlsxwriter names only its own step ("Zip generic error ZIP_ERRNO"); a failed write
        // (a full disk) is said in the system's words.
        const bool fileStep = e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE ||
                              e == LXW_ERROR_READING_TMPFILE || e == LXW_ERROR_ZIP_FILE_OPERATION ||
                              e == LXW_ERROR_ZIP_PARAMETER_ERROR || e == LXW_ERROR_ZIP_BAD_ZIP_FILE ||
                              e == LXW_ERROR_ZIP_INTERNAL_ERROR || e == LXW_ERROR_ZIP_FILE_ADD ||
                              e == LXW_ERROR_ZIP_CLOSE;
        if (fileStep && systemError != 0)
            return Result::failure(QString::fromLocal8Bit(std::strerror(systemError)));
        return Result::failure(QString::fromUtf8(lxw_strerror(e)));
    }

private:
    // Keeps why the workbook cannot be written, for write() to return.
    bool fail(const QString& what) {
        error_ = what;
        return false;
    }
    // `where` names the failed step; it is called only on failure.
    template <typename Where>
    bool check(lxw_error e, Where&& where) {
        if (e == LXW_NO_ERROR)
            return true;
        return fail(QStringLiteral("%1: %2").arg(where(), QString::fromUtf8(lxw_strerror(e))));
    }

    void planPictures() {
        int lastRow = 0, lastColumn = 0;
        for (const SheetPicture& p : s_.pictures_) {
            lastRow = std::max(lastRow, p.row());
            lastColumn = std::max(lastColumn, p.column());
        }
        // Running offsets: the top of each row and the left of each column, in pixels.
        std::vector<uint64_t> top(size_t(lastRow) + 1, 0), left(size_t(lastColumn) + 1, 0);
        const uint32_t defaultRowPixels = lxwRowPixels(defaultHeight_);
        for (int r = 1; r < lastRow; ++r)
            top[size_t(r)] = top[size_t(r - 1)] + (size_t(r) <= rowHeights_.size()
                                                       ? lxwRowPixels(rowHeights_[size_t(r - 1)])
                                                       : defaultRowPixels);
        for (int c = 1; c < lastColumn; ++c)
            left[size_t(c)] = left[size_t(c - 1)] + lxwColumnPixels(size_t(c) <= columnWidths_.size()
                                                                        ? columnWidths_[size_t(c - 1)]
                                                                        : LXW_DEF_COL_WIDTH);
        finish_.clear();
        finish_.reserve(s_.pictures_.size());
        for (const SheetPicture& p : s_.pictures_) {
            PictureFinish f;
            f.unlockAspect = !p.lockAspectRatio();
            f.line = p.line().visible;
            f.lineEmu = std::llround(p.line().weight * kEmuPerPoint);
            f.lineColor = p.line().foreColor;
            f.dashStyle = p.line().dashStyle;
            const uint64_t y = top[size_t(p.row() - 1)];
            f.offX = qint64(left[size_t(p.column() - 1)] * kEmuPerPixel);
            f.offY = qint64(y * kEmuPerPixel);
            f.fixOffset = y != uint64_t(defaultRowPixels) * uint64_t(p.row() - 1);
            finish_.push_back(f);
        }
    }

    bool build(const SheetWriteOptions& options) {
        lxw_doc_properties props{};
        props.created =
            options.created.isValid() ? time_t(options.created.toSecsSinceEpoch()) : time(nullptr);
        if (!check(workbook_set_properties(wb_, &props),
                   [] { return QStringLiteral("document properties"); }))
            return false;

        // The sheet-wide font is the workbook's default (Normal style) font.
        setFont(STAILQ_FIRST(wb_->formats), normalName_, normalSize_, normalBold_, normalColor_);
        formats_.assign(s_.formats_.size(), nullptr);

        ws_ = workbook_add_worksheet(wb_, nullptr);
        if (!ws_)
            return fail(QStringLiteral("libxlsxwriter could not add a worksheet"));
        if (defaultHeight_ != LXW_DEF_ROW_HEIGHT)
            worksheet_set_default_row(ws_, defaultHeight_, LXW_FALSE);

        return writeColumns() && writeMerges() && writeRows() && writePictures() && writePageSetup();
    }

    bool writePageSetup() {
        const SheetPageSetup& p = s_.pageSetup();
        if (p.orientation == xl::Landscape)
            worksheet_set_landscape(ws_);
        if (p.fitToPages)
            worksheet_fit_to_pages(ws_, uint16_t(std::clamp(p.fitToPagesWide, 0, kMaxFitPages)),
                                   uint16_t(std::clamp(p.fitToPagesTall, 0, kMaxFitPages)));
        if (p.titleFirstRow > 0 &&
            !check(worksheet_repeat_rows(ws_, lxw_row_t(p.titleFirstRow - 1), lxw_row_t(p.titleLastRow - 1)),
                   [] { return QStringLiteral("print titles"); }))
            return false;
        if (!p.centerFooter.isEmpty()) {
            const QByteArray footer = "&C" + p.centerFooter.toUtf8();
            if (!check(worksheet_set_footer(ws_, footer.constData()),
                       [] { return QStringLiteral("footer"); }))
                return false;
        }
        return true;
    }

    static void setFont(lxw_format* f, const QByteArray& name, double size, bool bold, int colorIndex) {
        format_set_font_name(f, name.constData());
        format_set_font_size(f, size);
        if (bold)
            format_set_bold(f);
        if (colorIndex && colorIndex != xl::ColorIndexAutomatic)
            format_set_font_color(f, xl::paletteColor(colorIndex) & 0xFFFFFF);
    }

    // One libxlsxwriter format per interned record, made when first used.
    lxw_format* formatFor(uint32_t id) {
        if (id == 0)
            return nullptr;
        if (formats_[id])
            return formats_[id];
        const Sheet::Format& f = s_.format(id);
        lxw_format* x = workbook_add_format(wb_);
        const QByteArray name = f.fontName ? s_.strings_[f.fontName].toUtf8() : normalName_;
        setFont(x, name, f.fontSize > 0 ? f.fontSize : normalSize_, f.bold ? f.bold == 2 : normalBold_,
                f.colorIndex ? f.colorIndex : normalColor_);
        if (f.hAlign && lxwHAlign(f.hAlign) != LXW_ALIGN_NONE)
            format_set_align(x, lxwHAlign(f.hAlign));
        if (f.vAlign && lxwVAlign(f.vAlign) != LXW_ALIGN_NONE)
            format_set_align(x, lxwVAlign(f.vAlign));
        if (f.wrap == 2)
            format_set_text_wrap(x);
        if (f.numberFormat)
            format_set_num_format(x, s_.strings_[f.numberFormat].toUtf8().constData());
        if (f.border[0])
            format_set_left(x, lxwBorder(f.border[0]));
        if (f.border[1])
            format_set_top(x, lxwBorder(f.border[1]));
        if (f.border[2])
            format_set_bottom(x, lxwBorder(f.border[2]));
        if (f.border[3])
            format_set_right(x, lxwBorder(f.border[3]));
        formats_[id] = x;
        return x;
    }

    bool writeColumns() {
        // Properties of the sheet-wide format other than the font go on every column without its own.
        const Sheet::Format& sf = s_.format(s_.sheetFormat_);
        const bool sheetColumns = sf.hAlign || sf.vAlign || sf.wrap || sf.numberFormat || sf.border[0] ||
                                  sf.border[1] || sf.border[2] || sf.border[3];
        const int count = int(s_.columns_.size());
        int from = 0;  // first column (0-based) not yet given the sheet format
        for (int c = 0; c < count; ++c) {
            const Sheet::Column& col = s_.columns_[size_t(c)];
            if (col.width < 0 && !col.format)
                continue;
            if (sheetColumns && from < c &&
                !check(worksheet_set_column(ws_, lxw_col_t(from), lxw_col_t(c - 1), LXW_DEF_COL_WIDTH,
                                            formatFor(s_.sheetFormat_)),
                       [] { return QStringLiteral("columns"); }))
                return false;
            from = c + 1;
            lxw_row_col_options hidden{};
            hidden.hidden = LXW_TRUE;
            if (!check(worksheet_set_column_opt(ws_, lxw_col_t(c), lxw_col_t(c), columnWidths_[size_t(c)],
                                                formatFor(col.format), col.width == 0 ? &hidden : nullptr),
                       [c] { return QStringLiteral("column %1").arg(columnLetters(c + 1)); }))
                return false;
        }
        if (sheetColumns && from < LXW_COL_MAX &&
            !check(worksheet_set_column(ws_, lxw_col_t(from), LXW_COL_MAX - 1, LXW_DEF_COL_WIDTH,
                                        formatFor(s_.sheetFormat_)),
                   [] { return QStringLiteral("columns"); }))
            return false;
        return true;
    }

    bool writeMerges() {
        for (const CellRange& m : s_.merges_) {
            if (m.top == 0)
                continue;
            // The cells themselves (value and format of each) are written afterwards.
            if (!check(worksheet_merge_range(ws_, lxw_row_t(m.top - 1), lxw_col_t(m.left - 1),
                                             lxw_row_t(m.bottom - 1), lxw_col_t(m.right - 1), "", nullptr),
                       [&m] { return QStringLiteral("merge %1").arg(m.address()); }))
                return false;
        }
        return true;
    }

    bool writeRows() {
        for (size_t i = 0; i < s_.rows_.size(); ++i) {
            const Sheet::Row& row = s_.rows_[i];
            const auto r = lxw_row_t(i);
            const double height = rowHeights_[i];
            if ((height != defaultHeight_ || row.format) &&
                !check(worksheet_set_row(ws_, r, height, formatFor(row.format)),
                       [i] { return QStringLiteral("row %1").arg(i + 1); }))
                return false;
            for (size_t c = 0; c < row.cells.size(); ++c) {
                const Sheet::Cell& cell = row.cells[c];
                if (!cell.exists())
                    continue;
                const auto col = lxw_col_t(c);
                lxw_format* f = formatFor(cell.format);
                lxw_error e = LXW_NO_ERROR;
                switch (cell.type) {
                    case CellValue::Text:
                        e = worksheet_write_string(ws_, r, col, cellText(s_.texts_[cell.text]).constData(),
                                                   f);
                        break;
                    case CellValue::Number:
                        e = worksheet_write_number(ws_, r, col, cell.number, f);
                        break;
                    case CellValue::Empty:
                        e = worksheet_write_blank(ws_, r, col, f);
                        break;
                }
                if (!check(e, [i, c] {
                        return QStringLiteral("cell %1").arg(cellAddress(int(i + 1), int(c + 1)));
                    }))
                    return false;
            }
        }
        return true;
    }

    // A copy of libxlsxwriter's record of an inserted picture, for another insert of the same file:
    // what insert_image would work out again (type, size, resolution, the content's MD5 by which
    // identical pictures are stored once) comes from the first, so a form that shows one design on
    // many items reads and hashes that file once. The strings are the record's own (libxlsxwriter
    // frees them with it).
    static lxw_object_properties* copyRecord(const lxw_object_properties* from) {
        auto* to = static_cast<lxw_object_properties*>(calloc(1, sizeof(lxw_object_properties)));
        if (!to)
            return nullptr;
        *to = *from;
        to->stream = nullptr;
        to->chart = nullptr;
        to->is_duplicate = LXW_FALSE;
        to->image_buffer = nullptr;
        to->image_buffer_size = 0;
        to->is_image_buffer = LXW_FALSE;
        char** owned[] = {&to->filename,  &to->description, &to->url,           &to->tip,
                          &to->extension, &to->md5,         &to->image_position};
        bool ok = true;
        for (char** s : owned) {
            if (*s) {
                *s = strdup(*s);
                ok = ok && *s;
            }
        }
        if (!ok) {
            for (char** s : owned)
                free(*s);
            free(to);
            return nullptr;
        }
        return to;
    }

    bool writePictures() {
        // The first record made for each file, by path.
        QHash<QString, const lxw_object_properties*> firstOfFile;
        lxw_object_properties* last = nullptr;  // libxlsxwriter's record of the latest picture
        for (const SheetPicture& p : s_.pictures_) {
            auto where = [&p] {
                return QStringLiteral("%1 (%2)").arg(p.name(), QDir::toNativeSeparators(p.path()));
            };
            const auto known = firstOfFile.constFind(p.path());
            if (known != firstOfFile.constEnd()) {
                lxw_object_properties* copy = copyRecord(*known);
                if (!copy)
                    return fail(QStringLiteral("%1: out of memory").arg(where()));
                copy->row = lxw_row_t(p.row() - 1);
                copy->col = lxw_col_t(p.column() - 1);
                STAILQ_INSERT_TAIL(ws_->image_props, copy, list_pointers);
                last = copy;
            } else {
                const QByteArray file = libraryFileName(p.path());
                lxw_image_options opt{};
                opt.x_scale = 1;
                opt.y_scale = 1;
                if (!check(worksheet_insert_image_opt(ws_, lxw_row_t(p.row() - 1), lxw_col_t(p.column() - 1),
                                                      file.constData(), &opt),
                           where))
                    return false;
                last = last ? STAILQ_NEXT(last, list_pointers) : STAILQ_FIRST(ws_->image_props);
                if (!last)
                    return fail(QStringLiteral("%1: libxlsxwriter kept no record of it").arg(where()));
                firstOfFile.insert(p.path(), last);
            }
            // The size in points; libxlsxwriter takes it as scales of the picture's own size, which
            // is its pixels at its resolution (96 dpi when the file names none). It applies the
            // scales when the workbook is closed.
            const double xDpi = last->x_dpi > 0 ? last->x_dpi : kScreenDpi;
            const double yDpi = last->y_dpi > 0 ? last->y_dpi : kScreenDpi;
            const double naturalW = last->width * kPointsPerInch / xDpi;
            const double naturalH = last->height * kPointsPerInch / yDpi;
            if (!(naturalW > 0 && naturalH > 0))
                return fail(QStringLiteral("%1: the picture has no size").arg(where()));
            double w = naturalW, h = naturalH;
            if (p.width() && p.height()) {
                w = *p.width();
                h = *p.height();
            } else if (p.width()) {
                w = *p.width();
                h = naturalH * w / naturalW;
            } else if (p.height()) {
                h = *p.height();
                w = naturalW * h / naturalH;
            }
            last->x_scale = w / naturalW;
            last->y_scale = h / naturalH;
        }
        return true;
    }

    const Sheet& s_;
    QByteArray normalName_;
    double normalSize_ = 11;
    bool normalBold_ = false;
    int normalColor_ = 0;
    double defaultHeight_ = LXW_DEF_ROW_HEIGHT;
    std::vector<double> rowHeights_;    // by row - 1, as written
    std::vector<double> columnWidths_;  // by column - 1, as handed to libxlsxwriter
    std::vector<PictureFinish> finish_;

    QString error_;
    lxw_workbook* wb_ = nullptr;
    lxw_worksheet* ws_ = nullptr;
    std::vector<lxw_format*> formats_;
};

// ---------------------------------------------------------------------------------------------
// Public functions

Result xlsx::writePackage(const Sheet& sheet, const QString& path, const SheetWriteOptions& options,
                          std::vector<PictureFinish>& finish) {
    SheetXlsxWriter writer(sheet);
    const Result written = writer.write(path, options);
    if (written && writer.needsFinish())
        finish = writer.finish();
    else
        finish.clear();
    return written;
}

}  // namespace host
