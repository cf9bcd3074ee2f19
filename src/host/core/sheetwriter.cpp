#include "host/core/sheetwriter.h"

#include "host/core/errors.h"
#include "host/core/sheet.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {

namespace {

// What the finishing step adds to one picture of the drawing.
struct PictureFinish {
    bool unlockAspect = false;
    bool line = false;
    qint64 lineEmu = 9525;
    QRgb lineColor = 0xFF000000;
    int dashStyle = xl::LineSolid;
    // The picture's absolute position (<a:off>) in EMU, where libxlsxwriter's is wrong (see
    // writePictures).
    bool fixOffset = false;
    qint64 offX = 0;
    qint64 offY = 0;
    bool needed() const { return unlockAspect || line || fixOffset; }
};

QByteArray fileName8Bit(const QString& path) {
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();  // libxlsxwriter opens UTF-8 names on Windows
#else
    return QFile::encodeName(path);
#endif
}

// Excel's widest digit, in pixels at 96 dpi, of the workbook's default font: what a stored column
// width is counted in. Calibri 11 is 7; for others the advance of Arial's digits (1139/2048 em)
// at the font's pixel size.
int maxDigitWidth(const QString& fontName, double size) {
    if (fontName.compare(QLatin1String("Calibri"), Qt::CaseInsensitive) == 0 && size == 11)
        return 7;
    const double ppem = std::floor(size * 96.0 / 72.0 + 0.5);
    return std::max(1, int(std::floor(1139.0 / 2048.0 * ppem + 0.5)));
}

// The width to hand libxlsxwriter so that Excel draws `pixels`: libxlsxwriter stores widths as
// counted in 7-pixel digits, Excel reads them in the default font's digits (`mdw`).
double lxwColumnWidth(int pixels, int mdw) {
    if (pixels <= 0)
        return 0;
    auto excelPixels = [mdw](double stored) { return int(((256 * stored + int(128 / mdw)) / 256) * mdw); };
    // libxlsxwriter 1.1.4's conversion (worksheet.c, _write_col_info), by the pixels it rounds to.
    auto storedWide = [](int n) { return double(uint16_t((n + 5) / 7.0 * 256.0)) / 256.0; };
    auto storedNarrow = [](int k) { return double(uint16_t(k / 7.0 * 256.0)) / 256.0; };
    double best = pixels / 7.0;
    int bestError = INT32_MAX;
    auto consider = [&](double width, double stored) {
        const int e = std::abs(excelPixels(stored) - pixels);
        if (e < bestError) {
            bestError = e;
            best = width;
        }
    };
    for (int k = 1; k < 12 && bestError > 0; ++k)
        consider(k / 12.0, storedNarrow(k));
    const int guess = int(std::lround(pixels * 7.0 / mdw)) - 5;
    for (int n = std::max(7, guess - 6); n <= guess + 6 && bestError > 0; ++n)
        consider(n / 7.0, storedWide(n));
    return best;
}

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
        case 13:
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
        case 5:
            return LXW_ALIGN_FILL;
        case -4130:
            return LXW_ALIGN_JUSTIFY;
        case 7:
            return LXW_ALIGN_CENTER_ACROSS;
        case -4117:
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
        case -4130:
            return LXW_ALIGN_VERTICAL_JUSTIFY;
        case -4117:
            return LXW_ALIGN_VERTICAL_DISTRIBUTED;
        default:
            return LXW_ALIGN_NONE;  // bottom: Excel's default
    }
}

