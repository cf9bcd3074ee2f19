/*
 * Tests host::Sheet, an in-memory worksheet driven by Excel-style calls (ranges, selection, fonts,
 * borders, merges, row heights, pictures, page setup), and host::writeXlsx and host::saveXlsx,
 * which write it out as a workbook. The model tests make a series of calls and then query style()
 * and value() cell by cell. The file tests write a workbook into dir_ and read it back as JSON
 * through the Python script, then compare cells, merges, row heights, column pixels and picture
 * anchors in EMU. The last group checks the written file within its folder: its mode under a
 * umask, its group, refusal of read-only and full targets, a reader holding it open, and leftover
 * temporaries. initTestCase creates the shared PNG and JPEG once, before any other test.
 */
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/file.h>
#include <unistd.h>
#endif
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "host/core/errors.h"
#include "host/core/sheet.h"
#include "host/core/sheetwriter.h"

using host::CellRange;
using host::Sheet;
namespace xl = host::xl;

namespace {

// A fixed creation time that every write passes in its options. It lets two writes of one sheet
// give identical bytes and lets the dumped "created" be compared.
const QDateTime kCreated(QDate(2024, 3, 1), QTime(9, 30, 0), Qt::UTC);

// host::writeXlsx, keeping a failure's error in `error` for the checks that follow.
bool writeWorkbook(const Sheet& sheet, const QString& path, const host::SheetWriteOptions& options,
                   QString* error) {
    // The error is copied out only on failure. Callers reuse one QString across writes, so after a
    // success it may still hold an earlier message.
    const host::Result written = host::writeXlsx(sheet, path, options);
    if (!written)
        *error = written.error();
    return written.ok();
}

// Reads a workbook back through tests/support/xlsx_dump.py (openpyxl and the package's XML).
bool dumpWorkbook(const QString& path, QJsonObject* out, QString* why, const QStringList& extra = {}) {
    QProcess p;
    // Runs the script with python3 at a fixed path. Extra arguments such as --no-cells come after
    // the workbook path.
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(KAVELRPT_SOURCE_DIR "/tests/support/xlsx_dump.py"), path} + extra);
    // Waits up to two minutes. A timeout, a crash or a non-zero exit all fail, with the script's
    // stderr as the reason.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("xlsx_dump.py failed: %1").arg(QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    QJsonParseError error;
    // The script's whole stdout must parse as one JSON object; an array or a parse error counts as
    // a failure.
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &error);
    if (!doc.isObject()) {
        *why = QStringLiteral("xlsx_dump.py printed no JSON: %1").arg(error.errorString());
        return false;
    }
    *out = doc.object();
    return true;
}

QString makeImage(const QString& path, int w, int h, QColor color, int dpi = 0) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    // A dpi of 0 keeps Qt's default resolution. Otherwise dpi becomes dots per metre: 300 dpi is
    // 300 / 0.0254 ≈ 11811.02, which rounds to 11811.
    if (dpi) {
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
    }
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The production order form's formatting calls on a few items, in the order the export makes them.
void buildForm(Sheet& s, int items, const QString& picture) {
    // The sheet-wide Arial 8 is set first, so every later setSize on a range overrides it and
    // unformatted cells keep 8.
    s.cells().font().setName(QStringLiteral("Arial")).setSize(8);
    s.range(QStringLiteral("A1:M1")).select();
    // merge() and font() both act on the selection, which is A1:M1 here.
    s.selection().merge().font().setSize(20);
    s.cells(1, 1).setValue(QStringLiteral("TITLE"));
    s.range(QStringLiteral("H2:J2")).merge();
    s.range(QStringLiteral("A3:C4")).select();
    auto box = s.selection();
    box.merge();
    // The four outer edges only, so the box gets an outline with no inner lines.
    for (int edge : {xl::EdgeLeft, xl::EdgeTop, xl::EdgeBottom, xl::EdgeRight})
        box.borders(edge).setLineStyle(xl::Continuous);
    box.font().setBold(true).setSize(11);
    s.cells(3, 1).setValue(QStringLiteral("Customer's P.O.#"));
    s.range(QStringLiteral("H8:J8")).select();
    s.selection().merge().font().setSize(14);
    s.range(QStringLiteral("H1:J8")).setHorizontalAlignment(xl::HAlignCenter);
    s.cells(8, 8).setValue(QStringLiteral("PRODUCTION ORDER FORM"));
    // Widths are in standard characters. writtenFormReadsBack compares the same table through
    // Sheet::columnPixels.
    const double widths[13] = {3.5,   11.0, 6.00,  7.50, 5.40,  5.00, 5.17,
                               10.00, 7.83, 34.33, 9.00, 25.17, 9.33};
    for (int c = 1; c <= 13; ++c)
        s.columns(c).setColumnWidth(widths[c - 1]);
    // An explicit height of 45.75 stands whatever the fonts; the row's size-10 font reaches the
    // headings written after it.
    s.rows(13).setRowHeight(45.75).font().setSize(10);
    s.rows(13)
        .setHorizontalAlignment(xl::HAlignCenter)
        .setVerticalAlignment(xl::VAlignCenter)
        .setWrapText(true);
    for (int c = 1; c <= 12; ++c)
        s.cells(13, c).setValue(QStringLiteral("Heading %1").arg(c));
    s.range(QStringLiteral("A1:M13")).select();
    s.selection().font().setBold(true);
    s.range(QStringLiteral("A13:M13")).select();
    // Indexes 7 to 10 are the outer edges and 11 the inside vertical. On a single row this gives
    // every cell of row 13 all four sides: "A13 LTBR".
    for (int b : {7, 8, 9, 10, 11})
        s.selection().borders(b).setLineStyle(1);
    // Items start at row 14 and take two rows each. After the loop r is 14 + 2 × items: with 2
    // items that is 18, the totals row.
    int r = 14;
    for (int i = 1; i <= items; ++i, r += 2) {
        s.rows(r, r + 1).setRowHeight(22).setVerticalAlignment(xl::VAlignTop).setWrapText(true);
        // Columns J and L are merged across both rows of the item, giving the "J14:J15" and
        // "L14:L15" merges that are checked later.
        s.range(r, 10, r + 1, 10).merge();
        s.range(r, 12, r + 1, 12).merge();
        s.cells(r, 1).setValue(i);
        s.range(r, 1, r, 1).font().setBold(true);
        s.cells(r, 2).setValue(QStringLiteral("REF / 1"));
        s.cells(r + 1, 2).setValue(QStringLiteral("NEW / 2"));
        s.range(r + 1, 2, r + 1, 2).font().setColorIndex(3);
        s.cells(r, 6).setValue(2.0);
        s.cells(r, 9).setValue(3.25);
        s.cells(r, 11).setValue(QStringLiteral("FOB 200"));
        s.cells(r + 1, 11).setValue(QStringLiteral("LANDED 213"));
        s.range(r + 1, 11, r + 1, 11).font().setColorIndex(3);
        // insertPicture without a position anchors at the active cell, so selecting M of the
        // item's first row places the picture there.
        s.cells(r, 13).select();
        host::SheetPicture& p = s.insertPicture(picture);
        // Unlocked, so both sides set below stand at 38 points. A visible outline of weight 0.75
        // points is written as 9525 EMU.
        p.setLockAspectRatio(false);
        p.line().weight = 0.75;
        p.line().dashStyle = xl::LineSolid;
        p.line().visible = true;
        p.line().backColor = qRgb(255, 255, 255);
        p.setHeight(38);
        p.setWidth(38);
        // Re-borders the item's two rows: outer edges plus inside verticals, so each cell gets L
        // and R, the first row T and the second B.
        s.range(r, 1, r + 1, 13).select();
        for (int b : {7, 8, 9, 10, 11})
            s.selection().borders(b).setLineStyle(1);
    }
    // The totals row is the first row after the last item; the rows from t to t+3 form the signed
    // footer.
    const int t = r;
    s.range(t, 4, t, 5).merge();
    s.cells(t, 4).setValue(QStringLiteral("Total Qty:"));
    // Each item has a quantity of 2.0, so the total is 2 × items.
    s.cells(t, 6).setValue(2.0 * items);
    s.range(t, 11, t, 12).select();
    s.selection()
        .merge()
        .setHorizontalAlignment(xl::HAlignLeft)
        .setNumberFormat(QStringLiteral("#,##0.00_ "));
    s.cells(t, 11).setValue(1234.5);
    s.cells(t + 3, 1).setValue(QStringLiteral("Sign.:"));
    // Bold size 12 over rows t to t+3 makes those rows 15.75 high, since none has an explicit
    // height.
    s.range(t, 1, t + 3, 13).select();
    s.selection().font().setBold(true).setSize(12);
}

