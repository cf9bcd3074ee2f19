#include "host/core/sheetxlsx.h"

#include "host/core/fileutil.h"
#include "host/core/sheet.h"
#include "host/core/sheetunits.h"
#include "host/core/sheetwriter.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QHash>
#include <QSizeF>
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

// A text in the file is read with _xHHHH_ standing for the character of code HHHH. Control
// characters other than tab and line breaks, which XML cannot hold, are written so; an underscore
// that opens such a pattern in the text itself is written as _x005F_, as Excel writes it, so that a
// reader that decodes the patterns (Excel, LibreOffice, SheetJS, exceljs) shows the text as it was.
// The text stays one plain run: a text cut into runs is joined before it is decoded by some readers.
// Either case of the x counts, as some readers decode both.
bool isEscapePattern(const QString& text, qsizetype i) {
    if (i + 6 >= text.size() || text.at(i) != u'_' || (text.at(i + 1) != u'x' && text.at(i + 1) != u'X') ||
        text.at(i + 6) != u'_')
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
        if (isControl(ch) || (ch == u'_' && isEscapePattern(text, i)))
            escaped +=
                QStringLiteral("_x%1_").arg(QString::number(ch.unicode(), 16).toUpper(), 4, QLatin1Char('0'));
        else
            escaped += ch;
    }
    return escaped.toUtf8();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The writer

// libxlsxwriter in its constant-memory mode: each row goes to the package's temporary sheet as it is
// written and is freed, so the workbook's cells are never all in memory. Rows are written in order;
// the mode stores texts inline in the sheet instead of in a shared-strings part (they read back
// the same). Merges are recorded in libxlsxwriter's list directly: its own merge call also writes
// blank cells, which this mode drops once their row has gone.
class SheetXlsxWriter {
public:
    explicit SheetXlsxWriter(const Sheet& sheet) : s_(sheet) {}
    ~SheetXlsxWriter() {
        if (wb_)
            lxw_workbook_free(wb_);
    }
    SheetXlsxWriter(const SheetXlsxWriter&) = delete;
    SheetXlsxWriter& operator=(const SheetXlsxWriter&) = delete;

    // Starts the package at `path`. The sheet-wide font becomes the workbook's default and sets the
    // default row height: it must be as it stays before the first rows are written.
    Result open(const QString& path, const SheetWriteOptions& options) {
        const Sheet::Format& sheetFormat = s_.format(s_.sheetFormat_);
        normalName_ = s_.defaultFontName().toUtf8();
        normalSize_ = s_.defaultFontSize();
        normalBold_ = sheetFormat.bold == 2;
        normalColor_ = sheetFormat.colorIndex;
        defaultHeight_ = s_.defaultRowHeight();
        defaultRowPixels_ = lxwRowPixels(defaultHeight_);

        const QByteArray file = libraryFileName(path);
        lxw_workbook_options wo{};
        wo.constant_memory = LXW_TRUE;
        wb_ = workbook_new_opt(file.constData(), &wo);
        if (!wb_)
            return Result::failure(QStringLiteral("libxlsxwriter could not start a workbook"));
        if (!start(options))
            return Result::failure(error_);
        return {};
    }

    // Writes the rows after those already written up to `last`, the merges that end in them and
    // the pictures on them (in insertion order: a picture waits for the ones inserted before it).
    Result writeRows(int last) {
        if (!writeRowsUpTo(last) || !writeMerges(last) || !writePictures(last))
            return Result::failure(error_);
        return {};
    }