const char* drawingDash(int msoDash) {
    switch (msoDash) {
        case xl::LineSquareDot:
            return "sysDot";
        case xl::LineRoundDot:
            return "sysDot";
        case xl::LineDash:
            return "dash";
        case xl::LineDashDot:
            return "dashDot";
        case xl::LineDashDotDot:
            return "lgDashDotDot";
        case xl::LineLongDash:
            return "lgDash";
        case xl::LineLongDashDot:
            return "lgDashDot";
        default:
            return "solid";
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

// ---------------------------------------------------------------------------------------------
// The finishing step: libxlsxwriter cannot give a picture an outline or unlock its aspect ratio, so
// its drawing part is rewritten with them, every other part of the package copied as it is stored
// (still compressed). The step also puts right the absolute offset libxlsxwriter gives a picture
// below rows of other heights (writePictures says why). This uses minizip, the zip library libxlsxwriter
// itself writes with: a second minizip in the process (QuaZip bundles one under the same symbol names) would
// take libxlsxwriter's calls and crash it. The drawing is streamed: each picture (<xdr:pic>, in insertion
// order) gets <a:ln> as the last child of its <xdr:spPr>, <a:picLocks/> without noChangeAspect="1" where its
// aspect ratio is unlocked, and its own <a:off>.

constexpr char kDrawingPart[] = "xl/drawings/drawing1.xml";

class DrawingPatcher {
public:
    explicit DrawingPatcher(const std::vector<PictureFinish>& fixes) : fixes_(fixes) {}

    // Returns the text ready to write; the tail that may hold a split marker is kept back.
    QByteArray feed(const QByteArray& chunk, bool last) {
        pending_ += chunk;
        QByteArray out;
        out.reserve(pending_.size() + 256);
        const char* data = pending_.constData();
        const qsizetype size = pending_.size();
        qsizetype pos = 0, copied = 0;
        while (pos < size) {
            const void* lt = std::memchr(data + pos, '<', size_t(size - pos));
            if (!lt) {
                pos = size;
                break;
            }
            const qsizetype at = static_cast<const char*>(lt) - data;
            if (!last && size - at < kKeepBack) {
                pos = at;
                break;
            }
            pos = at + 1;
            const char* p = data + at;
            const qsizetype left = size - at;
            auto is = [&](const char* marker, qsizetype len) {
                return left >= len && std::memcmp(p, marker, size_t(len)) == 0;
            };
            if (is(kPicStart, sizeof kPicStart - 1)) {
                ++picture_;
                inPicture_ = true;
            } else if (is(kPicEnd, sizeof kPicEnd - 1)) {
                inPicture_ = false;
            } else if (inPicture_ && is(kLocked, sizeof kLocked - 1) && current().unlockAspect) {
                out.append(data + copied, at - copied);
                out.append("<a:picLocks/>");
                copied = pos = at + qsizetype(sizeof kLocked - 1);
            } else if (inPicture_ && is(kOff, sizeof kOff - 1) && current().fixOffset) {
                const void* gt = std::memchr(p, '>', size_t(left));
                if (!gt)
                    continue;  // not an element: left as it is
                out.append(data + copied, at - copied);
                out.append("<a:off x=\"" + QByteArray::number(current().offX) + "\" y=\"" +
                           QByteArray::number(current().offY) + "\"/>");
                copied = pos = static_cast<const char*>(gt) - data + 1;
            } else if (inPicture_ && is(kSpPrEnd, sizeof kSpPrEnd - 1) && current().line) {
                out.append(data + copied, at - copied);
                out.append(lineXml(current()));
                copied = at;  // the </xdr:spPr> itself follows
            }
        }
        if (last)
            pos = size;
        out.append(data + copied, pos - copied);
        pending_.remove(0, pos);
        return out;
    }

    int pictures() const { return picture_; }

private:
    static constexpr char kPicStart[] = "<xdr:pic>";
    static constexpr char kPicEnd[] = "</xdr:pic>";
    static constexpr char kLocked[] = "<a:picLocks noChangeAspect=\"1\"/>";
    static constexpr char kSpPrEnd[] = "</xdr:spPr>";
    static constexpr char kOff[] = "<a:off ";
    static constexpr qsizetype kKeepBack = 80;  // longer than any marker or <a:off .../> element

    const PictureFinish& current() const {
        static const PictureFinish none;
        return picture_ >= 1 && size_t(picture_) <= fixes_.size() ? fixes_[size_t(picture_ - 1)] : none;
    }

    static QByteArray lineXml(const PictureFinish& f) {
        return QByteArray("<a:ln w=\"") + QByteArray::number(f.lineEmu) +
               "\"><a:solidFill><a:srgbClr val=\"" +
               QByteArray::number(f.lineColor & 0xFFFFFF, 16).rightJustified(6, '0').toUpper() +
               "\"/></a:solidFill><a:prstDash val=\"" + drawingDash(f.dashStyle) + "\"/></a:ln>";
    }

    const std::vector<PictureFinish>& fixes_;
    QByteArray pending_;
    int picture_ = 0;
    bool inPicture_ = false;
};

// Closes a minizip handle on every way out.
struct UnzipHandle {
    unzFile f = nullptr;
    ~UnzipHandle() {
        if (f)
            unzClose(f);
    }
};
struct ZipHandle {
    zipFile f = nullptr;
    ~ZipHandle() {
        if (f)
            zipClose(f, nullptr);
    }
};

// minizip's file functions over an open QIODevice, so that the finished package goes straight into
// the file being saved.
voidpf ZCALLBACK deviceOpen(voidpf opaque, const void*, int) {
    return opaque;
}
uLong ZCALLBACK deviceRead(voidpf, voidpf stream, void* buf, uLong size) {
    const qint64 n = static_cast<QIODevice*>(stream)->read(static_cast<char*>(buf), qint64(size));
    return n < 0 ? 0 : uLong(n);
}
// Writes all of `data`: a file write that fills the disk first writes what fits, and only the next
// one fails with the reason.
bool writeAll(QIODevice& out, const char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const qint64 n = out.write(data + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
uLong ZCALLBACK deviceWrite(voidpf, voidpf stream, const void* buf, uLong size) {
    return writeAll(*static_cast<QIODevice*>(stream), static_cast<const char*>(buf), qint64(size)) ? size : 0;
}
ZPOS64_T ZCALLBACK deviceTell(voidpf, voidpf stream) {
    return ZPOS64_T(static_cast<QIODevice*>(stream)->pos());
}
long ZCALLBACK deviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* d = static_cast<QIODevice*>(stream);
    qint64 to = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        to += d->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        to += d->size();
    return d->seek(to) ? 0 : -1;
}
int ZCALLBACK deviceClose(voidpf, voidpf) {
    return 0;  // the device's owner closes (commits) it
}
int ZCALLBACK deviceFailed(voidpf, voidpf stream) {
    auto* f = qobject_cast<QFileDevice*>(static_cast<QIODevice*>(stream));
    return f && f->error() != QFileDevice::NoError ? 1 : 0;
}

// Why writing `out` failed, in the system's words ("No space left on device"), or `fallback`.
QString deviceError(const QIODevice& out, const QString& fallback) {
    const auto* f = qobject_cast<const QFileDevice*>(&out);
    return f && f->error() != QFileDevice::NoError ? f->errorString() : fallback;
}

bool finishPictures(const QString& source, QIODevice& target, const QString& targetName,
                    const std::vector<PictureFinish>& fixes, QString* error) {
    auto fail = [&](const QString& what) {
        *error = QStringLiteral("Cannot write %1: %2")
                     .arg(QDir::toNativeSeparators(targetName), deviceError(target, what));
        return false;
    };
    const QByteArray sourceName = fileName8Bit(source), shownName = fileName8Bit(targetName);
    UnzipHandle in;
    in.f = unzOpen64(sourceName.constData());
    if (!in.f)
        return fail(QStringLiteral("the written package cannot be read back"));
    zlib_filefunc64_def io{};
    io.zopen64_file = deviceOpen;
    io.zread_file = deviceRead;
    io.zwrite_file = deviceWrite;
    io.ztell64_file = deviceTell;
    io.zseek64_file = deviceSeek;
    io.zclose_file = deviceClose;
    io.zerror_file = deviceFailed;
    io.opaque = &target;
    ZipHandle out;
    out.f = zipOpen2_64(shownName.constData(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!out.f)
        return fail(QStringLiteral("the file cannot be created"));

    bool drawingSeen = false;
    std::vector<char> buffer(65536);
    int status = unzGoToFirstFile(in.f);
    for (; status == UNZ_OK; status = unzGoToNextFile(in.f)) {
        unz_file_info64 info{};
        char name[512];
        if (unzGetCurrentFileInfo64(in.f, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(QStringLiteral("the written package is damaged"));
        const QString part = QString::fromUtf8(name);
        // Every part keeps its name, date and attributes.
        zip_fileinfo zi{};
        zi.tmz_date.tm_sec = info.tmu_date.tm_sec;
        zi.tmz_date.tm_min = info.tmu_date.tm_min;
        zi.tmz_date.tm_hour = info.tmu_date.tm_hour;
        zi.tmz_date.tm_mday = info.tmu_date.tm_mday;
        zi.tmz_date.tm_mon = info.tmu_date.tm_mon;
        zi.tmz_date.tm_year = info.tmu_date.tm_year;
        zi.dosDate = info.dosDate;
        zi.internal_fa = info.internal_fa;
        zi.external_fa = info.external_fa;
        const int zip64 = info.uncompressed_size >= 0xFFFFFFFFu ? 1 : 0;

        if (std::strcmp(name, kDrawingPart) == 0) {
            drawingSeen = true;
            if (unzOpenCurrentFile(in.f) != UNZ_OK)
                return fail(QStringLiteral("%1 cannot be read back").arg(part));
            if (zipOpenNewFileInZip4_64(out.f, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, zip64) != ZIP_OK)
                return fail(QStringLiteral("%1 cannot be written").arg(part));
            DrawingPatcher patcher(fixes);
            for (;;) {
                const int n = unzReadCurrentFile(in.f, buffer.data(), unsigned(buffer.size()));
                if (n < 0)
                    return fail(QStringLiteral("%1 cannot be read back (zip error %2)").arg(part).arg(n));
                const QByteArray text = patcher.feed(QByteArray::fromRawData(buffer.data(), n), n == 0);
                if (!text.isEmpty() &&
                    zipWriteInFileInZip(out.f, text.constData(), unsigned(text.size())) != ZIP_OK)
                    return fail(QStringLiteral("%1 cannot be written").arg(part));
                if (n == 0)
                    break;
            }
            if (size_t(patcher.pictures()) != fixes.size())
                return fail(QStringLiteral("the drawing holds %1 pictures, not %2")
                                .arg(patcher.pictures())
                                .arg(fixes.size()));
            if (unzCloseCurrentFile(in.f) != UNZ_OK)
                return fail(QStringLiteral("%1 is damaged").arg(part));
            if (zipCloseFileInZip(out.f) != ZIP_OK)
                return fail(QStringLiteral("%1 cannot be written").arg(part));
            continue;
        }
        // Any other part is copied as stored, still compressed.
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(in.f, &method, &level, 1) != UNZ_OK)
            return fail(QStringLiteral("%1 cannot be read back").arg(part));
        if (zipOpenNewFileInZip4_64(out.f, name, &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0,
                                    zip64) != ZIP_OK)
            return fail(QStringLiteral("%1 cannot be written").arg(part));
        for (;;) {
            const int n = unzReadCurrentFile(in.f, buffer.data(), unsigned(buffer.size()));
            if (n < 0)
                return fail(QStringLiteral("%1 cannot be read back (zip error %2)").arg(part).arg(n));
            if (n == 0)
                break;
            if (zipWriteInFileInZip(out.f, buffer.data(), unsigned(n)) != ZIP_OK)
                return fail(QStringLiteral("%1 cannot be written").arg(part));
        }
        if (unzCloseCurrentFile(in.f) != UNZ_OK)
            return fail(QStringLiteral("%1 is damaged").arg(part));
        if (zipCloseFileInZipRaw64(out.f, info.uncompressed_size, info.crc) != ZIP_OK)
            return fail(QStringLiteral("%1 cannot be written").arg(part));
    }
    if (status != UNZ_END_OF_LIST_OF_FILE)
        return fail(QStringLiteral("the written package is damaged (zip error %1)").arg(status));
    if (!drawingSeen)
        return fail(QStringLiteral("the package has no %1").arg(QLatin1String(kDrawingPart)));
    const int closed = zipClose(out.f, nullptr);
    out.f = nullptr;
    if (closed != ZIP_OK)
        return fail(QStringLiteral("the file cannot be completed (zip error %1)").arg(closed));
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The workbook through libxlsxwriter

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

    // Writes the package at `path`; errors name `reportedPath`.
    bool write(const QString& path, const QString& reportedPath, const SheetWriteOptions& options,
               QString* error) {
        reportedPath_ = QDir::toNativeSeparators(reportedPath);
        error_ = error;
        const QByteArray file = fileName8Bit(path);
        wb_ = workbook_new(file.constData());
        if (!wb_)
            return fail(QStringLiteral("libxlsxwriter could not start a workbook"));
        if (!build(options)) {
            lxw_workbook_free(wb_);
            wb_ = nullptr;
            return false;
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
            return true;
        // libxlsxwriter names only its own step ("Zip generic error ZIP_ERRNO"); a failed write
        // (a full disk) is said in the system's words.
        const bool fileStep = e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE ||
                              e == LXW_ERROR_READING_TMPFILE || e == LXW_ERROR_ZIP_FILE_OPERATION ||
                              e == LXW_ERROR_ZIP_PARAMETER_ERROR || e == LXW_ERROR_ZIP_BAD_ZIP_FILE ||
                              e == LXW_ERROR_ZIP_INTERNAL_ERROR || e == LXW_ERROR_ZIP_FILE_ADD ||
                              e == LXW_ERROR_ZIP_CLOSE;
        if (fileStep && systemError != 0)
            return fail(QString::fromLocal8Bit(std::strerror(systemError)));
        return fail(QString::fromUtf8(lxw_strerror(e)));
    }

private:
    bool fail(const QString& what) {
        if (error_)
            *error_ = QStringLiteral("Cannot write %1: %2").arg(reportedPath_, what);
        return false;
    }
    // `where` names the failed step; it is called only on failure.
    template <typename Where>
    bool check(lxw_error e, Where&& where) {
        if (e == LXW_NO_ERROR)
            return true;
        return fail(QStringLiteral("%1: %2").arg(where(), QString::fromUtf8(lxw_strerror(e))));
    }

    // Pixels of a row and a column as libxlsxwriter counts them for pictures.
    static uint32_t lxwRowPixels(double height) { return uint32_t(height / 0.75); }
    static uint32_t lxwColumnPixels(double width) {
        if (width == 0)
            return 0;
        if (width < 1)
            return uint32_t(width * 12 + 0.5);
        return uint32_t(width * 7 + 0.5) + 5;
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
            f.lineEmu = std::llround(p.line().weight * 12700);
            f.lineColor = p.line().foreColor;
            f.dashStyle = p.line().dashStyle;
            const uint64_t y = top[size_t(p.row() - 1)];
            f.offX = qint64(left[size_t(p.column() - 1)] * 9525);
            f.offY = qint64(y * 9525);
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
            worksheet_fit_to_pages(ws_, uint16_t(std::clamp(p.fitToPagesWide, 0, 32767)),
                                   uint16_t(std::clamp(p.fitToPagesTall, 0, 32767)));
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
                const QByteArray file = fileName8Bit(p.path());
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
            const double xDpi = last->x_dpi > 0 ? last->x_dpi : 96, yDpi = last->y_dpi > 0 ? last->y_dpi : 96;
            const double naturalW = last->width * 72.0 / xDpi, naturalH = last->height * 72.0 / yDpi;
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

    QString reportedPath_;
    QString* error_ = nullptr;
    lxw_workbook* wb_ = nullptr;
    lxw_worksheet* ws_ = nullptr;
    std::vector<lxw_format*> formats_;
};

namespace {

// The temporaries a run keeps beside its target: hidden, named after it, ".<name>.XXXXXX.part".
const QString kPartSuffix = QStringLiteral(".part");
QString partTemplate(const QFileInfo& target) {
    return target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName()) + kPartSuffix);
}
bool isPartOf(const QString& entry, const QString& targetName) {
    const QString prefix = QLatin1Char('.') + targetName + QLatin1Char('.');
    return entry.size() == prefix.size() + 6 + kPartSuffix.size() && entry.startsWith(prefix) &&
           entry.endsWith(kPartSuffix);
}

// A run holds a lock on each of its temporaries while it writes; the lock goes with the process, so
// a temporary nobody holds is left over from a run that was killed or lost its power, and is removed.
// (A colleague's export of the same name, still running, keeps its own.)
bool lockTemporary(QFile& f) {
#ifdef Q_OS_UNIX
    return ::flock(f.handle(), LOCK_EX | LOCK_NB) == 0;
#else
    Q_UNUSED(f);
    return true;  // Windows refuses to remove a file that another process holds open
#endif
}

void removeStaleTemporaries(const QFileInfo& target) {
    const QDir dir = target.absoluteDir();
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& entry : entries) {
        if (!isPartOf(entry, target.fileName()))
            continue;
        const QString path = dir.filePath(entry);
#ifdef Q_OS_UNIX
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
#else
        QFile::remove(path);
#endif
    }
}

// QSaveFile gives the file a new file's mode (the user's umask) or the replaced file's mode, but not
// the replaced file's group, through which colleagues on a shared folder reach it. Where the system
// does not allow that group (this user is not in it), the file keeps the user's own.
void keepGroup(QSaveFile& out, const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 &&
        ::fchown(out.handle(), uid_t(-1), st.st_gid) != 0) {
        // not allowed: the user's group stays
    }
#else
    Q_UNUSED(out);
    Q_UNUSED(path);
#endif
}

}  // namespace

bool writeXlsx(const Sheet& sheet, const QString& path, const SheetWriteOptions& options, QString* error) {
    QString ignored;
    QString* err = error ? error : &ignored;
    const QString shown = QDir::toNativeSeparators(path);
    auto fail = [&](const QString& why) {
        *err = QStringLiteral("Cannot write %1: %2").arg(shown, why);
        return false;
    };
    const QFileInfo target(path);
    if (target.isDir())
        return fail(QStringLiteral("a folder has that name"));
    // Read-only is the file's own attribute, as on Windows, whoever runs the program.
    if (target.exists() && !(target.permissions() & QFileDevice::WriteOwner))
        return fail(QStringLiteral("the file is read-only"));
    if (!target.absoluteDir().exists())
        return fail(QStringLiteral("the folder %1 does not exist")
                        .arg(QDir::toNativeSeparators(target.absolutePath())));
    removeStaleTemporaries(target);

    // libxlsxwriter writes a package by file name: into a temporary beside the target, from which
    // the saved file is written (with the finishing step, or as it is) through QSaveFile, which
    // replaces the target only when the whole file is written.
    SheetXlsxWriter writer(sheet);
    QTemporaryFile package(partTemplate(target));
    if (!package.open())
        return fail(package.errorString());
    if (!lockTemporary(package))
        return fail(QStringLiteral("its temporary file cannot be locked"));
#ifdef Q_OS_WIN
    package.close();  // libxlsxwriter opens it itself
#endif
    if (!writer.write(package.fileName(), path, options, err))
        return false;

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    keepGroup(out, path);
    if (writer.needsFinish()) {
        if (!finishPictures(package.fileName(), out, path, writer.finish(), err))
            return false;  // QSaveFile discards what it wrote
    } else {
        QFile written(package.fileName());
        if (!written.open(QIODevice::ReadOnly))
            return fail(written.errorString());
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        for (;;) {
            const qint64 n = written.read(buffer.data(), buffer.size());
            if (n < 0)
                return fail(written.errorString());
            if (n == 0)
                break;
            if (!writeAll(out, buffer.constData(), n))
                return fail(out.errorString());
        }
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

void saveXlsx(const Sheet& sheet, const QString& path, const SheetWriteOptions& options) {
    QString error;
    if (!writeXlsx(sheet, path, options, &error))
        throw RuntimeError(error);
}

}  // namespace host