// A cell missing from the dump gives an empty object, so its values read as empty text, 0 or false
// instead of failing.
QJsonObject cellOf(const QJsonObject& dump, const QString& address) {
    return dump.value(QStringLiteral("cells")).toObject().value(address).toObject();
}

// Builds "LTBR" with a letter for each thin side and "-" for any other, in the same form as the
// expected strings: "A3 LT--".
QString borderSides(const QJsonObject& cell) {
    const QJsonObject b = cell.value(QStringLiteral("border")).toObject();
    QString s;
    for (const char* side : {"left", "top", "bottom", "right"})
        s += b.value(QLatin1String(side)).toString() == QLatin1String("thin")
                 ? QChar::fromLatin1(side[0]).toUpper()
                 : QChar(u'-');
    return s;
}

// The same string taken from the model's style; only Continuous counts as a side.
QString borderSides(const host::CellStyle& st) {
    QString s;
    s += st.borderLeft == xl::Continuous ? u'L' : u'-';
    s += st.borderTop == xl::Continuous ? u'T' : u'-';
    s += st.borderBottom == xl::Continuous ? u'B' : u'-';
    s += st.borderRight == xl::Continuous ? u'R' : u'-';
    return s;
}

// Returns an empty array when the file cannot be opened, so the comparison fails instead of the
// test aborting.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short write is fatal, because every later check relies on the file holding exactly `content`.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Everything in a folder, hidden files included: what a write leaves behind.
QStringList entries(const QString& folder) {
    // Hidden and system entries are included so that dot-prefixed temporaries left by a write are
    // seen.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// On failure st_mode is set to 0, so a missing file fails the mode comparison instead of reading
// garbage.
struct stat fileStat(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// A sheet whose workbook is mostly one picture of noise, which no compression makes smaller.
[[maybe_unused]] void noiseSheet(Sheet& s, const QString& folder) {
    // Uses a fixed seed and a linear congruential step. Each pixel takes the upper 24 bits of the
    // state, so the picture is the same on every run and its size is repeatable.
    QImage noise(160, 160, QImage::Format_RGB32);
    quint32 x = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int c = 0; c < noise.width(); ++c) {
            x = x * 1664525u + 1013904223u;
            noise.setPixel(c, y, x >> 8);
        }
    const QString picture = QDir(folder).filePath(QStringLiteral("noise.png"));
    if (!noise.save(picture))
        qFatal("cannot write %s", qPrintable(picture));
    s.cells(1, 1).setValue(QStringLiteral("noise"));
    // The visible outline makes this a picture that needs the finishing step, like the "outlined"
    // rows elsewhere.
    s.insertPicture(2, 2, picture).line().visible = true;
}

#ifndef Q_OS_WIN
// Sets the process's umask for a scope.
class Umask {
public:
    // Saves the old mask and restores it in the destructor, so an early return from a failed
    // QVERIFY2 still restores it.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};
#endif

}  // namespace

class tst_sheet : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    // The model, as Excel behaves.
    void addresses_data();
    void addresses();
    void rangeFormatsCellsWrittenBeforeAndAfter();
    void sheetRowAndColumnFormatsAreInherited();
    void bordersAddressTheRangeEdges_data();
    void bordersAddressTheRangeEdges();
    void mergeTakesInOverlappingMerges();
    void rowHeightsFollowTheLargestFont_data();
    void rowHeightsFollowTheLargestFont();
    void picturesFollowExcel();

    // The written file, read back by openpyxl.
    void writtenFormReadsBack();
    void samePictureIsStoredOnce_data();
    void samePictureIsStoredOnce();
    void finishingStepOnlyWhenNeeded();
    void longDrawingIsFinishedWhole();
    void sameSheetGivesSameBytes();
    void errorsNameTheFile();
    void textsReadBackLiterally();
    void pageSetupReadsBack();

    // The written file as a file of its folder.
    void modesOfWrittenFile_data();
    void modesOfWrittenFile();
    void replacedFileKeepsItsGroup();
    void readOnlyTargetIsRefused();
    void targetOpenInAnotherProgram();
    void staleTemporariesAreRemoved();
    void diskFullIsSaidInWords_data();
    void diskFullIsSaidInWords();

private:
    QTemporaryDir dir_;
    QString png_;  // 120 x 80 red
    QString jpg_;  // 64 x 64 green at 300 dpi
};

// Runs before every other test. The PNG carries Qt's default resolution and the JPEG is given 300
// dpi.
void tst_sheet::initTestCase() {
    QVERIFY(dir_.isValid());
    png_ = makeImage(dir_.filePath(QStringLiteral("red.png")), 120, 80, Qt::red);
    jpg_ = makeImage(dir_.filePath(QStringLiteral("green.jpg")), 64, 64, Qt::green, 300);
}

void tst_sheet::addresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("normal");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    // The invalid rows carry empty or zero values that are never read, because those rows only
    // check the exception.
    QTest::newRow("cell") << "A1" << true << "A1" << 1 << 1;
    QTest::newRow("range") << "K16:L16" << true << "K16:L16" << 1 << 2;
    QTest::newRow("absolute") << "$A$1:$M$1" << true << "A1:M1" << 1 << 13;
    // A reversed range is normalised to top-left:bottom-right.
    QTest::newRow("reversed") << "M13:A1" << true << "A1:M13" << 13 << 13;
    QTest::newRow("lower case") << "aa10" << true << "AA10" << 1 << 1;
    // XFD1048576 is Excel's last cell: column 16384, row 1048576.
    QTest::newRow("last cell") << "XFD1048576" << true << "XFD1048576" << 1 << 1;
    QTest::newRow("empty") << "" << false << "" << 0 << 0;
    QTest::newRow("row zero") << "A0" << false << "" << 0 << 0;
    QTest::newRow("past XFD") << "XFE1" << false << "" << 0 << 0;
    QTest::newRow("digits first") << "1A" << false << "" << 0 << 0;
    QTest::newRow("half range") << "A1:B" << false << "" << 0 << 0;
}

void tst_sheet::addresses() {
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QFETCH(QString, normal);
    QFETCH(int, rows);
    QFETCH(int, columns);
    if (!valid) {
        // An invalid address throws host::RuntimeError instead of returning an empty range.
        QVERIFY_THROWS_EXCEPTION(host::RuntimeError, CellRange::parse(address));
        return;
    }
    const CellRange r = CellRange::parse(address);
    QCOMPARE(r.address(), normal);
    QCOMPARE(r.rowCount(), rows);
    QCOMPARE(r.columnCount(), columns);
    // Column letters are bijective base 26: 26 is Z, and 27 carries over to AA with no zero digit.
    QCOMPARE(host::columnLetters(1), QStringLiteral("A"));
    QCOMPARE(host::columnLetters(26), QStringLiteral("Z"));
    QCOMPARE(host::columnLetters(27), QStringLiteral("AA"));
    QCOMPARE(host::columnLetters(16384), QStringLiteral("XFD"));

    // Whole rows and columns as Excel writes them.
    Sheet s;
    QCOMPARE(s.range(QStringLiteral("13:14")).kind(), host::SheetRange::Rows);
    QCOMPARE(s.range(QStringLiteral("B:C")).kind(), host::SheetRange::Columns);
    // A range that spans every column counts as whole rows, just as "13:14" does.
    QCOMPARE(s.range(1, 1, 1, xl::MaxColumns).kind(), host::SheetRange::Rows);
}