    // Writes whatever the sheet still holds, the columns and the page set-up, and closes the package.
    Result close(PackageFinish& finish) {
        int last = std::max(s_.endRow(), written_);
        for (size_t i = picturesDone_ - size_t(s_.picturesWritten_); i < s_.pictures_.size(); ++i)
            last = std::max(last, s_.pictures_[i].row());
        if (!writeRows(last) || !writeColumns() || !writePageSetup())
            return Result::failure(error_);
        // libxlsxwriter keeps the merge count in 16 bits: above that it says 65535, and the finishing
        // step writes the true count.
        ws_->merged_range_count = uint16_t(std::min<uint64_t>(merges_, 0xFFFF));
        // libxlsxwriter adds up every row above each picture for its absolute offset once a default
        // row height is set: quadratic in a long form. Without that it takes all rows above as of the
        // default height (as it always does when only row heights were set), and the finishing step
        // puts in the offsets planned here.
        ws_->row_size_changed = LXW_FALSE;
        errno = 0;
        const lxw_error e = workbook_close(wb_);
        const int systemError = errno;
        wb_ = nullptr;
        if (e != LXW_NO_ERROR)
            return Result::failure(libraryError(e, systemError));
        finish.merges = merges_;
        planEnds();
        finish.pictures.clear();
        if (std::any_of(finish_.begin(), finish_.end(), [](const PictureFinish& f) { return f.needed(); }))
            finish.pictures.swap(finish_);
        return {};
    }

private:
    // Keeps why the workbook cannot be written, for the caller to return.
    bool fail(const QString& what) {
        error_ = what;
        return false;
    }
    // libxlsxwriter names only its own step ("Zip generic error ZIP_ERRNO"); a failed write (a full
    // disk) is said in the system's words.
    static QString libraryError(lxw_error e, int systemError) {
        const bool fileStep = e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE ||
                              e == LXW_ERROR_READING_TMPFILE || e == LXW_ERROR_ZIP_FILE_OPERATION ||
                              e == LXW_ERROR_ZIP_PARAMETER_ERROR || e == LXW_ERROR_ZIP_BAD_ZIP_FILE ||
                              e == LXW_ERROR_ZIP_INTERNAL_ERROR || e == LXW_ERROR_ZIP_FILE_ADD ||
                              e == LXW_ERROR_ZIP_CLOSE;
        if (fileStep && systemError != 0)
            return QString::fromLocal8Bit(std::strerror(systemError));
        return QString::fromUtf8(lxw_strerror(e));
    }
    // `where` names the failed step; it is called only on failure. Set errno to 0 before the call
    // whose result is checked: a file step that fails is then said in the system's words.
    template <typename Where>
    bool check(lxw_error e, Where&& where) {
        if (e == LXW_NO_ERROR)
            return true;
        return fail(QStringLiteral("%1: %2").arg(where(), libraryError(e, errno)));
    }

    bool start(const SheetWriteOptions& options) {
        lxw_doc_properties props{};
        props.created =
            options.created.isValid() ? time_t(options.created.toSecsSinceEpoch()) : time(nullptr);
        if (!check(workbook_set_properties(wb_, &props),
                   [] { return QStringLiteral("document properties"); }))
            return false;

        // The sheet-wide font is the workbook's default (Normal style) font.
        setFont(STAILQ_FIRST(wb_->formats), normalName_, normalSize_, normalBold_, normalColor_);

        ws_ = workbook_add_worksheet(wb_, nullptr);
        if (!ws_)
            return fail(QStringLiteral("libxlsxwriter could not add a worksheet"));
        if (defaultHeight_ != LXW_DEF_ROW_HEIGHT)
            worksheet_set_default_row(ws_, defaultHeight_, LXW_FALSE);
        return true;
    }

    // The width libxlsxwriter takes for a column (0-based), from the sheet's width in characters.
    double columnWidth(size_t c) {
        if (mdw_ == 0)
            mdw_ = maxDigitWidth(QString::fromUtf8(normalName_), normalSize_);
        if (c < s_.columns_.size() && s_.columns_[c].width >= 0)
            return lxwColumnWidth(Sheet::columnPixels(s_.columns_[c].width), mdw_);
        return LXW_DEF_COL_WIDTH;
    }

    bool writePageSetup() {
        const SheetPageSetup& p = s_.pageSetup();
        if (p.orientation == xl::Landscape)
            worksheet_set_landscape(ws_);
        if (p.paperSize > 0)
            worksheet_set_paper(ws_, uint8_t(std::clamp(p.paperSize, 0, 255)));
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
        if (formats_.size() <= id)
            formats_.resize(s_.formats_.size(), nullptr);
        if (!formats_[id])
            formats_[id] = makeFormat(s_.format(id));
        return formats_[id];
    }

    lxw_format* makeFormat(const Sheet::Format& f) {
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
        setBorders(x, f);
        return x;
    }

    static void setBorders(lxw_format* x, const Sheet::Format& f) {
        if (f.border[0])
            format_set_left(x, lxwBorder(f.border[0]));
        if (f.border[1])
            format_set_top(x, lxwBorder(f.border[1]));
        if (f.border[2])
            format_set_bottom(x, lxwBorder(f.border[2]));
        if (f.border[3])
            format_set_right(x, lxwBorder(f.border[3]));
    }

    // Properties of the sheet-wide format other than the font go on every column without its own.
    bool sheetFormatOnColumns() const {
        const Sheet::Format& sf = s_.format(s_.sheetFormat_);
        return sf.hAlign || sf.vAlign || sf.wrap || sf.numberFormat || sf.border[0] || sf.border[1] ||
               sf.border[2] || sf.border[3];
    }

