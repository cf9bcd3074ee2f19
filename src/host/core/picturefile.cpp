#include "host/core/picturefile.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace host {

namespace {

uint32_t bigEndian(const uchar* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t littleEndian(const uchar* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The width and height a picture's header gives, where the writer reads them to place it. A size
// of 0 when the header holds none (a damaged or cut-off file).
struct PictureSize {
    qint64 width = 0;
    qint64 height = 0;
    bool valid() const { return width > 0 && height > 0; }
};

// A view of the file's bytes that answers whether `n` bytes from `pos` are there.
struct Bytes {
    const uchar* d;
    qint64 size;
    explicit Bytes(const QByteArray& data)
        : d(reinterpret_cast<const uchar*>(data.constData())), size(data.size()) {}
    bool has(qint64 pos, qint64 n) const { return pos >= 0 && pos + n <= size; }
};

// The signature, then the IHDR chunk first: length, "IHDR", width, height.
PictureSize pngSize(const Bytes& b) {
    if (!b.has(8, 16) || std::memcmp(b.d + 12, "IHDR", 4) != 0)
        return {};
    return {bigEndian(b.d + 16, 4), bigEndian(b.d + 20, 4)};
}

// The logical screen descriptor.
PictureSize gifSize(const Bytes& b) {
    if (!b.has(6, 4))
        return {};
    return {littleEndian(b.d + 6, 2), littleEndian(b.d + 8, 2)};
}

// The info header's size tells the old 16-bit form from the others; a negative height is a picture
// stored top down.
PictureSize bmpSize(const Bytes& b) {
    if (!b.has(14, 12))
        return {};
    const uchar* h = b.d + 14;
    if (littleEndian(h, 4) == 12)
        return {littleEndian(h + 4, 2), littleEndian(h + 6, 2)};
    return {int32_t(littleEndian(h + 4, 4)), std::abs(qint64(int32_t(littleEndian(h + 8, 4))))};
}

// JPEG markers without a length: TEM, the restarts and start-of-image.
bool standaloneMarker(uchar marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

// Start-of-frame markers: C0 to CF, except C4, C8 and CC, which are not frames.
bool frameMarker(uchar marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The JPEG marker at `pos`, `pos` moved past the fill bytes before it; none where the file holds
// no marker there.
std::optional<uchar> markerAt(const Bytes& b, qint64& pos) {
    if (!b.has(pos, 2) || b.d[pos] != 0xFF)
        return std::nullopt;
    uchar marker = b.d[pos + 1];
    while (marker == 0xFF) {  // fill bytes
        if (!b.has(++pos, 2))
            return std::nullopt;
        marker = b.d[pos + 1];
    }
    return marker;
}

// The segments after the start-of-image marker, up to the first start-of-frame one.
PictureSize jpegSize(const Bytes& b) {
    qint64 pos = 2;
    for (;;) {
        const std::optional<uchar> marker = markerAt(b, pos);
        if (!marker)
            return {};
        if (standaloneMarker(*marker)) {
            pos += 2;
            continue;
        }
        if (*marker == 0xD9 || *marker == 0xDA)  // end of image, start of scan: no frame before
            return {};
        if (!b.has(pos + 2, 2) || bigEndian(b.d + pos + 2, 2) < 2)
            return {};
        const qint64 length = bigEndian(b.d + pos + 2, 2);
        if (frameMarker(*marker)) {
            // Length, sample precision, height, width.
            if (length < 7 || !b.has(pos + 4, 5))
                return {};
            return {bigEndian(b.d + pos + 7, 2), bigEndian(b.d + pos + 5, 2)};
        }
        pos += 2 + length;
    }
}

// Whether a JPEG's image data runs to its end-of-image marker. libjpeg decodes a file cut off in its
// image data with a warning only, the missing part grey, so the decode alone would pass it. Inside
// the entropy-coded data a 0xFF byte is always followed by 0x00 or a restart marker, so the first
// FF D9 after the first start-of-scan segment is the end of the image.
bool jpegComplete(const QByteArray& data) {
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    qsizetype pos = 2;
    while (pos + 4 <= data.size()) {
        if (d[pos] != 0xFF)
            return false;
        const uchar marker = d[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (standaloneMarker(marker)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9)
            return false;  // ends before any image data
        const qsizetype length = qsizetype(bigEndian(d + pos + 2, 2));
        if (length < 2)
            return false;
        pos += 2 + length;
        if (marker == 0xDA)
            return data.indexOf(QByteArrayView("\xFF\xD9", 2), pos) >= 0;
    }
    return false;
}

// Whether the picture decodes: a JPEG through libjpeg at an eighth of its size (which needs a
// fraction of a full decode's work), a PNG through libpng. These two libraries are used directly
// rather than through Qt's image readers, because those bring Qt's GUI library, and the libraries
// behind it, into the headless export: about 12 ms more for every run. GIF and BMP, rare for
// designs, are checked for their structure: every block of a GIF up to its end, the pixel data of a
// BMP within the file.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpegQuiet(j_common_ptr) {}  // libjpeg's warnings are not for the user

bool jpegDecodes(const QByteArray& data) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegFailed;
    errors.mgr.output_message = jpegQuiet;
    // Nothing with a destructor lives between here and the decode's end: libjpeg's errors jump.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool pngDecodes(const QByteArray& data) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.constData(), size_t(data.size())))
        return false;
    image.format = PNG_FORMAT_GRAY;
    // One byte a pixel; a picture too large to hold so is taken on its header.
    const size_t bytes = PNG_IMAGE_SIZE(image);
    if (bytes > size_t(256) << 20) {
        png_image_free(&image);
        return true;
    }
    std::vector<png_byte> pixels(bytes);
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Moves `pos` past a GIF's data sub-blocks and their terminator; false when they run past the end.
bool skipGifSubBlocks(const uchar* d, qsizetype size, qsizetype& pos) {
    while (pos < size && d[pos] != 0)
        pos += 1 + d[pos];
    ++pos;  // the terminator
    return pos <= size;
}

// Moves `pos` past a GIF's image block, from after its separator: the descriptor, the local colour
// table, the LZW minimum code size and the image data; false when it is damaged or cut off.
bool skipGifImage(const uchar* d, qsizetype size, qsizetype& pos) {
    if (pos + 9 > size)
        return false;
    const uchar flags = d[pos + 8];
    pos += 9;
    if (flags & 0x80)
        pos += 3 * (qsizetype(2) << (flags & 7));
    if (pos >= size || d[pos] < 1 || d[pos] > 11)  // LZW minimum code size
        return false;
    ++pos;
    return skipGifSubBlocks(d, size, pos);
}

// Header, colour tables, and every extension and image block (the image data's sub-blocks included)
// up to the trailer; at least one image.
bool gifWhole(const QByteArray& data) {
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    qsizetype pos = 13;
    if (size < pos)
        return false;
    if (d[10] & 0x80)
        pos += 3 * (qsizetype(2) << (d[10] & 7));
    bool image = false;
    while (pos < size) {
        const uchar kind = d[pos++];
        if (kind == 0x3B)
            return image;
        if (kind == 0x21) {
            ++pos;  // the label
            if (!skipGifSubBlocks(d, size, pos))
                return false;
        } else if (kind == 0x2C) {
            if (!skipGifImage(d, size, pos))
                return false;
            image = true;
        } else {
            return false;
        }
    }
    return false;  // no trailer: cut off
}

// The fields of a BMP's file and info headers that place and size its pixel data.
struct BmpInfo {
    qint64 offset = 0;  // of the pixel data
    qint64 header = 0;  // the info header's size, which tells its form
    qint64 width = 0, height = 0, planes = 0, bits = 0, compression = 0;
};

// The old 16-bit info header or one of the later ones; nothing for another size or a file cut
// short of its header.
std::optional<BmpInfo> bmpInfo(const Bytes& b) {
    if (!b.has(0, 26))
        return std::nullopt;
    BmpInfo i;
    i.offset = littleEndian(b.d + 10, 4);
    i.header = littleEndian(b.d + 14, 4);
    if (i.header == 12) {
        i.width = littleEndian(b.d + 18, 2);
        i.height = littleEndian(b.d + 20, 2);
        i.planes = littleEndian(b.d + 22, 2);
        i.bits = littleEndian(b.d + 24, 2);
        return i;
    }
    constexpr qint64 known[] = {40, 52, 56, 108, 124};
    if (std::find(std::begin(known), std::end(known), i.header) == std::end(known) || !b.has(14, i.header))
        return std::nullopt;
    i.width = int32_t(littleEndian(b.d + 18, 4));
    i.height = std::abs(qint64(int32_t(littleEndian(b.d + 22, 4))));
    i.planes = littleEndian(b.d + 26, 2);
    i.bits = littleEndian(b.d + 28, 2);
    i.compression = littleEndian(b.d + 30, 4);
    return i;
}

// The info header's fields make sense and the pixel data lies within the file.
bool bmpWhole(const QByteArray& data) {
    const Bytes b(data);
    const std::optional<BmpInfo> i = bmpInfo(b);
    if (!i || i->width <= 0 || i->height <= 0 || i->planes != 1 || i->offset < 14 + i->header ||
        i->offset >= b.size)
        return false;
    if (i->compression == 1 || i->compression == 2)  // run-length encoded: any length
        return i->bits == (i->compression == 1 ? 8 : 4);
    if (i->compression != 0 && i->compression != 3 && i->compression != 6)
        return false;
    constexpr qint64 depths[] = {1, 4, 8, 16, 24, 32};
    if (std::find(std::begin(depths), std::end(depths), i->bits) == std::end(depths))
        return false;
    const qint64 stride = (i->width * i->bits + 31) / 32 * 4;
    return i->offset + stride * i->height <= b.size;
}

// What the check knows of each format the writer embeds: its signature, how its header gives the
// size, whether it runs to its end where the decode alone would not tell, and whether it decodes.
struct PictureFormat {
    const char* signature;
    const char* name;
    PictureSize (*size)(const Bytes&);
    bool (*complete)(const QByteArray&);  // null: the decode tells
    bool (*decodes)(const QByteArray&);
};

constexpr PictureFormat kFormats[] = {
    {"\x89PNG", "PNG", pngSize, nullptr, pngDecodes},
    {"\xFF\xD8", "JPEG", jpegSize, jpegComplete, jpegDecodes},
    {"GIF8", "GIF", gifSize, nullptr, gifWhole},
    {"BM", "BMP", bmpSize, nullptr, bmpWhole},
};

}  // namespace

Result checkPicture(const QByteArray& data) {
    // The writer embeds the file as it is: its type is judged by the signature, as the writer does.
    const PictureFormat* const format =
        std::find_if(std::begin(kFormats), std::end(kFormats),
                     [&](const PictureFormat& f) { return data.startsWith(f.signature); });
    if (format == std::end(kFormats))
        return Result::failure(QStringLiteral("is not a PNG, JPEG, GIF or BMP picture"));
    const QString damaged = QStringLiteral("is a damaged %1 picture").arg(QLatin1String(format->name));
    // The writer sizes the picture from its header, so the header must give a size.
    if (!format->size(Bytes(data)).valid())
        return Result::failure(damaged);
    if (format->complete && !format->complete(data))
        return Result::failure(damaged + QStringLiteral(" (cut off before its end)"));
    // A good header is not a picture: one without image data, or a text file that starts with "BM",
    // would be embedded and then make the spreadsheet program refuse the whole workbook.
    if (!format->decodes(data))
        return Result::failure(damaged);
    return {};
}

}  // namespace host