void tst_sheet::rangeFormatsCellsWrittenBeforeAndAfter() {
    Sheet s;
    // Formatted first, written after: the value lands in the formatted cell.
    s.range(QStringLiteral("B2:C3")).font().setBold(true);
    s.cells(2, 2).setValue(QStringLiteral("x"));
    // Formatting given before a value survives the value being written, and reaches C3 even though
    // it is never written.
    QVERIFY(s.style(2, 2).bold);
    QVERIFY(s.style(3, 3).bold);
    QCOMPARE(s.value(2, 2).text, QStringLiteral("x"));

    // Written first, formatted after: the format reaches the written cell and its empty neighbour.
    s.cells(5, 5).setValue(12.5);
    s.range(QStringLiteral("E5:F5")).font().setSize(14);
    QCOMPARE(s.style(5, 5).fontSize, 14.0);
    // The empty neighbour F5 also takes the size: a range format applies to every cell in it,
    // written or not.
    QCOMPARE(s.style(5, 6).fontSize, 14.0);
    QCOMPARE(s.value(5, 5).type, host::CellValue::Number);
    QCOMPARE(s.value(5, 5).number, 12.5);

    // A later value, of either type, keeps the format; clearing it too.
    s.cells(5, 5).setValue(QStringLiteral("text"));
    QCOMPARE(s.style(5, 5).fontSize, 14.0);
    // clearValue empties the value but keeps the cell's style.
    s.cells(5, 5).clearValue();
    QCOMPARE(s.value(5, 5).type, host::CellValue::Empty);
    QCOMPARE(s.style(5, 5).fontSize, 14.0);

    // Formats stack per property: one range's change leaves the other properties alone.
    s.range(QStringLiteral("B2:E5")).setHorizontalAlignment(xl::HAlignCenter);
    QVERIFY(s.style(2, 2).bold);
    QCOMPARE(s.style(2, 2).horizontalAlignment, xl::HAlignCenter);
    QCOMPARE(s.style(5, 5).fontSize, 14.0);
    QCOMPARE(s.style(5, 6).horizontalAlignment, xl::HAlignGeneral);

    // A value written to a range goes to each cell; the default style is Excel's.
    s.range(QStringLiteral("H1:H3")).setValue(7);
    QCOMPARE(s.value(3, 8).number, 7.0);
    // A cell no call has touched gives the default style.
    const host::CellStyle plain = s.style(40, 40);
    QCOMPARE(plain.fontName, QStringLiteral("Calibri"));
    QCOMPARE(plain.fontSize, 11.0);
    QCOMPARE(plain.numberFormat, QStringLiteral("General"));
    QCOMPARE(plain.verticalAlignment, xl::VAlignBottom);
    // A NaN value and a colour index above Excel's 56-colour palette are both refused by throwing.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, s.cells(1, 1).setValue(qQNaN()));
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, s.cells(1, 1).font().setColorIndex(57));
}

void tst_sheet::sheetRowAndColumnFormatsAreInherited() {
    Sheet s;
    s.cells(1, 1).font().setSize(20);  // before the sheet-wide font: keeps its size, takes the name
    s.cells().font().setName(QStringLiteral("Arial")).setSize(8);
    QCOMPARE(s.style(1, 1).fontSize, 8.0);  // as in Excel, the sheet-wide size reaches every cell
    s.cells(1, 1).font().setSize(20);
    QCOMPARE(s.style(1, 1).fontName, QStringLiteral("Arial"));
    QCOMPARE(s.style(1, 1).fontSize, 20.0);
    QCOMPARE(s.style(500, 30).fontName, QStringLiteral("Arial"));
    QCOMPARE(s.style(500, 30).fontSize, 8.0);
    QCOMPARE(s.defaultFontName(), QStringLiteral("Arial"));
    // The default row height follows the default font: Arial 8 gives 11.25, as in the
    // rowHeightsFollowTheLargestFont table.
    QCOMPARE(s.defaultRowHeight(), 11.25);

    // A row format: existing cells of the row take the change, later ones start from it.
    s.cells(13, 1).font().setBold(true);
    // The row format updates the existing A13 without removing its own bold.
    s.rows(13).font().setSize(10);
    s.rows(13).setWrapText(true);
    QVERIFY(s.style(13, 1).bold);
    QCOMPARE(s.style(13, 1).fontSize, 10.0);
    s.cells(13, 3).setValue(QStringLiteral("heading"));
    QCOMPARE(s.style(13, 3).fontName, QStringLiteral("Arial"));
    QCOMPARE(s.style(13, 3).fontSize, 10.0);
    QVERIFY(s.style(13, 3).wrapText);
    // A cell created in the row after its format starts from the row format, not from A13, so it
    // is not bold.
    QVERIFY(!s.style(13, 3).bold);
    QCOMPARE(s.style(13, 200).fontSize, 10.0);  // no cell there: the row's format shows
    // Wrap was set on row 13 only, so row 14 does not have it.
    QVERIFY(!s.style(14, 3).wrapText);

    // A column format likewise.
    s.cells(20, 2).setValue(1);
    s.columns(2).setHorizontalAlignment(xl::HAlignCenter);
    QCOMPARE(s.style(20, 2).horizontalAlignment, xl::HAlignCenter);
    s.cells(30, 2).setValue(2);
    QCOMPARE(s.style(30, 2).horizontalAlignment, xl::HAlignCenter);
    // The column format covers column B only; column C stays General.
    QCOMPARE(s.style(30, 3).horizontalAlignment, xl::HAlignGeneral);

    // A later sheet-wide change reaches cells, rows and columns alike, other properties kept.
    s.cells().font().setName(QStringLiteral("Courier New"));
    QCOMPARE(s.style(1, 1).fontName, QStringLiteral("Courier New"));
    QCOMPARE(s.style(1, 1).fontSize, 20.0);
    QCOMPARE(s.style(13, 200).fontName, QStringLiteral("Courier New"));
    QCOMPARE(s.style(13, 200).fontSize, 10.0);
    QCOMPARE(s.style(30, 2).horizontalAlignment, xl::HAlignCenter);
}

void tst_sheet::bordersAddressTheRangeEdges_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QStringList>("expected");  // "cell sides" with sides as LTBR, - for none
    // Edge indexes 7 to 10 are left, top, bottom and right. 11 and 12 draw the inside vertical and
    // horizontal lines.
    const QList<int> edges{7, 8, 9, 10};
    QTest::newRow("box") << "A3:C4" << edges << QStringList{"A3 LT--", "B3 -T--", "C3 -T-R", "A4 L-B-",
                                                            "B4 --B-", "C4 --BR", "D3 ----", "A5 ----"};
    // With 11 added, every cell of the two rows gets both L and R. N14 is outside the range and
    // stays bare.
    QTest::newRow("item block") << "A14:M15" << QList<int>{7, 8, 9, 10, 11}
                                << QStringList{"A14 LT-R", "B14 LT-R", "M14 LT-R", "A15 L-BR",
                                               "F15 L-BR", "M15 L-BR", "N14 ----"};
    // Index 12 alone draws only between the two rows: the bottom of row 2 and the top of row 3.
    QTest::newRow("inside horizontal")
        << "B2:C3" << QList<int>{12} << QStringList{"B2 --B-", "C2 --B-", "B3 -T--", "C3 -T--"};
    // A single-column range has no inside vertical line, so index 11 draws nothing.
    QTest::newRow("one column inside") << "B2:B3" << QList<int>{11} << QStringList{"B2 ----", "B3 ----"};
}

void tst_sheet::bordersAddressTheRangeEdges() {
    QFETCH(QString, range);
    QFETCH(QList<int>, indexes);
    QFETCH(QStringList, expected);
    Sheet s;
    s.range(range).select();
    for (int index : indexes)
        s.selection().borders(index).setLineStyle(xl::Continuous);
    for (const QString& e : expected) {
        const CellRange cell = CellRange::parse(e.section(u' ', 0, 0));
        QCOMPARE(borderSides(s.style(cell.top, cell.left)), e.section(u' ', 1, 1));
    }
    // Index 5 is outside the accepted indexes, and style 99 is not a known line style; both throw.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, s.range(range).borders(5).setLineStyle(1));
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, s.range(range).borders(7).setLineStyle(99));
}