    // The sheet-wide format on the columns `from` to `last` (0-based).
    bool writeSheetColumns(int from, int last) {
        return check(worksheet_set_column(ws_, lxw_col_t(from), lxw_col_t(last), LXW_DEF_COL_WIDTH,
                                          formatFor(s_.sheetFormat_)),
                     [] { return QStringLiteral("columns"); });
    }

    // Column `c` (0-based) with its own width, format and hiding.
    bool writeColumn(int c, const Sheet::Column& col) {
        lxw_row_col_options hidden{};
        hidden.hidden = LXW_TRUE;
        return check(worksheet_set_column_opt(ws_, lxw_col_t(c), lxw_col_t(c), columnWidth(size_t(c)),
                                              formatFor(col.format), col.width == 0 ? &hidden : nullptr),
                     [c] { return QStringLiteral("column %1").arg(columnLetters(c + 1)); });
    }

    bool writeColumns() {
        const bool sheetColumns = sheetFormatOnColumns();
        const int count = int(s_.columns_.size());
        int from = 0;  // first column (0-based) not yet given the sheet format
        for (int c = 0; c < count; ++c) {
            const Sheet::Column& col = s_.columns_[size_t(c)];
            if (col.width < 0 && !col.format)
                continue;
            if (sheetColumns && from < c && !writeSheetColumns(from, c - 1))
                return false;
            from = c + 1;
            if (!writeColumn(c, col))
                return false;
        }
        if (sheetColumns && from < LXW_COL_MAX && !writeSheetColumns(from, LXW_COL_MAX - 1))
            return false;
        return true;
    }

    lxw_error writeText(lxw_row_t r, lxw_col_t c, const QString& text, lxw_format* f) {
        return worksheet_write_string(ws_, r, c, cellText(text).constData(), f);
    }

    // Merges whose last row is written, in order of merging.
    bool writeMerges(int last) {
        for (const CellRange& m : s_.merges_) {
            if (m.top == 0 || m.bottom > last || m.bottom <= mergedUpTo_)
                continue;
            auto* r = static_cast<lxw_merged_range*>(calloc(1, sizeof(lxw_merged_range)));
            if (!r)
                return fail(QStringLiteral("merge %1: out of memory").arg(m.address()));
            r->first_row = lxw_row_t(m.top - 1);
            r->first_col = lxw_col_t(m.left - 1);
            r->last_row = lxw_row_t(m.bottom - 1);
            r->last_col = lxw_col_t(m.right - 1);
            STAILQ_INSERT_TAIL(ws_->merged_ranges, r, list_pointers);
            ++merges_;
        }
        mergedUpTo_ = std::max(mergedUpTo_, last);
        return true;
    }

