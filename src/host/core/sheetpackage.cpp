/*
 * Copies the zip package that libxlsxwriter wrote into the device being saved, one part at a time,
 * through minizip. copyPackage moves the raw file bytes; finishPackage reads the source with unzip
 * and writes the target through callbacks that route minizip's file calls to the open QIODevice.
 * When `steps` asks for it, the drawing part and the sheet part are inflated, streamed in
 * kBufferSize chunks through DrawingPatcher or MergeCountPatcher, and deflated anew. Every other
 * part is copied compressed, with its stored size and CRC. UnzipHandle and ZipHandle close the
 * handles on each early return.
 */
#include "host/core/sheetpackage.h"

#include "host/core/fileutil.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <QFile>
#include <QFileDevice>
#include <algorithm>
#include <cstring>

namespace host::xlsx {

namespace {

// ---------------------------------------------------------------------------------------------
// Constants

constexpr qint64 kBufferSize = 1 << 16;       // what is read and written at a time
// Part names are compared whole with strcmp against kDrawingPart and kSheetPart, both of which fit
// well within this size.
constexpr int kMaxPartName = 512;             // longer than any part name libxlsxwriter writes
// A part whose uncompressed size reaches this value is opened with zip64 = 1, so its headers carry
// 64-bit sizes.
constexpr uint64_t kZip64Size = 0xFFFFFFFFu;  // a part this large needs the zip64 extension

// ---------------------------------------------------------------------------------------------
// Private functions

// Closes a minizip handle on every way out.
struct UnzipHandle {
    // Null until unzOpen64 succeeds, so a failed open closes nothing.
    unzFile f = nullptr;
    ~UnzipHandle() {
        if (f)
            unzClose(f);
    }
};
// finishPackage calls zipClose itself to read its result, then clears f so this destructor does
// nothing more.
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
    // The opaque value is the target device (io.opaque = &target), handed back as the stream that
    // every other callback receives; the name and mode are ignored because the device is already
    // open.
    return opaque;
}
uLong ZCALLBACK deviceRead(voidpf, voidpf stream, void* buf, uLong size) {
    const qint64 n = static_cast<QIODevice*>(stream)->read(static_cast<char*>(buf), qint64(size));
    // A failed read (-1) is reported as 0 bytes read.
    return n < 0 ? 0 : uLong(n);
}
// Writes all of `data`: a file write that fills the disk first writes what fits, and only the next
// one fails with the reason.
bool writeAll(QIODevice& out, const char* data, qint64 size) {
    // For example, a 65536-byte write that takes 40000 bytes and then fails on the remaining 25536
    // returns false, and the device then holds the error.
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
    // Returns either the whole size or 0, never a partial count.
    return writeAll(*static_cast<QIODevice*>(stream), static_cast<const char*>(buf), qint64(size)) ? size : 0;
}
ZPOS64_T ZCALLBACK deviceTell(voidpf, voidpf stream) {
    return ZPOS64_T(static_cast<QIODevice*>(stream)->pos());
}
long ZCALLBACK deviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* d = static_cast<QIODevice*>(stream);
    // SEEK_SET uses the offset as it is; SEEK_CUR at pos 100 with offset 20 seeks to 120; SEEK_END
    // adds the device size.
    qint64 to = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        to += d->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        to += d->size();
    // minizip's convention: 0 on success, -1 on failure.
    return d->seek(to) ? 0 : -1;
}
int ZCALLBACK deviceClose(voidpf, voidpf) {
    return 0;  // the device's owner closes (commits) it
}
int ZCALLBACK deviceFailed(voidpf, voidpf stream) {
    // A device that is not a QFileDevice never reports an error here.
    auto* f = qobject_cast<QFileDevice*>(static_cast<QIODevice*>(stream));
    return f && f->error() != QFileDevice::NoError ? 1 : 0;
}

// Why writing `out` failed, in the system's words ("No space left on device"), or `fallback`.
QString deviceError(const QIODevice& out, const QString& fallback) {
    // If the device has no file error, the step's own message (such as "the file cannot be
    // created") is used.
    const auto* f = qobject_cast<const QFileDevice*>(&out);
    return f && f->error() != QFileDevice::NoError ? f->errorString() : fallback;
}

// The sheet part, and what libxlsxwriter writes there when it has more merges than it can count.
constexpr char kSheetPart[] = "xl/worksheets/sheet1.xml";
// The patcher searches for this exact text, 26 bytes long.
constexpr char kCappedMergeCount[] = "<mergeCells count=\"65535\">";

// Puts the true merge count into the sheet as it streams through: the first capped count only.
class MergeCountPatcher {
public:
    // Built once; for example, 70000 merges gives <mergeCells count="70000">.
    explicit MergeCountPatcher(uint64_t merges)
        : marker_(kCappedMergeCount),
          replacement_("<mergeCells count=\"" + QByteArray::number(quint64(merges)) + "\">") {}