void tst_sheet::mergeTakesInOverlappingMerges() {
    Sheet s;
    s.cells(1, 1).setValue(QStringLiteral("kept"));
    s.cells(2, 2).setValue(QStringLiteral("dropped"));
    s.range(QStringLiteral("A1:B1")).merge();
    s.range(QStringLiteral("B1:C2")).merge();  // overlaps A1:B1: one merge A1:C2
    QCOMPARE(s.merges().size(), size_t(1));
    QCOMPARE(s.merges().front().address(), QStringLiteral("A1:C2"));
    QCOMPARE(s.mergeArea(2, 3)->address(), QStringLiteral("A1:C2"));
    // C3 lies outside the combined merge, so it has no merge area.
    QVERIFY(!s.mergeArea(3, 3));
    QCOMPARE(s.value(1, 1).text, QStringLiteral("kept"));
    // The merge keeps only its top-left value; B2's value is dropped once it falls inside A1:C2.
    QCOMPARE(s.value(2, 2).type, host::CellValue::Empty);
    s.range(QStringLiteral("A1:C2")).merge();  // again: no change
    // Merging A1:C2 again and merging a single cell both leave the list with one entry.
    s.range(QStringLiteral("E5")).merge();     // one cell: nothing to merge
    QCOMPARE(s.merges().size(), size_t(1));
    // Merging a whole row is refused by throwing.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, s.rows(3).merge());
}

void tst_sheet::rowHeightsFollowTheLargestFont_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("height");
    QTest::newRow("8") << 8.0 << 11.25;
    QTest::newRow("10") << 10.0 << 12.75;
    QTest::newRow("11") << 11.0 << 14.25;
    QTest::newRow("12") << 12.0 << 15.75;
    QTest::newRow("14") << 14.0 << 18.0;
    QTest::newRow("20") << 20.0 << 25.5;
    // A size between two table entries gets a height between theirs: 10.5 gives 13.5, which lies
    // between 12.75 and 14.25.
    QTest::newRow("between 10 and 11") << 10.5 << 13.5;
}

void tst_sheet::rowHeightsFollowTheLargestFont() {
    QFETCH(double, size);
    QFETCH(double, height);
    QCOMPARE(Sheet::standardRowHeight(size), height);

    Sheet s;
    s.cells().font().setName(QStringLiteral("Arial")).setSize(8);
    s.cells(2, 3).setValue(QStringLiteral("x"));
    s.cells(2, 5).font().setSize(size);  // an empty formatted cell counts too, as in Excel
    // Row 2's height follows its largest font, but never drops below the sheet's default of 11.25.
    // Size 8 therefore gives 11.25.
    QCOMPARE(s.effectiveRowHeight(2), std::max(height, 11.25));
    QCOMPARE(s.effectiveRowHeight(3), 11.25);
    // No explicit height has been set, so rowHeight gives an empty optional even though the
    // effective height is derived.
    QVERIFY(!s.rowHeight(2));
    s.rows(2).setRowHeight(22);  // an explicit height stands whatever the fonts
    QCOMPARE(s.effectiveRowHeight(2), 22.0);
    QCOMPARE(*s.rowHeight(2), 22.0);
}