    bool writeRowsUpTo(int last) {
        errno = 0;
        for (int r = written_ + 1; r <= last; ++r) {
            const Sheet::Row* row = s_.heldRow(r);
            // A row without a height of its own gets the one Excel would fit to its largest font.
            const double height = !row               ? defaultHeight_
                                  : row->height >= 0 ? row->height
                                                     : s_.rowMaxFontHeight(r, &fontHeights_);
            rowTops_.push_back(top_);
            top_ += lxwRowPixels(height);
            written_ = r;
            if (!row)
                continue;
            const auto lr = lxw_row_t(r - 1);
            // A row holding cells states its height when the sheet's default is not Excel's own, as
            // libxlsxwriter writes the rows it keeps outside this mode.
            const bool cells = std::any_of(row->cells.begin(), row->cells.end(),
                                           [](const Sheet::Cell& cell) { return cell.exists(); });
            if ((height != defaultHeight_ || row->format ||
                 (cells && defaultHeight_ != LXW_DEF_ROW_HEIGHT)) &&
                !check(worksheet_set_row(ws_, lr, height, formatFor(row->format)),
                       [r] { return QStringLiteral("row %1").arg(r); }))
                return false;
            for (size_t c = 0; c < row->cells.size(); ++c) {
                const Sheet::Cell& cell = row->cells[c];
                if (!cell.exists())
                    continue;
                const auto col = lxw_col_t(c);
                lxw_format* f = formatFor(cell.format);
                lxw_error e = LXW_NO_ERROR;
                switch (cell.type) {
                    case CellValue::Text:
                        e = writeText(lr, col, s_.texts_[cell.text], f);
                        break;
                    case CellValue::Number:
                        e = worksheet_write_number(ws_, lr, col, cell.number, f);
                        break;
                    case CellValue::Empty:
                        e = worksheet_write_blank(ws_, lr, col, f);
                        break;
                }
                if (!check(e, [r, c] { return QStringLiteral("cell %1").arg(cellAddress(r, int(c + 1))); }))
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

    // The pictures on written rows, from the next in insertion order. Each file's content is the
    // one the sheet's check read: libxlsxwriter takes it from memory (sizes it, hashes it, stores
    // it), so the file is not read again. A repeat of a file gets a copy of the first record.
    bool writePictures(int last) {
        for (;;) {
            const size_t held = picturesDone_ - size_t(s_.picturesWritten_);
            if (held >= s_.pictures_.size())
                return true;
            const SheetPicture& p = s_.pictures_[held];
            if (p.row() > last)
                return true;
            if (!writePicture(p))
                return false;
            ++picturesDone_;
        }
    }

    bool writePicture(const SheetPicture& p) {
        const auto where = [&p] {
            return QStringLiteral("%1 (%2)").arg(p.name(), QDir::toNativeSeparators(p.path()));
        };
        lxw_object_properties* record = pictureRecord(p, where);
        if (!record)
            return false;
        lastRecord_ = record;
        // The size in points; libxlsxwriter takes it as scales of the picture's own size, which
        // is its pixels at its resolution (96 dpi when the file names none). It applies the
        // scales when the workbook is closed.
        const double xDpi = record->x_dpi > 0 ? record->x_dpi : kScreenDpi;
        const double yDpi = record->y_dpi > 0 ? record->y_dpi : kScreenDpi;
        const double naturalW = record->width * kPointsPerInch / xDpi;
        const double naturalH = record->height * kPointsPerInch / yDpi;
        if (!(naturalW > 0 && naturalH > 0))
            return fail(QStringLiteral("%1: the picture has no size").arg(where()));
        const QSizeF size = pictureSize(p, naturalW, naturalH);
        record->x_scale = size.width() / naturalW;
        record->y_scale = size.height() / naturalH;
        finish_.push_back(finishOf(p));
        heights_.push_back(record->height * record->y_scale * kScreenDpi / yDpi);
        return true;
    }

    // The picture's record in libxlsxwriter: a copy of the first one of the same file (its data kept
    // once), else a new one; null when that fails (the failure kept).
    template <typename Where>
    lxw_object_properties* pictureRecord(const SheetPicture& p, const Where& where) {
        const auto known = firstOfFile_.constFind(p.path());
        if (known != firstOfFile_.constEnd()) {
            lxw_object_properties* record = copyRecord(*known);
            if (!record) {
                fail(QStringLiteral("%1: out of memory").arg(where()));
                return nullptr;
            }
            record->row = lxw_row_t(p.row() - 1);
            record->col = lxw_col_t(p.column() - 1);
            STAILQ_INSERT_TAIL(ws_->image_props, record, list_pointers);
            return record;
        }
        if (!insertPicture(p, where))
            return nullptr;
        lxw_object_properties* record =
            lastRecord_ ? STAILQ_NEXT(lastRecord_, list_pointers) : STAILQ_FIRST(ws_->image_props);
        if (!record) {
            fail(QStringLiteral("%1: libxlsxwriter kept no record of it").arg(where()));
            return nullptr;
        }
        firstOfFile_.insert(p.path(), record);
        return record;
    }

    // Inserts the first picture of a file: from the data the check read, else from the file.
    template <typename Where>
    bool insertPicture(const SheetPicture& p, const Where& where) {
        lxw_image_options opt{};
        opt.x_scale = 1;
        opt.y_scale = 1;
        const auto data = s_.pictureData_.constFind(p.path());
        errno = 0;
        const QByteArray file = libraryFileName(p.path());
        if (data == s_.pictureData_.constEnd())
            return check(worksheet_insert_image_opt(ws_, lxw_row_t(p.row() - 1), lxw_col_t(p.column() - 1),
                                                    file.constData(), &opt),
                         where);
        // The alt text libxlsxwriter gives a picture inserted from a file: its file name.
        QByteArray name = file.mid(std::max(file.lastIndexOf('/'), file.lastIndexOf('\\')) + 1);
        opt.description = name.data();
        return check(
            worksheet_insert_image_buffer_opt(ws_, lxw_row_t(p.row() - 1), lxw_col_t(p.column() - 1),
                                              reinterpret_cast<const unsigned char*>(data->constData()),
                                              size_t(data->size()), &opt),
            where);
    }

    // The picture's size in points: as set, one side set and the other in the picture's own
    // proportions, or its own size.
    static QSizeF pictureSize(const SheetPicture& p, double naturalW, double naturalH) {
        if (p.width() && p.height())
            return {*p.width(), *p.height()};
        if (p.width())
            return {*p.width(), naturalH * *p.width() / naturalW};
        if (p.height())
            return {naturalW * *p.height() / naturalH, *p.height()};
        return {naturalW, naturalH};
    }

    // What the finishing step gives a picture: outline, aspect lock and its true offset (the
    // columns' widths are those set when the picture's row is written).
    PictureFinish finishOf(const SheetPicture& p) {
        PictureFinish f;
        f.unlockAspect = !p.lockAspectRatio();
        f.line = p.line().visible;
        f.lineEmu = std::llround(p.line().weight * kEmuPerPoint);
        f.lineColor = p.line().foreColor;
        f.dashStyle = p.line().dashStyle;
        const uint64_t y = rowTop(p.row());
        uint64_t x = 0;
        for (int c = 1; c < p.column(); ++c)
            x += lxwColumnPixels(columnWidth(size_t(c - 1)));
        f.offX = qint64(x * kEmuPerPixel);
        f.offY = qint64(y * kEmuPerPixel);
        f.fixOffset = y != uint64_t(defaultRowPixels_) * uint64_t(p.row() - 1);
        // Its end cell is worked out at close, when the heights of the rows it covers are known.
        f.toRow = p.row() - 1;
        return f;
    }

    // The cell each picture's bottom edge ends in, as libxlsxwriter works it out: from the top of the
    // anchor row, rows are passed while the height left is at least theirs. It takes every row as
    // of the default height; where that gives another cell, the finishing step puts in this one.
    void planEnds() {
        const auto rowPixels = [this](qint64 r0) -> double {  // 0-based row
            const auto r = size_t(r0);
            if (r + 1 < rowTops_.size())
                return double(rowTops_[r + 1] - rowTops_[r]);
            if (r + 1 == rowTops_.size())
                return double(top_ - rowTops_[r]);
            return double(defaultRowPixels_);
        };
        for (size_t i = 0; i < finish_.size(); ++i) {
            PictureFinish& f = finish_[i];
            const qint64 anchor = f.toRow;
            double left = heights_[i], assumed = heights_[i];
            qint64 row = anchor, assumedRow = anchor;
            while (left >= rowPixels(row))
                left -= rowPixels(row++);
            while (assumed >= double(defaultRowPixels_)) {
                assumed -= double(defaultRowPixels_);
                ++assumedRow;
            }
            f.toRow = row;
            f.toRowOff = qint64(0.5 + 9525 * left);
            f.fixTo = row != assumedRow || f.toRowOff != qint64(0.5 + 9525 * assumed);
        }
    }

    // The top of a written row in pixels.
    uint64_t rowTop(int r) const {
        const auto i = size_t(r - 1);
        return i < rowTops_.size() ? rowTops_[i] : top_;
    }

    const Sheet& s_;
    QByteArray normalName_;
    double normalSize_ = 11;
    bool normalBold_ = false;
    int normalColor_ = 0;
    int mdw_ = 0;  // the default font's widest digit in pixels
    double defaultHeight_ = LXW_DEF_ROW_HEIGHT;
    uint32_t defaultRowPixels_ = 0;
    std::vector<double> fontHeights_;  // by format id (Sheet::rowMaxFontHeight's cache)
    int written_ = 0;                  // rows written
    int mergedUpTo_ = 0;               // merges ending on rows up to this one are written
    uint64_t merges_ = 0;
    size_t picturesDone_ = 0;
    uint64_t top_ = 0;               // the top of the next row in pixels
    std::vector<uint64_t> rowTops_;  // of every written row, for pictures anchored on them
    QHash<QString, const lxw_object_properties*> firstOfFile_;  // libxlsxwriter's first record by path
    lxw_object_properties* lastRecord_ = nullptr;               // its record of the latest picture
    std::vector<PictureFinish> finish_;
    std::vector<double> heights_;  // of each picture in pixels, as libxlsxwriter sizes it

    QString error_;
    lxw_workbook* wb_ = nullptr;
    lxw_worksheet* ws_ = nullptr;
    std::vector<lxw_format*> formats_;
};

// ---------------------------------------------------------------------------------------------
// Public functions

PackageWriter::PackageWriter(const Sheet& sheet) : d_(std::make_unique<SheetXlsxWriter>(sheet)) {}
PackageWriter::~PackageWriter() = default;

Result PackageWriter::open(const QString& path, const SheetWriteOptions& options) {
    return d_->open(path, options);
}

Result PackageWriter::writeRows(int last) {
    return d_->writeRows(last);
}

Result PackageWriter::close(PackageFinish& finish) {
    return d_->close(finish);
}

}  // namespace host
