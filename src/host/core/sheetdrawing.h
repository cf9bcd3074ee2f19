#pragma once

#include <QByteArray>
#include <QRgb>
#include <QtGlobal>
#include <vector>

#include "host/core/sheet.h"
#include "host/core/sheetunits.h"

// The drawing's finishing: libxlsxwriter cannot give a picture an outline or unlock its aspect
// ratio, and gives a picture below rows of other heights a wrong absolute offset (the writer says
// why), so its drawing part is rewritten with them. The drawing is streamed: each picture
// (<xdr:pic>, in insertion order) gets <a:ln> as the last child of its <xdr:spPr>, <a:picLocks/>
// without noChangeAspect="1" where its aspect ratio is unlocked, and its own <a:off>.

namespace host::xlsx {

// ---------------------------------------------------------------------------------------------
// Constants

// The package part that holds the sheet's pictures.
inline constexpr char kDrawingPart[] = "xl/drawings/drawing1.xml";

// ---------------------------------------------------------------------------------------------
// Types

// What the finishing step adds to one picture of the drawing.
struct PictureFinish {
    bool unlockAspect = false;
    bool line = false;
    qint64 lineEmu = kEmuPerPoint * 3 / 4;  // 0.75 points, Excel's line
    QRgb lineColor = 0xFF000000;
    int dashStyle = xl::LineSolid;
    // The picture's absolute position (<a:off>) in EMU, where libxlsxwriter's is wrong.
    bool fixOffset = false;
    qint64 offX = 0;
    qint64 offY = 0;
    // The cell its bottom edge ends in (<xdr:to>: 0-based row and the offset in it in EMU), where
    // libxlsxwriter's is wrong: it takes the rows below the anchor as of the default height.
    bool fixTo = false;
    qint64 toRow = 0;
    qint64 toRowOff = 0;
    bool needed() const { return unlockAspect || line || fixOffset || fixTo; }
};

// Rewrites the drawing's text as it streams through, picture by picture.
class DrawingPatcher {
public:
    explicit DrawingPatcher(const std::vector<PictureFinish>& fixes) : fixes_(fixes) {}

    // Returns the text ready to write; the tail that may hold a split marker is kept back.
    QByteArray feed(const QByteArray& chunk, bool last);

    // The pictures met so far.
    int pictures() const { return picture_; }

private:
    const PictureFinish& current() const;
    static QByteArray lineXml(const PictureFinish& f);

    const std::vector<PictureFinish>& fixes_;
    QByteArray pending_;
    const PictureFinish& next() const;  // the picture whose anchor comes before its <xdr:pic>

    int picture_ = 0;
    bool inPicture_ = false;
    bool inTo_ = false;
};

}  // namespace host::xlsx
