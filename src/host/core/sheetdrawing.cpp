/*
 * Rewrites a drawing part's XML as it streams past in chunks, patching each picture with its entry
 * in fixes_. feed scans tag by tag, counting <xdr:pic> elements in picture_ and tracking whether
 * it is inside an <xdr:to> element or a picture; next() gives the entry for the picture whose
 * anchor is being read, current() the entry for the picture being read. It can rewrite an anchor's
 * end row and row offset, unlock the aspect ratio, replace the shape's offset and insert an
 * outline before </xdr:spPr>. Any other bytes are copied as they are, and a tail that may hold a
 * split tag waits in pending_ for the next chunk.
 */
#include "host/core/sheetdrawing.h"

#include <cstring>

namespace host::xlsx {

namespace {

// ---------------------------------------------------------------------------------------------
// Constants

constexpr char kPicStart[] = "<xdr:pic>";
constexpr char kPicEnd[] = "</xdr:pic>";
constexpr char kLocked[] = "<a:picLocks noChangeAspect=\"1\"/>";
constexpr char kSpPrEnd[] = "</xdr:spPr>";
constexpr char kOff[] = "<a:off ";
constexpr char kToStart[] = "<xdr:to>";
constexpr char kToEnd[] = "</xdr:to>";
constexpr char kRow[] = "<xdr:row>";
constexpr char kRowOff[] = "<xdr:rowOff>";
constexpr qsizetype kKeepBack = 80;  // longer than any marker or <a:off .../> element

// ---------------------------------------------------------------------------------------------
// Private functions

const char* drawingDash(int msoDash) {
    // Maps an MsoLineDashStyle to DrawingML's prstDash value: both dotted styles give sysDot, and
    // LineSolid or any unknown style gives solid.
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public functions

QByteArray DrawingPatcher::feed(const QByteArray& chunk, bool last) {
    pending_ += chunk;
    QByteArray out;
    out.reserve(pending_.size() + 256);
    const char* data = pending_.constData();
    const qsizetype size = pending_.size();
    qsizetype pos = 0, copied = 0;
    // copied marks how far the data has gone into out, and pos is where the search for the next
    // tag resumes.
    while (pos < size) {
        const void* lt = std::memchr(data + pos, '<', size_t(size - pos));
        if (!lt) {
            pos = size;
            break;
        }
        const qsizetype at = static_cast<const char*>(lt) - data;
        // Unless this is the last chunk, a '<' within kKeepBack bytes of the end stays in pending_
        // with everything after it, so it can be matched whole once more data arrives.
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
        if (is(kToStart, sizeof kToStart - 1)) {
            inTo_ = true;
        } else if (is(kToEnd, sizeof kToEnd - 1)) {
            inTo_ = false;
        } else if (inTo_ && next().fixTo && (is(kRow, sizeof kRow - 1) || is(kRowOff, sizeof kRowOff - 1))) {
            // The element's number, up to its closing tag.
            const bool offset = is(kRowOff, sizeof kRowOff - 1);
            // Only the text between the opening tag and the next '<' is replaced, so
            // <xdr:row>12</xdr:row> becomes <xdr:row>14</xdr:row> when toRow is 14.
            const qsizetype open = offset ? qsizetype(sizeof kRowOff - 1) : qsizetype(sizeof kRow - 1);
            const void* end = std::memchr(p + open, '<', size_t(left - open));
            if (!end)
                continue;
            out.append(data + copied, at + open - copied);
            out.append(QByteArray::number(offset ? next().toRowOff : next().toRow));
            // Resuming at the closing tag lets the loop still meet </xdr:to> and the rest of the
            // anchor.
            copied = pos = static_cast<const char*>(end) - data;
        } else if (is(kPicStart, sizeof kPicStart - 1)) {
            // picture_ counts the pictures begun so far. current() indexes fixes_ with picture_ -
            // 1. next() indexes it with picture_, because an anchor's <xdr:to> comes before its
            // <xdr:pic>.
            ++picture_;
            inPicture_ = true;
        } else if (is(kPicEnd, sizeof kPicEnd - 1)) {
            inPicture_ = false;
        } else if (inPicture_ && is(kLocked, sizeof kLocked - 1) && current().unlockAspect) {
            out.append(data + copied, at - copied);
            out.append("<a:picLocks/>");
            copied = pos = at + qsizetype(sizeof kLocked - 1);
        } else if (inPicture_ && is(kOff, sizeof kOff - 1) && current().fixOffset) {
            // The replacement runs up to the element's '>', so every attribute of the old offset
            // is dropped.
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
    // The last chunk flushes everything, including a tag the loop held back.
    if (last)
        pos = size;
    out.append(data + copied, pos - copied);
    // Only the unconsumed tail stays pending, since everything before pos is already in out.
    pending_.remove(0, pos);
    return out;
}

const PictureFinish& DrawingPatcher::next() const {
    static const PictureFinish none;
    // Returns a default-constructed PictureFinish before the first picture and past the end of
    // fixes_.
    return picture_ >= 0 && size_t(picture_) < fixes_.size() ? fixes_[size_t(picture_)] : none;
}

const PictureFinish& DrawingPatcher::current() const {
    static const PictureFinish none;
    return picture_ >= 1 && size_t(picture_) <= fixes_.size() ? fixes_[size_t(picture_ - 1)] : none;
}

QByteArray DrawingPatcher::lineXml(const PictureFinish& f) {
    // The colour drops its alpha byte and prints as six uppercase hex digits, so 0xFF0000FF gives
    // val="0000FF".
    return QByteArray("<a:ln w=\"") + QByteArray::number(f.lineEmu) + "\"><a:solidFill><a:srgbClr val=\"" +
           QByteArray::number(f.lineColor & 0xFFFFFF, 16).rightJustified(6, '0').toUpper() +
           "\"/></a:solidFill><a:prstDash val=\"" + drawingDash(f.dashStyle) + "\"/></a:ln>";
}

}  // namespace host::xlsx