void tst_sheet::picturesFollowExcel() {
    Sheet checks;
    // pictureUsable returns a Result: it is true for the two made pictures and false, with a
    // reason, for everything else.
    QVERIFY(checks.pictureUsable(png_));
    QVERIFY(checks.pictureUsable(jpg_));
    const QString text = dir_.filePath(QStringLiteral("notes.jpg"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
    f.close();
    const host::Result notPicture = checks.pictureUsable(text);
    const QString why = notPicture.error();
    QVERIFY(!notPicture);
    // The text file named .jpg is refused with the message that lists the accepted formats.
    QVERIFY2(why.contains(QLatin1String("PNG, JPEG, GIF or BMP")), qPrintable(why));
    QVERIFY(!checks.pictureUsable(dir_.filePath(QStringLiteral("missing.png"))));
    const QString truncated = dir_.filePath(QStringLiteral("truncated.png"));
    QFile t(truncated);
    QVERIFY(t.open(QIODevice::WriteOnly));
    // The first 12 bytes are the PNG signature and the IHDR length, with no header behind them.
    t.write(readAll(png_).left(12));
    t.close();
    QVERIFY(!checks.pictureUsable(truncated));

    Sheet s;
    // A failed insert throws and adds no shape.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, s.insertPicture(14, 13, text));
    QCOMPARE(s.pictureCount(), 0);
    s.cells(14, 13).select();
    host::SheetPicture& first = s.insertPicture(png_);  // at the active cell
    host::SheetPicture& second = s.insertPicture(16, 13, png_);
    // Pictures are named "Picture n" in insertion order, and shape() looks them up by that name.
    QCOMPARE(first.name(), QStringLiteral("Picture 1"));
    QCOMPARE(first.row(), 14);
    QCOMPARE(first.column(), 13);
    QCOMPARE(s.shape(QStringLiteral("Picture 2")), &second);
    QVERIFY(!s.shape(QStringLiteral("Picture 3")));

    // Aspect ratio locked (Excel's default): one side set, the other follows.
    QVERIFY(first.lockAspectRatio());
    // With the aspect ratio locked only the side set last is kept: the width set first is cleared,
    // and height() stays 38.
    first.setWidth(50);
    first.setHeight(38);
    QVERIFY(!first.width());
    QCOMPARE(*first.height(), 38.0);
    // Unlocked: each side as set.
    second.setLockAspectRatio(false);
    second.setHeight(38);
    second.setWidth(38);
    QCOMPARE(*second.width(), 38.0);
    QCOMPARE(*second.height(), 38.0);
    // A width of 0 is refused by throwing.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, second.setWidth(0));
}

void tst_sheet::writtenFormReadsBack() {
    Sheet s;
    buildForm(s, 2, png_);
    const QString path = dir_.filePath(QStringLiteral("form.xlsx"));
    QString error;
    // The braces build SheetWriteOptions from kCreated alone.
    QVERIFY2(writeWorkbook(s, path, {kCreated}, &error), qPrintable(error));
    QJsonObject d;
    QVERIFY2(dumpWorkbook(path, &d, &error), qPrintable(error));

    QCOMPARE(d.value("sheets").toArray(), QJsonArray{"Sheet1"});
    QCOMPARE(d.value("created").toString(), QStringLiteral("2024-03-01T09:30:00Z"));
    const QJsonObject font = d.value("default_font").toObject();
    QCOMPARE(font.value("name").toString(), QStringLiteral("Arial"));
    QCOMPARE(font.value("size").toDouble(), 8.0);
    QCOMPARE(d.value("default_row_height").toDouble(), 11.25);

    // Values and their types.
    QCOMPARE(cellOf(d, "A1").value("value").toString(), QStringLiteral("TITLE"));
    // "s" and "n" are openpyxl's type codes for text and numeric cells.
    QCOMPARE(cellOf(d, "A1").value("type").toString(), QStringLiteral("s"));
    QCOMPARE(cellOf(d, "A3").value("value").toString(), QStringLiteral("Customer's P.O.#"));
    QCOMPARE(cellOf(d, "A14").value("value").toDouble(), 1.0);
    QCOMPARE(cellOf(d, "A14").value("type").toString(), QStringLiteral("n"));
    QCOMPARE(cellOf(d, "I16").value("value").toDouble(), 3.25);
    QCOMPARE(cellOf(d, "K18").value("value").toDouble(), 1234.5);

    // Fonts.
    auto fontOf = [&](const char* a) { return cellOf(d, a).value("font").toObject(); };
    // A1 is bold through the A1:M13 selection and 20 points from its merge's own setSize.
    QCOMPARE(fontOf("A1").value("size").toDouble(), 20.0);
    QVERIFY(fontOf("A1").value("bold").toBool());
    QCOMPARE(fontOf("A1").value("name").toString(), QStringLiteral("Arial"));
    QCOMPARE(fontOf("B3").value("size").toDouble(), 11.0);  // inside the merged box, as formatted
    QVERIFY(fontOf("B3").value("bold").toBool());
    QCOMPARE(fontOf("H8").value("size").toDouble(), 14.0);
    QCOMPARE(fontOf("C13").value("size").toDouble(), 10.0);
    QVERIFY(fontOf("A14").value("bold").toBool());
    QVERIFY(!fontOf("B14").value("bold").toBool());
    // Colour index 3 is red, which openpyxl gives as FF0000.
    QCOMPARE(fontOf("B15").value("color").toString(), QStringLiteral("FF0000"));
    QCOMPARE(fontOf("K17").value("color").toString(), QStringLiteral("FF0000"));
    QCOMPARE(fontOf("B14").value("size").toDouble(), 8.0);
    QCOMPARE(fontOf("D18").value("size").toDouble(), 12.0);

    // Borders, cell by cell.
    const QStringList borders{"A3 LT--",  "B3 -T--",  "C4 --BR",  "A13 LTBR", "F13 LTBR",
                              "A14 LT-R", "A15 L-BR", "M15 L-BR", "J14 LT-R", "A12 ----"};
    // Each string is compared whole, so a failure names the cell along with its sides.
    for (const QString& b : borders)
        QCOMPARE(b.section(u' ', 0, 0) + u' ' + borderSides(cellOf(d, b.section(u' ', 0, 0))), b);

    // Alignment, wrapping, number format.
    auto alignOf = [&](const char* a) { return cellOf(d, a).value("alignment").toObject(); };
    QCOMPARE(alignOf("C13").value("horizontal").toString(), QStringLiteral("center"));
    QCOMPARE(alignOf("C13").value("vertical").toString(), QStringLiteral("center"));
    QVERIFY(alignOf("C13").value("wrap").toBool());
    QCOMPARE(alignOf("H2").value("horizontal").toString(), QStringLiteral("center"));
    QCOMPARE(alignOf("B14").value("vertical").toString(), QStringLiteral("top"));
    QVERIFY(alignOf("B15").value("wrap").toBool());
    QCOMPARE(alignOf("K18").value("horizontal").toString(), QStringLiteral("left"));
    QCOMPARE(cellOf(d, "K18").value("number_format").toString(), QStringLiteral("#,##0.00_ "));
    QCOMPARE(cellOf(d, "A14").value("number_format").toString(), QStringLiteral("General"));

    // Merges.
    QJsonArray merges;
    // Merges come back in the order they were made. The item merges J and L repeat every two rows,
    // then come the two totals-row merges.
    for (const char* m : {"A1:M1", "H2:J2", "A3:C4", "H8:J8", "J14:J15", "L14:L15", "J16:J17", "L16:L17",
                          "D18:E18", "K18:L18"})
        merges.append(QString::fromLatin1(m));
    QCOMPARE(d.value("merges").toArray(), merges);
    // H2 lies in a merge and was never written, so it has no value, or a null one.
    QVERIFY(!cellOf(d, "H2").contains("value") || cellOf(d, "H2").value("value").isNull());

    // Row heights: explicit, and fitted to the largest font where none was set.
    const QJsonObject rows = d.value("rows").toObject();
    // Rows without an explicit or fitted height are missing from the dump and count at the default
    // 11.25.
    auto rowHeight = [&](int r) {
        const QJsonValue v = rows.value(QString::number(r));
        return v.isObject() ? v.toObject().value("height").toDouble() : 11.25;
    };
    // No height was set on these rows, so each follows its largest font: row 1 at 20 points is
    // 25.5, rows 3 and 4 at 11 points are 14.25, row 8 at 14 points is 18, and the totals rows 18
    // to 21 at 12 points are 15.75.
    QCOMPARE(rowHeight(1), 25.5);
    QCOMPARE(rowHeight(2), 11.25);
    QCOMPARE(rowHeight(3), 14.25);
    QCOMPARE(rowHeight(4), 14.25);
    QCOMPARE(rowHeight(8), 18.0);
    QCOMPARE(rowHeight(13), 45.75);
    QCOMPARE(rowHeight(14), 22.0);
    QCOMPARE(rowHeight(17), 22.0);
    QCOMPARE(rowHeight(18), 15.75);
    QCOMPARE(rowHeight(21), 15.75);
    QCOMPARE(rowHeight(22), 11.25);

    // Column widths: the pixels Excel draws are those of the width in standard characters.
    const QJsonObject columns = d.value("columns").toObject();
    const double widths[13] = {3.5,   11.0, 6.00,  7.50, 5.40,  5.00, 5.17,
                               10.00, 7.83, 34.33, 9.00, 25.17, 9.33};
    for (int c = 1; c <= 13; ++c)
        QCOMPARE(columns.value(host::columnLetters(c)).toObject().value("pixels").toInt(),
                 Sheet::columnPixels(widths[c - 1]));
    // Two fixed points of the conversion: 3.5 characters is 30 pixels and 34.33 is 245.
    QCOMPARE(Sheet::columnPixels(3.5), 30);
    QCOMPARE(Sheet::columnPixels(34.33), 245);

    // Pictures: anchored at M of the item's first row, 38 x 38 points, outlined, aspect unlocked.
    const QJsonArray images = d.value("images").toArray();
    QCOMPARE(images.size(), 2);
    QCOMPARE(d.value("openpyxl_images").toInt(), 2);
    // Each row's height in points becomes pixels at 0.75 points a pixel, truncated row by row as
    // the rows are drawn, before summing.
    qint64 top = 0;  // pixels above row 14, as rows are drawn
    for (int r = 1; r < 14; ++r)
        top += qint64(rowHeight(r) / 0.75);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject image = images.at(i).toObject();
        QCOMPARE(image.value("name").toString(), QStringLiteral("Picture %1").arg(i + 1));
        QCOMPARE(image.value("anchor").toString(), QStringLiteral("M%1").arg(14 + 2 * i));
        // 38 points at 12700 EMU a point is 482600 EMU on each side, because the aspect ratio is
        // unlocked.
        QCOMPARE(image.value("ext").toObject().value("cx").toInteger(), 482600);
        QCOMPARE(image.value("ext").toObject().value("cy").toInteger(), 482600);
        QCOMPARE(image.value("from").toObject().value("colOff").toInteger(), 0);
        QCOMPARE(image.value("from").toObject().value("rowOff").toInteger(), 0);
        QCOMPARE(image.value("lock_aspect").toBool(), false);
        const QJsonObject line = image.value("line").toObject();
        // A 0.75-point outline is 0.75 × 12700 = 9525 EMU.
        QCOMPARE(line.value("w").toInteger(), 9525);
        QCOMPARE(line.value("color").toString(), QStringLiteral("000000"));
        QCOMPARE(line.value("dash").toString(), QStringLiteral("solid"));
        // Both items use the same PNG file, so both point at a single stored media file.
        QCOMPARE(image.value("media").toString(), QStringLiteral("xl/media/image1.png"));
        // Item rows are 22 points, which truncates to 29 pixels at 0.75 points a pixel. Picture i
        // starts 2 × 29 × i pixels below the first, at 9525 EMU a pixel.
        QCOMPARE(image.value("off").toObject().value("y").toInteger(), (top + 2 * i * 29) * 9525);
    }
}

void tst_sheet::samePictureIsStoredOnce_data() {
    QTest::addColumn<bool>("outlined");
    QTest::newRow("plain") << false;
    QTest::newRow("outlined (finishing step)") << true;
}

void tst_sheet::samePictureIsStoredOnce() {
    QFETCH(bool, outlined);
    const QString copy = dir_.filePath(QStringLiteral("copy of red.png"));
    // Removes the copy left by the previous data row, because QFile::copy fails when the target
    // already exists.
    QFile::remove(copy);
    QVERIFY(QFile::copy(png_, copy));
    Sheet s;
    // Five inserts of the same PNG at rows 1, 5, 9, 13 and 17.
    for (int i = 0; i < 5; ++i)
        s.insertPicture(1 + 4 * i, 2, png_).line().visible = outlined;
    s.insertPicture(30, 2, copy).line().visible = outlined;
    s.insertPicture(34, 2, jpg_).line().visible = outlined;
    s.insertPicture(38, 2, jpg_).line().visible = outlined;
    const QString path = dir_.filePath(QStringLiteral("pictures.xlsx"));
    QString error;
    QVERIFY2(writeWorkbook(s, path, {kCreated}, &error), qPrintable(error));
    QJsonObject d;
    QVERIFY2(dumpWorkbook(path, &d, &error, {QStringLiteral("--no-cells")}), qPrintable(error));
    // The copy has the same bytes as red.png, so the file is stored once: eight pictures use only
    // two media files.
    QCOMPARE(d.value("media").toArray(), (QJsonArray{"xl/media/image1.png", "xl/media/image2.jpeg"}));
    const QJsonArray images = d.value("images").toArray();
    QCOMPARE(images.size(), 8);
    QCOMPARE(d.value("openpyxl_images").toInt(), 8);
    // Index 5 is the copy, which shares image1.png; index 7 is the second JPEG, which shares
    // image2.jpeg.
    QCOMPARE(images.at(5).toObject().value("media").toString(), QStringLiteral("xl/media/image1.png"));
    QCOMPARE(images.at(7).toObject().value("media").toString(), QStringLiteral("xl/media/image2.jpeg"));
    // Each picture's alt text is its file's name, as when the writer read the file itself.
    QCOMPARE(images.at(5).toObject().value("descr").toString(), QStringLiteral("copy of red.png"));
    QCOMPARE(images.at(7).toObject().value("descr").toString(), QFileInfo(jpg_).fileName());
    // Natural size: the pixels at the file's resolution (Qt stores 96 dpi as 3780 dots a metre).
    auto emu = [](int pixels, double dpi) { return qint64(0.5 + pixels * 96 / dpi * 9525); };
    // Each picture's natural size is its pixel count at its own resolution. Example: the JPEG's 64
    // pixels at 300 dpi are 64 × 96 / 300 = 20.48 screen pixels, or 195072 EMU. The PNG's default
    // 3780 dots a metre is 96.012 dpi, which leaves it just under 120 × 9525.
    QCOMPARE(images.at(0).toObject().value("ext").toObject().value("cx").toInteger(),
             emu(120, 3780 * 0.0254));
    QCOMPARE(images.at(0).toObject().value("ext").toObject().value("cy").toInteger(), emu(80, 3780 * 0.0254));
    QCOMPARE(images.at(6).toObject().value("ext").toObject().value("cx").toInteger(), emu(64, 300));
    // Only an outlined picture gets a line element in the drawing.
    QCOMPARE(images.at(0).toObject().value("line").isObject(), outlined);
}

void tst_sheet::finishingStepOnlyWhenNeeded() {
    // Default rows, locked aspect, no outline: libxlsxwriter's drawing stands as written.
    Sheet plain;
    // The JPEG is square and locked, so the width follows the 38-point height: 482600 EMU on each
    // side.
    plain.insertPicture(5, 3, jpg_).setHeight(38);  // locked: the width follows
    const QString plainPath = dir_.filePath(QStringLiteral("plain.xlsx"));
    QString error;
    QVERIFY2(writeWorkbook(plain, plainPath, {kCreated}, &error), qPrintable(error));
    QJsonObject d;
    QVERIFY2(dumpWorkbook(plainPath, &d, &error), qPrintable(error));
    QJsonObject image = d.value("images").toArray().at(0).toObject();
    QVERIFY(image.value("lock_aspect").toBool());
    QVERIFY(image.value("line").isNull());
    QCOMPARE(image.value("ext").toObject().value("cx").toInteger(), 482600);
    QCOMPARE(image.value("ext").toObject().value("cy").toInteger(), 482600);
    // The picture is anchored at row 5, with four default rows of 20 pixels above it (Calibri 11,
    // 15 points).
    QCOMPARE(image.value("off").toObject().value("y").toInteger(), 4 * 20 * 9525);  // Calibri 11 rows

    // A different line colour and dash and a lower row: the step writes them all.
    Sheet lined;
    // Row 1 at 30 points is 40 pixels, so the offsets of everything below it change.
    lined.rows(1).setRowHeight(30);
    host::SheetPicture& p = lined.insertPicture(3, 2, png_);
    p.line().visible = true;
    p.line().weight = 2.25;
    p.line().foreColor = qRgb(0x12, 0x34, 0xAB);
    p.line().dashStyle = xl::LineDash;
    p.setWidth(60);
    const QString linedPath = dir_.filePath(QStringLiteral("lined.xlsx"));
    QVERIFY2(writeWorkbook(lined, linedPath, {kCreated}, &error), qPrintable(error));
    QVERIFY2(dumpWorkbook(linedPath, &d, &error), qPrintable(error));
    image = d.value("images").toArray().at(0).toObject();
    // 2.25 points × 12700 = 28575 EMU.
    QCOMPARE(image.value("line").toObject().value("w").toInteger(), 28575);
    QCOMPARE(image.value("line").toObject().value("color").toString(), QStringLiteral("1234AB"));
    QCOMPARE(image.value("line").toObject().value("dash").toString(), QStringLiteral("dash"));
    QVERIFY(image.value("lock_aspect").toBool());
    QCOMPARE(image.value("ext").toObject().value("cx").toInteger(), 60 * 12700);
    // The aspect ratio is still locked, so a 60-point width on the 120 × 80 picture gives a height
    // of 40 points.
    QCOMPARE(image.value("ext").toObject().value("cy").toInteger(), 40 * 12700);  // 120 x 80 kept
    // Row 1 is 40 pixels and row 2 is 20, so row 3 starts 60 pixels down.
    QCOMPARE(image.value("off").toObject().value("y").toInteger(), (40 + 20) * 9525);
    QCOMPARE(d.value("openpyxl_images").toInt(), 1);
    // No temporary package is left beside the file.
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".lined.xlsx*")}, QDir::Hidden | QDir::Files).size(),
             0);
}

