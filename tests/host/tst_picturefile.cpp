/*
 * Feeds host::checkPicture a table of byte strings and checks which ones it accepts. The good rows
 * are whole PNG, JPEG, progressive JPEG and BMP pictures that Qt encodes in memory, plus a literal
 * GIF. The bad rows are copies of these cut short, blanked where the size is stored, or stripped
 * of their image data, along with text and an empty array. A refused picture must give a reason
 * that says it is damaged or names the accepted formats. An accepted one is saved to a file,
 * inserted into a host::Sheet, and the sheet written with host::writeXlsx, which must succeed.
 */
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "host/core/picturefile.h"
#include "host/core/sheet.h"
#include "host/core/sheetwriter.h"

namespace {

// A picture of one colour in the given format, as a file of it holds it.
QByteArray encoded(int width, int height, QColor color, const char* format, bool progressive = false) {
    // One flat colour, so each encoding is small and decodes to a known picture.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    QImageWriter writer(&buffer, format);
    // Only the JPEG writer makes use of this, and only the "progressive" row turns it on.
    writer.setProgressiveScanWrite(progressive);
    // Any encoding failure stops the whole run, because every row below is cut from these arrays.
    if (!buffer.open(QIODevice::WriteOnly) || !writer.write(image))
        qFatal("cannot encode a %s picture", format);
    return out;
}

}  // namespace

class tst_picturefile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void picturesAreJudgedByDecoding_data();
    void picturesAreJudgedByDecoding();

private:
    // Holds the files that the accepted rows write; it is removed with the test object.
    QTemporaryDir dir_;
};

void tst_picturefile::picturesAreJudgedByDecoding_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("usable");
    const QByteArray png = encoded(120, 80, Qt::red, "PNG"), jpg = encoded(64, 64, Qt::green, "JPEG");
    const QByteArray bmp = encoded(40, 30, Qt::blue, "BMP");
    const QByteArray progressive = encoded(40, 30, Qt::blue, "JPEG", true);
    // One white pixel.
    const QByteArray gif = QByteArray(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00"
        "\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
        43);
    QTest::newRow("png") << png << true;
    QTest::newRow("jpeg") << jpg << true;
    QTest::newRow("progressive jpeg") << progressive << true;
    QTest::newRow("bmp") << bmp << true;
    QTest::newRow("gif") << gif << true;
    // Cut off or blanked where the size stands.
    QTest::newRow("jpeg cut before its frame") << jpg.left(jpg.indexOf("\xFF\xC0")) << false;
    // A start-of-image marker followed at once by an end-of-image marker: a JPEG with no frame at
    // all.
    QTest::newRow("jpeg of markers only") << QByteArray("\xFF\xD8\xFF\xD9", 4) << false;
    QByteArray blankPng = png;
    // A PNG's IHDR width sits at bytes 16 to 19, after the 8-byte signature and the chunk's length
    // and type. Zeroing it gives a width of 0.
    blankPng.replace(16, 4, QByteArray(4, '\0'));
    QTest::newRow("png without a width") << blankPng << false;
    // The GIF signature with zero bytes where the logical screen size is stored.
    QTest::newRow("gif without a size") << QByteArray("GIF89a\0\0\0\0", 10) << false;
    // Twenty bytes hold the BMP file header but leave the info header that follows it incomplete.
    QTest::newRow("bmp cut short") << bmp.left(20) << false;
    // A good header and no picture behind it.
    const qsizetype scan = jpg.indexOf("\xFF\xDA");
    QVERIFY(scan > 0);
    QTest::newRow("jpeg cut after its header") << jpg.left(scan) << false;
    // Keeps the header and half of the scan data, so the header parses but decoding runs out of
    // data.
    QTest::newRow("jpeg cut in its image data") << jpg.left(scan + (jpg.size() - scan) / 2) << false;
    QTest::newRow("progressive jpeg cut in its image data")
        << progressive.left(progressive.size() * 2 / 3) << false;
    // A PNG chunk's 4-byte length comes just before its type, so stepping back 4 from "IDAT" gives
    // the start of the chunk.
    const qsizetype idat = png.indexOf("IDAT") - 4;
    QVERIFY(idat > 0);
    // PNG lengths are big-endian.
    const quint32 idatLength = qFromBigEndian<quint32>(png.constData() + idat);
    // A chunk takes 4 length bytes, 4 type bytes, the data and a 4-byte CRC, which is 12 plus the
    // length. Removing that span leaves the header and the end chunk with no image data.
    QTest::newRow("png without image data") << png.left(idat) + png.mid(idat + 12 + idatLength) << false;
    // Twenty bytes into the chunk: its length, its type and only 12 data bytes.
    QTest::newRow("png cut in its image data") << png.left(idat + 20) << false;
    // A GIF header followed directly by the trailer, with no image descriptor between them.
    QTest::newRow("gif without image data") << QByteArray("GIF89a\x28\x00\x1E\x00\x00\x00\x00;", 14) << false;
    // Text that happens to begin with BMP's "BM" signature.
    QTest::newRow("text starting with BM")
        << QByteArray("BMW order list: ring sizes 6.5 and 7, see remarks\n") << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

// A picture the check lets through is one the writer can size and embed and that decodes; anything
// else is refused with the reason.
void tst_picturefile::picturesAreJudgedByDecoding() {
    QFETCH(QByteArray, content);
    QFETCH(bool, usable);
    // The check works on the bytes alone, so a row needs no file for the refused case.
    const host::Result checked = host::checkPicture(content);
    const QString why = checked.error();
    QCOMPARE(checked.ok(), usable);
    // A refusal must carry a reason: either "damaged" or the message that lists the accepted
    // formats.
    if (!usable) {
        QVERIFY2(why.contains(QLatin1String("damaged")) || why.contains(QLatin1String("not a PNG")),
                 qPrintable(why));
        return;
    }
    // The data tag goes into the file name, so each accepted row writes its own file.
    const QString path = dir_.filePath(QStringLiteral("header-%1.pic").arg(QTest::currentDataTag()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    host::Sheet s;
    // Row 2, column 2, height 38 points. The writer still has to read the picture's natural size
    // to work out the width.
    s.insertPicture(2, 2, path).setHeight(38);
    // Every accepted row writes over the same workbook; only the write's success is checked.
    const host::Result written = host::writeXlsx(s, dir_.filePath(QStringLiteral("header.xlsx")), {});
    QVERIFY2(written, qPrintable(written.error()));
}

QTEST_GUILESS_MAIN(tst_picturefile)
#include "tst_picturefile.moc"