    // Once the marker is replaced, later chunks pass through unchanged. Between calls pending_
    // holds at most marker_.size() - 1 bytes.
    QByteArray feed(const QByteArray& chunk, bool last) {
        if (done_)
            return chunk;
        pending_ += chunk;
        // The search runs over the held-back tail plus the new chunk, so a marker split across two
        // reads is still found.
        const qsizetype at = pending_.indexOf(marker_);
        if (at >= 0) {
            done_ = true;
            QByteArray out = pending_.left(at) + replacement_ + pending_.mid(at + marker_.size());
            pending_.clear();
            return out;
        }
        // Keep back what may be the start of the marker.
        const qsizetype keep = last ? 0 : std::min<qsizetype>(pending_.size(), marker_.size() - 1);
        QByteArray out = pending_.left(pending_.size() - keep);
        pending_.remove(0, pending_.size() - keep);
        return out;
    }
    bool done() const { return done_; }

private:
    QByteArray marker_, replacement_, pending_;
    bool done_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public functions

Result copyPackage(const QString& source, QIODevice& target) {
    // Reads in 64 KiB blocks until read returns 0 at end of file.
    QFile written(source);
    if (!written.open(QIODevice::ReadOnly))
        return Result::failure(written.errorString());
    QByteArray buffer(kBufferSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = written.read(buffer.data(), buffer.size());
        if (n < 0)
            return Result::failure(written.errorString());
        if (n == 0)
            return {};
        if (!writeAll(target, buffer.constData(), n))
            return Result::failure(target.errorString());
    }
}

Result finishPackage(const QString& source, QIODevice& target, const QString& targetName,
                     const PackageFinish& steps) {
    const std::vector<PictureFinish>& fixes = steps.pictures;
    // The drawing is rewritten only when there is at least one picture fix.
    const bool drawing = !fixes.empty();
    // The sheet is rewritten only when the merge count exceeds kMaxLibraryMerges.
    const bool mergeCount = steps.merges > kMaxLibraryMerges;
    auto fail = [&](const QString& what) { return Result::failure(deviceError(target, what)); };
    const QByteArray sourceName = libraryFileName(source), shownName = libraryFileName(targetName);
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
    // With custom io, this name goes only to deviceOpen, which ignores it. APPEND_STATUS_CREATE
    // starts a new archive.
    out.f = zipOpen2_64(shownName.constData(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!out.f)
        return fail(QStringLiteral("the file cannot be created"));

    // Records whether the expected parts were met, so that a missing part fails after the loop.
    bool drawingSeen = false, sheetSeen = false;
    std::vector<char> buffer(kBufferSize);
    int status = unzGoToFirstFile(in.f);
    for (; status == UNZ_OK; status = unzGoToNextFile(in.f)) {
        unz_file_info64 info{};
        char name[kMaxPartName];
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
        const int zip64 = info.uncompressed_size >= kZip64Size ? 1 : 0;

        const bool isDrawing = drawing && std::strcmp(name, kDrawingPart) == 0;
        const bool isSheet = mergeCount && std::strcmp(name, kSheetPart) == 0;
        if (isDrawing || isSheet) {
            drawingSeen = drawingSeen || isDrawing;
            sheetSeen = sheetSeen || isSheet;
            if (unzOpenCurrentFile(in.f) != UNZ_OK)
                return fail(QStringLiteral("%1 cannot be read back").arg(part));
            if (zipOpenNewFileInZip4_64(out.f, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, zip64) != ZIP_OK)
                return fail(QStringLiteral("%1 cannot be written").arg(part));
            // Both patchers are built for each rewritten part, but only the one matching isDrawing
            // is fed.
            DrawingPatcher patcher(fixes);
            MergeCountPatcher counter(steps.merges);
            for (;;) {
                // The final read of 0 bytes is still fed, with last = true, so the patcher
                // releases its held-back tail before the break.
                const int n = unzReadCurrentFile(in.f, buffer.data(), unsigned(buffer.size()));
                if (n < 0)
                    return fail(QStringLiteral("%1 cannot be read back (zip error %2)").arg(part).arg(n));
                const QByteArray read = QByteArray::fromRawData(buffer.data(), n);
                const QByteArray text = isDrawing ? patcher.feed(read, n == 0) : counter.feed(read, n == 0);
                if (!text.isEmpty() &&
                    zipWriteInFileInZip(out.f, text.constData(), unsigned(text.size())) != ZIP_OK)
                    return fail(QStringLiteral("%1 cannot be written").arg(part));
                if (n == 0)
                    break;
            }
            // A sheet without the capped marker fails instead of keeping a count that is too low.
            if (isSheet && !counter.done())
                return fail(QStringLiteral("%1 holds no merge count to mend").arg(part));
            // Each fix must match one picture; with a different count, the outlines and offsets
            // would land on the wrong pictures.
            if (isDrawing && size_t(patcher.pictures()) != fixes.size())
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
        // raw = 1 returns the stored, still-compressed bytes and reports the entry's method and
        // level.
        if (unzOpenCurrentFile2(in.f, &method, &level, 1) != UNZ_OK)
            return fail(QStringLiteral("%1 cannot be read back").arg(part));
        // The part is written raw with the same method and level, so its bytes are never inflated.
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
        // Raw closing needs the original uncompressed size and CRC, since neither can be computed
        // from compressed bytes.
        if (zipCloseFileInZipRaw64(out.f, info.uncompressed_size, info.crc) != ZIP_OK)
            return fail(QStringLiteral("%1 cannot be written").arg(part));
    }
    // The loop stops at end of list or on an error from moving to the next part.
    if (status != UNZ_END_OF_LIST_OF_FILE)
        return fail(QStringLiteral("the written package is damaged (zip error %1)").arg(status));
    if (drawing && !drawingSeen)
        return fail(QStringLiteral("the package has no %1").arg(QLatin1String(kDrawingPart)));
    if (mergeCount && !sheetSeen)
        return fail(QStringLiteral("the package has no %1").arg(QLatin1String(kSheetPart)));
    // Writes the central directory through deviceWrite. The device stays open because deviceClose
    // does nothing, and its owner commits it.
    const int closed = zipClose(out.f, nullptr);
    out.f = nullptr;
    if (closed != ZIP_OK)
        return fail(QStringLiteral("the file cannot be completed (zip error %1)").arg(closed));
    return {};
}

}  // namespace host::xlsx