void tst_sheet::longDrawingIsFinishedWhole() {
    // Enough pictures for the drawing part to stream through in several pieces.
    Sheet s;
    // With 150 items the drawing holds 150 anchors, all using one media file.
    buildForm(s, 150, png_);
    const QString path = dir_.filePath(QStringLiteral("long.xlsx"));
    QString error;
    QVERIFY2(writeWorkbook(s, path, {kCreated}, &error), qPrintable(error));
    QJsonObject d;
    QVERIFY2(dumpWorkbook(path, &d, &error, {QStringLiteral("--no-cells")}), qPrintable(error));
    const QJsonArray images = d.value("images").toArray();
    QCOMPARE(images.size(), 150);
    QCOMPARE(d.value("openpyxl_images").toInt(), 150);
    QCOMPARE(d.value("media").toArray().size(), 1);
    const qint64 first = images.at(0).toObject().value("off").toObject().value("y").toInteger();
    for (int i = 0; i < images.size(); ++i) {
        const QJsonObject image = images.at(i).toObject();
        QCOMPARE(image.value("anchor").toString(), QStringLiteral("M%1").arg(14 + 2 * i));
        QCOMPARE(image.value("line").toObject().value("w").toInteger(), 9525);
        QVERIFY(!image.value("lock_aspect").toBool());
        // Each item is two 29-pixel rows below the one before, so the offsets step by 58 pixels
        // with no drift across 150 pictures.
        QCOMPARE(image.value("off").toObject().value("y").toInteger(), first + qint64(i) * 2 * 29 * 9525);
        // It ends in the row below its own (29 pixels each), 50.67 - 29 pixels down.
        QCOMPARE(image.value("to").toObject().value("row").toInteger(), 13 + 2 * i + 1);
        // 38 points is 50.67 pixels. Past its own 29-pixel row, the picture reaches 21.67 pixels
        // into the next row, which is 21.67 × 9525 = 206375 EMU.
        QCOMPARE(image.value("to").toObject().value("rowOff").toInteger(), 206375);
    }
}

void tst_sheet::sameSheetGivesSameBytes() {
    Sheet s;
    // This sheet uses the JPEG, so the determinism check covers the second media type.
    buildForm(s, 3, jpg_);
    const QString a = dir_.filePath(QStringLiteral("a.xlsx")), b = dir_.filePath(QStringLiteral("b.xlsx"));
    QString error;
    QVERIFY2(writeWorkbook(s, a, {kCreated}, &error), qPrintable(error));
    QVERIFY2(writeWorkbook(s, b, {kCreated}, &error), qPrintable(error));
    const QByteArray first = readAll(a);
    QVERIFY(first.size() > 1000);
    // The same sheet and the same creation time give byte-identical files.
    QVERIFY(first == readAll(b));
    // saveXlsx is the throwing form. Sixty seconds later changes the stored time, and with it the
    // bytes.
    host::saveXlsx(s, b, {kCreated.addSecs(60)});
    QVERIFY(first != readAll(b));
}

void tst_sheet::errorsNameTheFile() {
    Sheet s;
    s.cells(1, 1).setValue(QStringLiteral("x"));
    const QString nowhere = dir_.filePath(QStringLiteral("no such folder/form.xlsx"));
    QString error;
    QVERIFY(!writeWorkbook(s, nowhere, {kCreated}, &error));
    // The message names the target in the platform's own separators.
    QVERIFY2(error.contains(QDir::toNativeSeparators(nowhere)), qPrintable(error));
    // The throwing form fails on the same missing folder.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError, host::saveXlsx(s, nowhere));

    // A picture is read once, when it is inserted: one that goes away before the write is written
    // as it was read.
    const QString gone = dir_.filePath(QStringLiteral("gone.png"));
    QVERIFY(QFile::copy(png_, gone));
    Sheet p;
    p.insertPicture(2, 2, gone).line().visible = true;
    // The picture's bytes were read at insert time, so removing the file does not affect the
    // write.
    QVERIFY(QFile::remove(gone));
    const QString path = dir_.filePath(QStringLiteral("gone.xlsx"));
    QVERIFY2(writeWorkbook(p, path, {kCreated}, &error), qPrintable(error));
    QJsonObject d;
    QVERIFY2(dumpWorkbook(path, &d, &error, {QStringLiteral("--no-cells")}), qPrintable(error));
    QCOMPARE(d.value("openpyxl_images").toInt(), 1);
}

// Texts holding Excel's escape pattern _xHHHH_ read back as they were written, by a reader that
// decodes the patterns the way Excel does: each is one plain text (a reader that joins runs before it
// decodes would decode a text cut into runs), in the cell's own font.
void tst_sheet::textsReadBackLiterally() {
    // The texts hold escape-like patterns, both well-formed and not, split or doubled, plus a
    // control character. A writer that left any of them unescaped would have it decoded on
    // reading.
    const QStringList texts{QStringLiteral("Lot_x0041_B"),
                            QStringLiteral("_x0041__x0042_"),
                            QStringLiteral("ref_x00e9_ / _X0041_"),
                            QStringLiteral("_x00zz_ and x0041_"),
                            QStringLiteral("_x0041"),
                            QStringLiteral("_x0041_x0042_"),
                            QStringLiteral("_x005F_x0041_"),
                            QStringLiteral("bell\a_x0007_ _")};
    Sheet s;
    s.cells().font().setName(QStringLiteral("Arial")).setSize(8);
    for (int i = 0; i < texts.size(); ++i)
        s.cells(i + 1, 1).setValue(texts[i]);
    const QString path = dir_.filePath(QStringLiteral("texts.xlsx"));
    QString error;
    QVERIFY2(writeWorkbook(s, path, {kCreated}, &error), qPrintable(error));
    QJsonObject wb;
    QVERIFY2(dumpWorkbook(path, &wb, &error), qPrintable(error));
    for (int i = 0; i < texts.size(); ++i) {
        const QJsonObject cell = wb["cells"].toObject()[QStringLiteral("A%1").arg(i + 1)].toObject();
        QCOMPARE(cell["value"].toString(), texts[i]);
        // No runs means the cell was stored as one plain text, not as rich text made of pieces.
        QVERIFY2(cell["runs"].toArray().isEmpty(), qPrintable(texts[i]));
        QCOMPARE(cell["font"].toObject()["name"].toString(), QStringLiteral("Arial"));
        QCOMPARE(cell["font"].toObject()["size"].toDouble(), 8.0);
    }
}

// The page set-up goes into the file; a sheet without one prints as Excel's default.
void tst_sheet::pageSetupReadsBack() {
    Sheet plain;
    plain.cells(1, 1).setValue(QStringLiteral("x"));
    Sheet s;
    s.cells(1, 1).setValue(QStringLiteral("x"));
    host::SheetPageSetup& p = s.pageSetup();
    p.orientation = xl::Landscape;
    p.paperSize = xl::PaperA4;
    p.fitToPages = true;
    p.fitToPagesWide = 1;
    p.fitToPagesTall = 0;
    p.setPrintTitleRows(QStringLiteral("$13:$13"));
    p.centerFooter = QStringLiteral("Page &P of &N");
    // The "$13:$13" print-title text is parsed into a first and a last row.
    QCOMPARE(p.titleFirstRow, 13);
    QCOMPARE(p.titleLastRow, 13);
    // "A1" is a cell, not a row range, so it is refused.
    QVERIFY_THROWS_EXCEPTION(host::RuntimeError,
                             host::SheetPageSetup().setPrintTitleRows(QStringLiteral("A1")));

    QString error;
    QJsonObject wb;
    const QString plainPath = dir_.filePath(QStringLiteral("plain-page.xlsx"));
    QVERIFY2(writeWorkbook(plain, plainPath, {kCreated}, &error), qPrintable(error));
    QVERIFY2(dumpWorkbook(plainPath, &wb, &error), qPrintable(error));
    QJsonObject page = wb["page_setup"].toObject();
    // A sheet without a page setup writes none: no fit, no title rows, no paper size, and not
    // landscape.
    QCOMPARE(page["fit_to_page"].toBool(), false);
    QVERIFY(page["print_title_rows"].isNull());
    QVERIFY(page["orientation"].toString() != QLatin1String("landscape"));
    QVERIFY(page["paper_size"].isNull());

    const QString path = dir_.filePath(QStringLiteral("page.xlsx"));
    QVERIFY2(writeWorkbook(s, path, {kCreated}, &error), qPrintable(error));
    QVERIFY2(dumpWorkbook(path, &wb, &error), qPrintable(error));
    page = wb["page_setup"].toObject();
    QCOMPARE(page["orientation"].toString(), QStringLiteral("landscape"));
    // 9 is the file format's paper code for A4.
    QCOMPARE(page["paper_size"].toInt(), 9);
    QCOMPARE(page["fit_to_page"].toBool(), true);
    QCOMPARE(page["fit_width"].toInt(), 1);
    QCOMPARE(page["fit_height"].toInt(), 0);
    QCOMPARE(page["print_title_rows"].toString(), QStringLiteral("$13:$13"));
    QCOMPARE(page["footer_center"].toString(), QStringLiteral("Page &P of &N"));
}

void tst_sheet::modesOfWrittenFile_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("existing");  // the mode of the file replaced; -1 none
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("finished");  // with the picture finishing step, or written as it is
    for (bool finished : {false, true}) {
        const char* how = finished ? "finished" : "plain";
        // A new file gets 0666 less the umask: 022 gives 0644 and 077 gives 0600. A replaced file
        // keeps its old mode whatever the mask.
        QTest::addRow("new under umask 022, %s", how) << 0022 << -1 << 0644 << finished;
        QTest::addRow("new under umask 077, %s", how) << 0077 << -1 << 0600 << finished;
        QTest::addRow("replacing 0644 under umask 077, %s", how) << 0077 << 0644 << 0644 << finished;
        QTest::addRow("replacing 0640 under umask 022, %s", how) << 0022 << 0640 << 0640 << finished;
    }
}

// A new workbook gets the mode the umask gives; a replaced one keeps its own.
void tst_sheet::modesOfWrittenFile() {
#ifdef Q_OS_WIN
    QSKIP("file modes and the umask are POSIX's: Windows has the read-only attribute");
#else
    QFETCH(int, mask);
    QFETCH(int, existing);
    QFETCH(int, mode);
    QFETCH(bool, finished);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("form.xlsx"));
    if (existing >= 0) {
        // The old file's mode is set before the write, so the test can check that it survives.
        writeFile(path, "previous contents");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
    }
    Sheet s;
    s.cells(1, 1).setValue(QStringLiteral("x"));
    // The outlined picture sends the write through the finishing step, so both write paths are
    // checked.
    if (finished)
        s.insertPicture(2, 2, png_).line().visible = true;
    QString error;
    {
        // The mask applies only during the write and is restored when the block ends, before the
        // mode is read.
        const Umask scoped{mode_t(mask)};
        QVERIFY2(writeWorkbook(s, path, {kCreated}, &error), qPrintable(error));
    }
    // 07777 keeps the permission bits and drops the file-type bits.
    QCOMPARE(int(fileStat(path).st_mode & 07777), mode);
    // A workbook is a zip archive, so it starts with "PK".
    QVERIFY(readAll(path).startsWith("PK"));
    // Only the workbook is left: no temporary, and no copy of the old file.
    QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("form.xlsx")});
#endif
}

// Colleagues reach a shared folder's files through their group: a replaced file keeps it.
void tst_sheet::replacedFileKeepsItsGroup() {
#ifdef Q_OS_WIN
    QSKIP("files have no POSIX group on Windows");
#else
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("form.xlsx"));
    writeFile(path, "previous contents");
    // Another group the file may have: any group for root, else one of the user's other groups.
    gid_t other = 0;
    // Root may give a file any group, so it picks one that differs from its own effective group.
    if (::geteuid() == 0) {
        other = ::getegid() == 100 ? 101 : 100;
    } else {
        gid_t groups[64];
        // Reads up to 64 supplementary groups. If getgroups fails and returns -1, the loop runs
        // zero times and `other` stays 0.
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n && !other; ++i)
            if (groups[i] != ::getegid())
                other = groups[i];
    }
    // The test skips when no other group exists or chown is refused, because there would be no
    // group to check.
    if (!other || ::chown(QFile::encodeName(path).constData(), uid_t(-1), other) != 0)
        QSKIP("no second group to give the file");
    // Group read and write, so that a wrong group after the write would be noticed.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0660), 0);
    Sheet s;
    s.cells(1, 1).setValue(QStringLiteral("x"));
    QString error;
    QVERIFY2(writeWorkbook(s, path, {kCreated}, &error), qPrintable(error));
    const struct stat st = fileStat(path);
    QCOMPARE(st.st_gid, other);
    QCOMPARE(int(st.st_mode & 07777), 0660);
    QVERIFY(readAll(path).startsWith("PK"));
#endif
}

// A read-only file is refused, whoever runs the program, and stays as it was.
void tst_sheet::readOnlyTargetIsRefused() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("form.xlsx"));
    writeFile(path, "previous contents");
    // Root could still write to a 0444 file, so the refusal has to come from the mode, not from a
    // failed open.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    Sheet s;
    s.cells(1, 1).setValue(QStringLiteral("x"));
    QString error;
    QVERIFY(!writeWorkbook(s, path, {kCreated}, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)) && error.contains(QLatin1String("read-only")),
             qPrintable(error));
    // Neither the content nor the mode changes, and no temporary is left.
    QCOMPARE(readAll(path), QByteArray("previous contents"));
    QCOMPARE(int(fileStat(path).st_mode & 07777), 0444);
    QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("form.xlsx")});
}

// The workbook is open in another program (a spreadsheet program, a viewer) while it is saved
// again. Linux replaces it, and the reader goes on reading the old one; Windows refuses to replace
// a file another program holds open: the save fails naming the file, which stays as it was, and
// nothing is left beside it.
void tst_sheet::targetOpenInAnotherProgram() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("form.xlsx"));
    writeFile(path, "previous contents");
    QFile reader(path);
    // The reader holds the file open from before the write until after it.
    QVERIFY(reader.open(QIODevice::ReadOnly));
    Sheet s;
    s.cells(1, 1).setValue(QStringLiteral("x"));
    s.insertPicture(2, 2, png_).line().visible = true;
    QString error;
    const bool written = writeWorkbook(s, path, {kCreated}, &error);
    // On both platforms the reader sees the old content: on Linux the replaced file remains
    // readable through the open handle.
    QCOMPARE(reader.readAll(), QByteArray("previous contents"));
    reader.close();
#ifdef Q_OS_WIN
    QVERIFY(!written);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QCOMPARE(readAll(path), QByteArray("previous contents"));
#else
    QVERIFY2(written, qPrintable(error));
    QVERIFY(readAll(path).startsWith("PK"));
#endif
    QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("form.xlsx")});
}

// A temporary of the same name left by a killed run is removed by the next write; one that a
// running write holds, and files that only look alike, are not.
void tst_sheet::staleTemporariesAreRemoved() {
    QTemporaryDir folder;
    const QString dir = folder.path();
    // Each name is close to the temporary's pattern but differs from it: locked, a different
    // middle part, another workbook, no leading dot, or no .part.
    const QStringList kept{QStringLiteral(".form.xlsx.Live01.part"), QStringLiteral(".form.xlsx.notes.part"),
                           QStringLiteral(".other.xlsx.Ab12Cd.part"), QStringLiteral("form.xlsx.Ab12Cd"),
                           QStringLiteral("form.xlsx.backup")};
    for (const QString& name : kept)
        writeFile(QDir(dir).filePath(name), "kept");
    // A temporary of this workbook's name that nobody holds: the one file the write may remove.
    writeFile(QDir(dir).filePath(QStringLiteral(".form.xlsx.Ab12Cd.part")), "PK stale");
    QFile live(QDir(dir).filePath(kept[0]));
    QVERIFY(live.open(QIODevice::ReadWrite));
#ifndef Q_OS_WIN
    // An exclusive, non-blocking lock marks this temporary as held by a running write.
    QCOMPARE(::flock(live.handle(), LOCK_EX | LOCK_NB), 0);  // Windows: held open is held
#endif

    Sheet s;
    s.cells(1, 1).setValue(QStringLiteral("x"));
    s.insertPicture(2, 2, png_).line().visible = true;
    QString error;
    QVERIFY2(writeWorkbook(s, QDir(dir).filePath(QStringLiteral("form.xlsx")), {kCreated}, &error),
             qPrintable(error));
    QStringList expected = kept;
    expected << QStringLiteral("form.xlsx");
    expected.sort();
    // The expected list is every kept name plus the workbook, so the only entry that may be gone
    // is the unlocked stale temporary.
    QCOMPARE(entries(dir), expected);
}

void tst_sheet::diskFullIsSaidInWords_data() {
    // The room is a multiple of the noise workbook's size.
    QTest::addColumn<double>("room");  // the file system's size, in workbooks
    QTest::newRow("no room for the workbook") << 0.5;
    // The first row fits no workbook at all. The second fits one whole copy but not a second
    // beside it, so the failure comes later in the write.
    QTest::newRow("room for the workbook once, not twice") << 1.5;
}

// A full disk, on a small file system of its own: the message says so and names the file, the
// file already there stays as it was, nothing is left behind.
void tst_sheet::diskFullIsSaidInWords() {
#ifdef Q_OS_WIN
    QSKIP("mounting a small file system needs Linux");
#else
    QFETCH(double, room);
    Sheet s;
    // The noise picture barely compresses, so the workbook's size is known and large enough to
    // fill the small file system.
    noiseSheet(s, dir_.path());
    const QString measure = dir_.filePath(QStringLiteral("noise.xlsx"));
    QString error;
    QVERIFY2(writeWorkbook(s, measure, {kCreated}, &error), qPrintable(error));
    const qint64 size = QFileInfo(measure).size();
    // Over 60000 bytes, so the file system's size depends mainly on the workbook and not on page
    // rounding.
    QVERIFY(size > 60000);

    QTemporaryDir mountPoint;
    // Rounds the room down to whole 4096-byte pages and adds two pages. Example: a 70000-byte
    // workbook with room 1.5 gives 105000 / 4096 = 25, then 27 pages = 110592 bytes.
    const qint64 bytes = (qint64(size * room) / 4096 + 2) * 4096;  // the old file takes a page
    // Only root can mount, so any other user, or a failed mount, skips the test.
    if (::geteuid() != 0 || QProcess::execute(QStringLiteral("mount"),
                                              {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                               QStringLiteral("-o"), QStringLiteral("size=%1").arg(bytes),
                                               QStringLiteral("tmpfs"), mountPoint.path()}) != 0)
        QSKIP("a small file system cannot be mounted here");
    // Unmounts on every way out of the test, including an early return from a failed check.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{mountPoint.path()};

    const QString path = QDir(mountPoint.path()).filePath(QStringLiteral("form.xlsx"));
    // A small old file that must survive the failed write unchanged.
    writeFile(path, "previous contents");
    QVERIFY(!writeWorkbook(s, path, {kCreated}, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)) &&
                 error.contains(QLatin1String("No space left on device")),
             qPrintable(error));
    QCOMPARE(readAll(path), QByteArray("previous contents"));
    // The failed write leaves nothing beside the old file.
    QCOMPARE(entries(mountPoint.path()), QStringList{QStringLiteral("form.xlsx")});
#endif
}

QTEST_GUILESS_MAIN(tst_sheet)
#include "tst_sheet.moc"
