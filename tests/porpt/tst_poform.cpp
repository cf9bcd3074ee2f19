/*
 * Tests the export of a purchase order, read through the d_w_po_rpt3 report, into an xlsx
 * production order form. Each test builds a Fixture on the demo database, retrieves an order and
 * produces the workbook through poform::exportTo, run, build or exportRead. It then reads the file
 * back through an external Python dump as JSON and checks cells, merges, pictures and page setup.
 * Dialogs that run raises are seen through RecordingDialogs, which records messages, save requests
 * and questions and hands out queued replies. Fixed dates in Options keep the output repeatable,
 * so two writes can be compared byte for byte.
 */
#ifndef _WIN32
#include <unistd.h>
#endif
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include "demodb.h"
#include "host/core/datastore.h"
#include "host/core/sheet.h"
#include "host/core/sheetwriter.h"
#include "host/core/transaction.h"
#include "host/core/usersettings.h"
#include "porpt/poform.h"
#include "recordingdialogs.h"
#include "reports/names.h"
#include "testdb.h"

using testsupport::RecordingDialogs;
using testsupport::TestDb;
namespace demo = kavel::db::demo;

namespace {

// Whether a folder without write permission keeps this process out: not for root, and not on
// Windows, whose read-only attribute of a folder does not stop files being written in it.
bool readOnlyFoldersHold() {
#ifdef Q_OS_WIN
    // Returning false drops the read-only-folder case from failuresLeaveExistingFile and its final
    // check of the old file.
    return false;
#else
    // An effective user id of 0 is root, which ignores a folder's missing write bit, so the case
    // holds only for other users.
    return geteuid() != 0;
#endif
}
// The form prints this date as "Date:    29/02/2008"; a day of 29 cannot pass for a month, so a
// swapped day and month would show in the comparison.
const QDate kToday(2008, 2, 29);
// Passed both as Options::created and to writeXlsx, so every write of the same form carries the
// same creation time; streamedFormIsTheWholeSheet depends on that for its byte comparison.
const QDateTime kCreated(QDate(2008, 1, 1), QTime(0, 0), Qt::UTC);

// The workbook as an independent reader (openpyxl) sees it.
QJsonObject readBack(const QString& path) {
    // Runs the dump script with the system python3 at its fixed path; the script's JSON on
    // standard output is the whole result.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {testsupport::sourcePath(QStringLiteral("tests/support/xlsx_dump.py")), path});
    // A timeout after 60 s or a nonzero exit gives an empty object with a warning, which the tests
    // catch by checking the result is not empty.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("xlsx_dump failed: %s", p.readAllStandardError().constData());
        return {};
    }
    // Output that is not a JSON object also ends up as an empty object.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A missing sheet cell gives an empty object, so later lookups on it give undefined values and the
// comparisons fail rather than crash.
QJsonObject cell(const QJsonObject& wb, const QString& address) {
    return wb.value(QStringLiteral("cells")).toObject().value(address).toObject();
}
QJsonValue value(const QJsonObject& wb, const QString& address) {
    return cell(wb, address).value(QStringLiteral("value"));
}

// Gives each merged range as text in the dump's form, such as "A1:M1", so tests can check
// membership and count.
QStringList merges(const QJsonObject& wb) {
    QStringList out;
    for (const QJsonValue& m : wb.value(QStringLiteral("merges")).toArray())
        out << m.toString();
    return out;
}

// Holds what one test needs: the database owned through unique_ptr, the transaction, the report's
// DataStore on it, and the temporary folder for output. connect must succeed before rows, dir,
// extraOrder or options are used.
struct Fixture {
    std::unique_ptr<TestDb> db;
    host::Transaction trans;
    host::DataStore rows;
    QString dir;

    // The demo database (with an extra order of `extraItems` items) connected, and the form's report
    // on it, not read yet.
    bool connect(const QString& backend, int extraItems = 0) {
        // extraItems above zero adds one more order of that many items, whose key extraOrder
        // returns.
        db = TestDb::create(backend, extraItems);
        db->install();
        if (!db->connect(trans))
            return false;
        // Binds rows to the production order report and to this fixture's transaction; nothing is
        // retrieved yet.
        rows.setDataObject(reports::d_w_po_rpt3);
        rows.setTransObject(&trans);
        // All output files go under this database's temporary folder, through out().
        dir = db->tempPath();
        return true;
    }
    // The retrieve key is year/series, order type and order number, in that order. Any count of
    // zero or more counts as success, so an order with no rows still opens, as
    // runMessagesAndDialog needs.
    bool open(const QString& backend, const char* type, const char* no, const char* yrsr = demo::kYrSr) {
        return connect(backend) && rows.retrieve({QString::fromLatin1(yrsr), QString::fromLatin1(type),
                                                  QString::fromLatin1(no)}) >= 0;
    }
    // The key of the order that connect added with extraItems items, for retrieve or exportRead.
    QVariantList extraOrder() const { return {db->extraYrsr, db->extraPotype, db->extraPono}; }
    // Fixes the form's date and the workbook's creation time, and points the fallback picture at
    // NA.jpg in the demo's sketch folder. Tests that start from a bare poform::Options instead
    // leave these at their defaults.
    poform::Options options() const {
        poform::Options o;
        o.today = kToday;
        o.created = kCreated;
        o.fallbackPicture = QDir(db->sketchesDir()).filePath(QStringLiteral("NA.jpg"));
        return o;
    }
    // Joins a file name onto the fixture's temporary folder.
    QString out(const QString& name) const { return QDir(dir).filePath(name); }
};
}  // namespace

// Every slot runs once for each backend row that initTestCase_data adds; slots marked
// KAVEL_SQLITE_ONLY are limited to the sqlite row.
class tst_poform : public QObject {
    Q_OBJECT
private slots:
    // Adds the global "backend" column that oneItemForm reads with QFETCH_GLOBAL.
    void initTestCase_data() { TestDb::addBackendTable(); }
    void oneItemForm();
    void twoItemForm();
    void itemEdgeCases();
    void unreadablePictures();
    void picturesThatFallBack_data();
    void picturesThatFallBack();
    void textsKeptLiterally();
    void peerWritesTheSameForm_data();
    void peerWritesTheSameForm();
    void saveDialogFolderNameAndOverwrite();
    void formNames_data();
    void formNames();
    void runMessagesAndDialog();
    void failuresLeaveExistingFile();
    void cancelWritesNothing_data();
    void cancelWritesNothing();
    void longFormFinishesAside();
    void mergeCountBeyondSixteenBits();
    void streamedFormIsTheWholeSheet();
    void wideTotals();
    void workbookNames_data();
    void workbookNames();
};

// The whole sheet of a one-item order, cell for cell where it matters.
void tst_poform::oneItemForm() {
    // The only test that takes the backend from the global data, so this form is checked against
    // every backend in the table.
    QFETCH_GLOBAL(QString, backend);
    Fixture f;
    QVERIFY(f.open(backend, demo::kOrder1Type, demo::kOrder1No));
    QCOMPARE(f.rows.rowCount(), 1L);
    const QString path = f.out(QStringLiteral("one.xlsx"));
    const poform::Result r = poform::exportTo(f.rows, QString(), path, f.options());
    QCOMPARE(r.status, poform::Result::Written);
    // One item fills rows 14 and 15, so the totals land on row 16, which is 14 + 2 × 1.
    QCOMPARE(r.totalsRow, 16);
    const QJsonObject wb = readBack(path);
    QVERIFY(!wb.isEmpty());

    // Sheet defaults: Arial 8 with its row height.
    QCOMPARE(wb["default_font"].toObject()["name"].toString(), QStringLiteral("Arial"));
    QCOMPARE(wb["default_font"].toObject()["size"].toDouble(), 8.0);
    QCOMPARE(wb["default_row_height"].toDouble(), 11.25);

    // Header block.
    QCOMPARE(value(wb, "A1").toString(), f.rows.getItemString(1, 31));
    QCOMPARE(cell(wb, "A1")["font"].toObject()["size"].toDouble(), 20.0);
    QCOMPARE(value(wb, "A3").toString(), QStringLiteral("Customer's P.O.#"));
    QCOMPARE(value(wb, "L3").toString(), QStringLiteral("SO.    ") + f.rows.getItemString(1, 29));
    QCOMPARE(value(wb, "A5").toString(), QStringLiteral("P.O.# ") + QString::fromLatin1(demo::kOrder1CustPo));
    QCOMPARE(value(wb, "H4").toString(), QStringLiteral("Email:") + f.rows.getItemString(1, 34));
    QCOMPARE(value(wb, "H5").toString(), QStringLiteral("Tel:") + f.rows.getItemString(1, 36));
    QCOMPARE(value(wb, "H6").toString(), QStringLiteral("Fax:") + f.rows.getItemString(1, 35));
    QCOMPARE(value(wb, "H8").toString(), QStringLiteral("PRODUCTION ORDER FORM"));
    QCOMPARE(cell(wb, "H8")["font"].toObject()["size"].toDouble(), 14.0);
    QCOMPARE(cell(wb, "H8")["alignment"].toObject()["horizontal"].toString(), QStringLiteral("center"));
    QCOMPARE(value(wb, "A9").toString(), QStringLiteral("To:        ZVQ China"));
    QCOMPARE(value(wb, "A10").toString(), QStringLiteral("Attn:    "));
    // The date is kToday in dd/MM/yyyy, not the order date, which L11 shows from column 26.
    QCOMPARE(value(wb, "L10").toString(), QStringLiteral("Date:    29/02/2008"));
    QCOMPARE(value(wb, "A11").toString(), QStringLiteral("From:    ") + f.rows.getItemString(1, 24));
    QCOMPARE(value(wb, "H10").toString(), QStringLiteral("Customer Code:") + f.rows.getItemString(1, 25));
    QCOMPARE(value(wb, "L11").toString(),
             QStringLiteral("Order Date:    ") +
                 f.rows.getItemDateTime(1, 26).date().toString(QStringLiteral("dd/MM/yyyy")));
    // Only the label is checked; the value after it is not compared.
    QVERIFY(value(wb, "L12").toString().startsWith(QStringLiteral("Delivery Date:    ")));
    // A box: merged, four edges, bold 11.
    const QJsonObject a3 = cell(wb, "A3");
    QCOMPARE(a3["font"].toObject()["bold"].toBool(), true);
    QCOMPARE(a3["font"].toObject()["size"].toDouble(), 11.0);
    QCOMPARE(a3["border"].toObject()["left"].toString(), QStringLiteral("thin"));
    QCOMPARE(a3["border"].toObject()["top"].toString(), QStringLiteral("thin"));
    QCOMPARE(cell(wb, "C4")["border"].toObject()["right"].toString(), QStringLiteral("thin"));
    QCOMPARE(cell(wb, "C4")["border"].toObject()["bottom"].toString(), QStringLiteral("thin"));

    // Merges of header, item block and totals.
    const QStringList m = merges(wb);
    // Eleven header merges (A1:M1 through H10:J10), two per item (J and L over the block's two
    // rows) and two on the totals row: 11 + 2 + 2 = 15, the same formula
    // mergeCountBeyondSixteenBits uses.
    for (const char* range : {"A1:M1", "H2:J2", "H3:J3", "A3:C4", "L3:L4", "H4:J4", "H5:J5", "A5:C6", "H6:J6",
                              "H8:J8", "H10:J10", "J14:J15", "L14:L15", "D16:E16", "K16:L16"})
        QVERIFY2(m.contains(QString::fromLatin1(range)), range);
    QCOMPARE(m.size(), 15);

    // Widths of A to M: the pixels Excel draws for the widths the form sets (in characters of the
    // standard font), whatever the workbook's default font; then the heading and item rows.
    const double widths[13] = {3.5,   11.0, 6.00,  7.50, 5.40,  5.00, 5.17,
                               10.00, 7.83, 34.33, 9.00, 25.17, 9.33};
    // Each expected width goes through host::Sheet::columnPixels, so the check is on the drawn
    // pixels and not on the stored width.
    for (int c = 0; c < 13; ++c) {
        const QString letter = QString(QChar('A' + c));
        QCOMPARE(wb["columns"].toObject()[letter].toObject()["pixels"].toInt(),
                 host::Sheet::columnPixels(widths[c]));
    }
    // Row 13 holds the wrapped headings and is taller; each item row is 22 points.
    QCOMPARE(wb["rows"].toObject()["13"].toObject()["height"].toDouble(), 45.75);
    QCOMPARE(wb["rows"].toObject()["14"].toObject()["height"].toDouble(), 22.0);
    QCOMPARE(wb["rows"].toObject()["15"].toObject()["height"].toDouble(), 22.0);
    QCOMPARE(value(wb, "A13").toString(), QStringLiteral("Sr. No."));
    QCOMPARE(value(wb, "J13").toString(), QStringLiteral("Stone Details (Stone weights,Qualities etc)"));
    QCOMPARE(value(wb, "L13").toString(), QStringLiteral("Picture / Design Remarks"));
    const QJsonObject j13 = cell(wb, "J13");
    QCOMPARE(j13["font"].toObject()["size"].toDouble(), 10.0);
    QCOMPARE(j13["font"].toObject()["bold"].toBool(), true);
    QCOMPARE(j13["alignment"].toObject()["wrap"].toBool(), true);
    QCOMPARE(j13["alignment"].toObject()["vertical"].toString(), QStringLiteral("center"));
    QCOMPARE(j13["border"].toObject()["left"].toString(), QStringLiteral("thin"));
    QCOMPARE(j13["border"].toObject()["right"].toString(), QStringLiteral("thin"));

    // The item block on rows 14 and 15.
    QCOMPARE(value(wb, "A14").toDouble(), 1.0);
    QCOMPARE(cell(wb, "A14")["type"].toString(), QStringLiteral("n"));
    QCOMPARE(cell(wb, "A14")["font"].toObject()["bold"].toBool(), true);
    // The second row of a block is printed in red in columns B and K.
    QCOMPARE(cell(wb, "B15")["font"].toObject()["color"].toString(), QStringLiteral("FF0000"));
    QCOMPARE(cell(wb, "K15")["font"].toObject()["color"].toString(), QStringLiteral("FF0000"));
    QCOMPARE(cell(wb, "C14")["alignment"].toObject()["vertical"].toString(), QStringLiteral("top"));
    QCOMPARE(cell(wb, "C14")["alignment"].toObject()["wrap"].toBool(), true);
    QCOMPARE(cell(wb, "F14")["type"].toString(), QStringLiteral("n"));
    // Borders around the block and between its columns, none between its two rows.
    QCOMPARE(cell(wb, "A14")["border"].toObject()["top"].toString(), QStringLiteral("thin"));
    QCOMPARE(cell(wb, "A15")["border"].toObject()["bottom"].toString(), QStringLiteral("thin"));
    // The block has no border between its two rows, only around it and between its columns.
    QVERIFY(cell(wb, "C14")["border"].toObject()["bottom"].isNull());
    QCOMPARE(cell(wb, "C14")["border"].toObject()["right"].toString(), QStringLiteral("thin"));
    QCOMPARE(cell(wb, "M15")["border"].toObject()["right"].toString(), QStringLiteral("thin"));

    // Totals and footer.
    QCOMPARE(value(wb, "D16").toString(), QStringLiteral("Total Qty:"));
    // The piece total is compared with the Result, which the form and the caller take from the
    // same count.
    QCOMPARE(value(wb, "F16").toDouble(), double(r.totalPieces));
    QCOMPARE(value(wb, "J16").toString(), QStringLiteral("Total Amount:US$"));
    // The amount is quantity (column 10) times price (column 20); with one item that is the whole
    // total.
    QCOMPARE(value(wb, "K16").toDouble(), f.rows.getItemNumber(1, 10) * f.rows.getItemNumber(1, 20));
    // Thousands separator and two decimals, left aligned in the merged K16:L16.
    QCOMPARE(cell(wb, "K16")["number_format"].toString(), QStringLiteral("#,##0.00_ "));
    QCOMPARE(cell(wb, "K16")["alignment"].toObject()["horizontal"].toString(), QStringLiteral("left"));
    QCOMPARE(value(wb, "D17").toString(), QStringLiteral("STAMP:") + QString::fromLatin1(demo::kOrder1Stamp));
    QCOMPARE(value(wb, "D18").toString(), QStringLiteral("Spc.Inst.:"));
    QCOMPARE(value(wb, "A19").toString(), QStringLiteral("Sign.:"));
    QCOMPARE(value(wb, "D19").toString(), QStringLiteral("Sales Person"));
    QCOMPARE(value(wb, "J19").toString(), QStringLiteral("Confirmed:Production Manager"));
    QCOMPARE(cell(wb, "A19")["font"].toObject()["size"].toDouble(), 12.0);
    QCOMPARE(cell(wb, "J19")["font"].toObject()["bold"].toBool(), true);
    // Rows whose font the form enlarges get the height that fits it.
    QCOMPARE(wb["rows"].toObject()["1"].toObject()["height"].toDouble(), 25.5);
    QCOMPARE(wb["rows"].toObject()["8"].toObject()["height"].toDouble(), 18.0);

    // One picture at M14, 38 x 38 points, aspect free, with its thin frame line.
    const QJsonArray images = wb["images"].toArray();
    QCOMPARE(images.size(), 1);
    const QJsonObject pic = images[0].toObject();
    QCOMPARE(pic["anchor"].toString(), QStringLiteral("M14"));
    // 482600 EMU is 38 points at 12700 EMU per point, the same for width and height.
    QCOMPARE(pic["ext"].toObject()["cx"].toInt(), 482600);
    QCOMPARE(pic["ext"].toObject()["cy"].toInt(), 482600);
    QCOMPARE(pic["lock_aspect"].toBool(), false);
    // 9525 EMU is 0.75 point, a thin line.
    QCOMPARE(pic["line"].toObject()["w"].toInt(), 9525);
    QCOMPARE(pic["line"].toObject()["dash"].toString(), QStringLiteral("solid"));

    // Every text shows in its cell's font: no run of a text in a font of its own.
    const QJsonObject cells = wb["cells"].toObject();
    // Rich-text runs are allowed only without a font or with exactly the cell's font, so no part
    // of a text shows differently from its cell.
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        for (const QJsonValue run : c["runs"].toArray()) {
            const QJsonValue font = run.toObject()["font"];
            QVERIFY2(font.isNull() || font == c["font"], qPrintable(it.key()));
        }
    }
    QCOMPARE(cell(wb, "C14")["font"].toObject()["name"].toString(), QStringLiteral("Arial"));
    QCOMPARE(cell(wb, "C14")["font"].toObject()["size"].toDouble(), 8.0);

    // Printed as one form: on A4 (Excel's paper 9), landscape, one page wide, the headings on every
    // page, page n of m.
    const QJsonObject page = wb["page_setup"].toObject();
    // fit_height 0 leaves the page count free while the width fits one page. "$13:$13" repeats the
    // heading row, and &P and &N are Excel's page number and page count.
    QCOMPARE(page["paper_size"].toInt(), 9);
    QCOMPARE(page["orientation"].toString(), QStringLiteral("landscape"));
    QCOMPARE(page["fit_to_page"].toBool(), true);
    QCOMPARE(page["fit_width"].toInt(), 1);
    QCOMPARE(page["fit_height"].toInt(), 0);
    QCOMPARE(page["print_title_rows"].toString(), QStringLiteral("$13:$13"));
    QCOMPARE(page["footer_center"].toString(), QStringLiteral("Page &P of &N"));
}

// Item 2's block is rows 16 and 17; both pictures are placed, in order.
void tst_poform::twoItemForm() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder2Type, demo::kOrder2No));
    QCOMPARE(f.rows.rowCount(), 2L);
    const QString path = f.out(QStringLiteral("two.xlsx"));
    // The second argument is the attention name, which shows after "Attn:" in A10.
    QCOMPARE(poform::exportTo(f.rows, QStringLiteral("Mr Lee"), path, f.options()).status,
             poform::Result::Written);
    const QJsonObject wb = readBack(path);
    QCOMPARE(value(wb, "A10").toString(), QStringLiteral("Attn:    Mr Lee"));
    // Item i starts on row 12 + 2i, so item 2 starts on row 16 and the totals move to row 18 (14 +
    // 2 × 2).
    QCOMPARE(value(wb, "A16").toDouble(), 2.0);
    QVERIFY(merges(wb).contains(QStringLiteral("J16:J17")));
    QVERIFY(merges(wb).contains(QStringLiteral("K18:L18")));
    const QJsonArray images = wb["images"].toArray();
    QCOMPARE(images.size(), 2);
    QCOMPARE(images[0].toObject()["anchor"].toString(), QStringLiteral("M14"));
    QCOMPARE(images[1].toObject()["anchor"].toString(), QStringLiteral("M16"));
    QCOMPARE(images[1].toObject()["ext"].toObject()["cx"].toInt(), 482600);
    QCOMPARE(value(wb, "D18").toString(), QStringLiteral("Total Qty:"));
    // The last block's bottom border is on its second row, M17.
    QCOMPARE(cell(wb, "M17")["border"].toObject()["bottom"].toString(), QStringLiteral("thin"));
}

// Metals, stones, prices, the piece total, nulls in 28 and 30, trimmed order number, a missing picture.
void tst_poform::itemEdgeCases() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder3Type, demo::kOrder3No));
    QCOMPARE(f.rows.rowCount(), 3L);
    const QString path = f.out(QStringLiteral("three.xlsx"));
    const poform::Result r = poform::exportTo(f.rows, QString(), path, f.options());
    QCOMPARE(r.status, poform::Result::Written);
    // No item goes without a picture, because NA.jpg stands in for the missing one.
    QVERIFY(r.itemsWithoutPicture.isEmpty());
    const QJsonObject wb = readBack(path);
    // Metal, stones and prices come from the order's items; J14 shows the stone text as the form
    // joins it for item 1.
    QCOMPARE(value(wb, "H14").toString(), QStringLiteral("18K/Y"));
    QCOMPARE(value(wb, "J14").toString(), QStringLiteral(", VS"));
    QCOMPARE(value(wb, "K14").toString(), QStringLiteral("FOB 200"));
    QCOMPARE(value(wb, "K15").toString(), QStringLiteral("LANDED 213"));
    QCOMPARE(value(wb, "K16").toString(), QStringLiteral("FOB 100"));
    QCOMPARE(value(wb, "K17").toString(), QStringLiteral("LANDED 107"));
    // Item 2's quantity is fractional, and the cell shows it unchanged.
    QCOMPARE(value(wb, "F16").toDouble(), 2.7);
    // 10, then 10 + 2.7 cut to 12, then 12 + 1.
    QCOMPARE(r.totalPieces, qint64(13));
    QCOMPARE(value(wb, "F20").toDouble(), 13.0);
    // The amount uses the quantities as stored: 2000 + 270 + 150 = 2420, with no cutting as in the
    // piece total.
    QCOMPARE(value(wb, "K20").toDouble(), 10 * 200 + 2.7 * 100 + 1 * 150.0);
    // Columns 1 and 2 trimmed in L9; nothing else trimmed.
    QCOMPARE(value(wb, "L9").toString(), QStringLiteral("ORDER NO.:KV07 / 0701"));
    // Nulls in 30 and 28: the labels alone.
    QCOMPARE(value(wb, "A5").toString(), QStringLiteral("P.O.# "));
    QCOMPARE(value(wb, "D21").toString(), QStringLiteral("STAMP:"));
    // Item 2's picture is missing: the fallback takes its place, formatted like any other.
    const QJsonArray images = wb["images"].toArray();
    // Three pictures for three items, the fallback among them, in item order.
    QCOMPARE(images.size(), 3);
    QCOMPARE(images[1].toObject()["anchor"].toString(), QStringLiteral("M16"));
    QCOMPARE(images[1].toObject()["ext"].toObject()["cy"].toInt(), 482600);
    QVERIFY(images[1].toObject()["line"].isObject());
    // Confirms the fallback file itself decodes, so the image at M16 really comes from it.
    QImage fallback(QDir(f.db->sketchesDir()).filePath(QStringLiteral("NA.jpg")));
    QVERIFY(!fallback.isNull());
}

// A picture file that is not a picture counts as missing; without a usable fallback the item gets
// none, the run goes on, and a second message names the items.
void tst_poform::unreadablePictures() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder2Type, demo::kOrder2No));
    {
        // Column 23 holds item 1's picture path; the file is overwritten with text. The block
        // closes it before the export reads it.
        QFile bad(f.rows.getItemString(1, 23));
        QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write("this is not a picture");
    }
    const QString path = f.out(QStringLiteral("bad.xlsx"));
    poform::Options o = f.options();
    // With NA.jpg usable, both items still get a picture.
    poform::Result r = poform::exportTo(f.rows, QString(), path, o);
    QCOMPARE(r.status, poform::Result::Written);
    QCOMPARE(readBack(path)["images"].toArray().size(), 2);  // the fallback stood in

    // A fallback path that does not exist leaves item 1 with no picture at all.
    o.fallbackPicture = f.out(QStringLiteral("no-such-NA.jpg"));
    RecordingDialogs rec;
    // run, unlike exportTo, reports through dialogs; rec sees them while it is alive.
    r = poform::run(f.rows, QString(), f.out(QStringLiteral("bad2.xlsx")), o);
    QCOMPARE(r.status, poform::Result::Written);
    QCOMPARE(r.itemsWithoutPicture.size(), 1);
    // The success message comes first and the list of items without a picture second.
    QCOMPARE(rec.messages.size(), 2);
    QCOMPARE(rec.messages[0].text, QStringLiteral("Po report already transfered to Excel file"));
    QVERIFY(rec.messages[1].text.contains(QStringLiteral("item 1")));
    const QJsonObject wb = readBack(f.out(QStringLiteral("bad2.xlsx")));
    QCOMPARE(wb["images"].toArray().size(), 1);
    // Only item 2's picture is left, still at its own block's row.
    QCOMPARE(wb["images"].toArray()[0].toObject()["anchor"].toString(), QStringLiteral("M16"));
}

void tst_poform::picturesThatFallBack_data() {
    QTest::addColumn<QByteArray>("content");  // null: no file at all
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    QByteArray jpg, png;
    {
        QBuffer b(&jpg);
        QVERIFY(b.open(QIODevice::WriteOnly) && image.save(&b, "JPEG"));
        QBuffer p(&png);
        QVERIFY(p.open(QIODevice::WriteOnly) && image.save(&p, "PNG"));
    }
    // FF DA is the JPEG start-of-scan marker; everything before it is header only.
    const qsizetype scan = jpg.indexOf("\xFF\xDA");
    // A PNG chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so the
    // length field sits 4 bytes before "IDAT".
    const qsizetype idat = png.indexOf("IDAT") - 4;
    QVERIFY(scan > 0 && idat > 0);
    // The data length read from that field tells how much of the chunk to skip.
    const quint32 idatLength = qFromBigEndian<quint32>(png.constData() + idat);
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("jpeg cut after its header") << jpg.left(scan);
    // Cuts halfway between the scan marker and the end of the file, so decoding stops inside the
    // image data.
    QTest::newRow("jpeg cut in its image data") << jpg.left(scan + (jpg.size() - scan) / 2);
    // Drops the chunk whole: 12 bytes of length, type and CRC plus its data, leaving a PNG with no
    // pixel data.
    QTest::newRow("png without image data") << png.left(idat) + png.mid(idat + 12 + idatLength);
    // Starts with the bitmap signature bytes but is plain text, so a check on the first bytes
    // alone would take it for a picture.
    QTest::newRow("text starting with BM")
        << QByteArray("BMW order list: ring sizes 6.5 and 7, see remarks\n");
    // Empty but not null, so a file of zero bytes is written, unlike the missing-file row.
    QTest::newRow("zero bytes") << QByteArray("");
}

// An item's own picture that is missing or does not decode gives way to NA.jpg; after the success
// message one message lists the item, with the reason in its details.
void tst_poform::picturesThatFallBack() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QByteArray, content);
    Fixture f;
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder2Type, demo::kOrder2No));
    const QString picture = f.out(QStringLiteral("design.jpg"));
    // A null content leaves no file at all at the picture path.
    if (!content.isNull()) {
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Item 1's picture path (column 23) is pointed at the file this row prepared.
    f.rows.setItem(1, 23, picture);
    // Items are named by position and their column 7 value, as in "item 1 (...)".
    const QString item = QStringLiteral("item 1 (%1)").arg(f.rows.getItemString(1, 7));

    RecordingDialogs rec;
    const QString path = f.out(QStringLiteral("form.xlsx"));
    const poform::Result r = poform::run(f.rows, QString(), path, f.options());
    QCOMPARE(r.status, poform::Result::Written);
    // The item with a fallback is listed in itemsWithFallback and not in itemsWithoutPicture,
    // since it still gets a picture.
    QCOMPARE(r.itemsWithFallback, QStringList{item});
    QVERIFY(r.itemsWithoutPicture.isEmpty());
    QCOMPARE(rec.messages.size(), 2);
    QCOMPARE(rec.messages[0].text, QStringLiteral("Po report already transfered to Excel file"));
    QCOMPARE(rec.messages[1].title, QStringLiteral("Report status"));
    QCOMPARE(
        rec.messages[1].text,
        QStringLiteral("The picture of these items is missing or cannot be read; NA.jpg stands in: ") + item);
    // The details give the item, then the path, then the reason, which is only checked for being
    // there.
    QVERIFY2(rec.messages[1].details.startsWith(item + QStringLiteral(": ") + picture),
             qPrintable(rec.messages[1].details));

    // Both items have a picture, the first the fallback.
    const QJsonObject wb = readBack(path);
    const QJsonArray images = wb["images"].toArray();
    QCOMPARE(images.size(), 2);
    QCOMPARE(images[0].toObject()["anchor"].toString(), QStringLiteral("M14"));
    // The dump also counts the images openpyxl loads, so both pictures, the fallback too, are
    // readable pictures in the file.
    QCOMPARE(wb["openpyxl_images"].toInt(), 2);
}

// Texts holding the _xHHHH_ pattern show as the database holds them.
void tst_poform::textsKeptLiterally() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder2Type, demo::kOrder2No));
    // The _xHHHH_ form is how xlsx text escapes characters; unless the writer escapes such text, a
    // reader turns it into the character it names.
    f.rows.setItem(1, 3, QStringLiteral("Lot_x0041_B"));
    f.rows.setItem(1, 21, QStringLiteral("see _x000D_ note"));
    const QString path = f.out(QStringLiteral("literal.xlsx"));
    QCOMPARE(poform::exportTo(f.rows, QStringLiteral("Mr_x0041_"), path, f.options()).status,
             poform::Result::Written);
    const QJsonObject wb = readBack(path);
    QCOMPARE(value(wb, "B14").toString(),
             QStringLiteral("Lot_x0041_B / ") + f.rows.getItemString(1, 4).trimmed());
    // The remarks only need to start with the text; more may follow it in the cell.
    QVERIFY2(value(wb, "L14").toString().startsWith(QStringLiteral("see _x000D_ note")),
             qPrintable(value(wb, "L14").toString()));
    QCOMPARE(value(wb, "A10").toString(), QStringLiteral("Attn:    Mr_x0041_"));
    // One plain text each, in the cell's font (Arial 8), never runs in another.
    for (const char* address : {"B14", "L14", "A10"}) {
        QVERIFY2(cell(wb, address)["runs"].toArray().isEmpty(), address);
        QCOMPARE(cell(wb, address)["font"].toObject()["name"].toString(), QStringLiteral("Arial"));
    }
    QCOMPARE(cell(wb, "B14")["font"].toObject()["size"].toDouble(), 8.0);
}

namespace {
// The form of the order in `rows` as both writers must lay it out: every item's block on its two
// rows from row 14, the totals on the row after the last block and the footer under them, the
// merges, every text in its cell's font, and how the sheet prints.
void checkForm(const QJsonObject& wb, host::DataStore& rows) {
    // An empty dump means the workbook could not be read, and all later checks would be
    // meaningless.
    QVERIFY(!wb.isEmpty());
    QCOMPARE(value(wb, "H8").toString(), QStringLiteral("PRODUCTION ORDER FORM"));
    QCOMPARE(value(wb, "A13").toString(), QStringLiteral("Sr. No."));
    QCOMPARE(value(wb, "L13").toString(), QStringLiteral("Picture / Design Remarks"));
    const QStringList m = merges(wb);
    const long n = rows.rowCount();
    int pieces = 0;
    double amount = 0;
    for (long i = 1; i <= n; ++i) {
        // Item i's block starts on row 12 + 2i: 14 for item 1, 16 for item 2 and so on.
        const int r = 12 + 2 * int(i);
        // at("K", 1) gives the column on the block's second row, for example K15 for item 1.
        const auto at = [r](const char* column, int below = 0) {
            return QString::fromLatin1(column) + QString::number(r + below);
        };
        QCOMPARE(value(wb, at("A")).toDouble(), double(i));
        QCOMPARE(value(wb, at("B")).toString(), rows.getItemString(i, 3).trimmed() + QStringLiteral(" / ") +
                                                    rows.getItemString(i, 4).trimmed());
        QCOMPARE(
            value(wb, at("B", 1)).toString(),
            rows.getItemString(i, 5).trimmed() + QStringLiteral(" / ") + rows.getItemString(i, 6).trimmed());
        QCOMPARE(value(wb, at("C")).toString(), rows.getItemString(i, 7));
        QCOMPARE(value(wb, at("F")).toDouble(), rows.getItemNumber(i, 10));
        QVERIFY2(value(wb, at("K")).toString().startsWith(QStringLiteral("FOB ")), qPrintable(at("K")));
        QVERIFY2(value(wb, at("K", 1)).toString().startsWith(QStringLiteral("LANDED ")),
                 qPrintable(at("K", 1)));
        QCOMPARE(cell(wb, at("K", 1))["font"].toObject()["color"].toString(), QStringLiteral("FF0000"));
        QVERIFY2(m.contains(at("J") + QLatin1Char(':') + at("J", 1)), qPrintable(at("J")));
        QVERIFY2(m.contains(at("L") + QLatin1Char(':') + at("L", 1)), qPrintable(at("L")));
        // Pictures are expected in item order, each anchored in column M of its block's first row.
        QCOMPARE(wb["images"].toArray()[int(i - 1)].toObject()["anchor"].toString(), at("M"));
        // The running total is cut to a whole number after each item: for 10, 2.7 and 1 that gives
        // 10, 12 and 13, as itemEdgeCases expects.
        pieces = int(pieces + rows.getItemNumber(i, 10));
        amount += rows.getItemNumber(i, 10) * rows.getItemNumber(i, 20);
    }
    QCOMPARE(wb["images"].toArray().size(), int(n));
    // Totals sit on 14 + 2n, the stamp on the row after them and the signatures two rows lower.
    const QString t = QString::number(14 + 2 * n);
    const QString t1 = QString::number(15 + 2 * n), t3 = QString::number(17 + 2 * n);
    QCOMPARE(value(wb, QStringLiteral("D") + t).toString(), QStringLiteral("Total Qty:"));
    QCOMPARE(value(wb, QStringLiteral("F") + t).toDouble(), double(pieces));
    QCOMPARE(value(wb, QStringLiteral("J") + t).toString(), QStringLiteral("Total Amount:US$"));
    QCOMPARE(value(wb, QStringLiteral("K") + t).toDouble(), amount);
    QVERIFY(m.contains(QStringLiteral("D%1:E%1").arg(t)));
    QVERIFY(m.contains(QStringLiteral("K%1:L%1").arg(t)));
    QVERIFY(value(wb, QStringLiteral("D") + t1).toString().startsWith(QStringLiteral("STAMP:")));
    QCOMPARE(value(wb, QStringLiteral("A") + t3).toString(), QStringLiteral("Sign.:"));
    QCOMPARE(value(wb, QStringLiteral("J") + t3).toString(), QStringLiteral("Confirmed:Production Manager"));
    // The row below the signatures must have no A cell, so nothing is written past the footer.
    QVERIFY(cell(wb, QStringLiteral("A") + QString::number(18 + 2 * n)).isEmpty());

    const QJsonObject cells = wb["cells"].toObject();
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        // Every text cell must be Arial, whatever writer made the file.
        if (c["type"].toString() == QLatin1String("s"))
            QCOMPARE(c["font"].toObject()["name"].toString(), QStringLiteral("Arial"));
        for (const QJsonValue run : c["runs"].toArray()) {
            const QJsonValue font = run.toObject()["font"];
            QVERIFY2(font.isNull() || font == c["font"], qPrintable(it.key()));
        }
    }
    const QJsonObject page = wb["page_setup"].toObject();
    QCOMPARE(page["paper_size"].toInt(), 9);
    QCOMPARE(page["orientation"].toString(), QStringLiteral("landscape"));
    QCOMPARE(page["fit_to_page"].toBool(), true);
    QCOMPARE(page["fit_width"].toInt(), 1);
    QCOMPARE(page["fit_height"].toInt(), 0);
    QCOMPARE(page["print_title_rows"].toString(), QStringLiteral("$13:$13"));
}
}  // namespace

void tst_poform::peerWritesTheSameForm_data() {
    QTest::addColumn<bool>("peer");
    QTest::newRow("ours") << false;
    QTest::newRow("XlsxWriter peer") << true;
}

// The benchmark's peer (Python's XlsxWriter) writes the form ours writes, as the same checks see it:
// a timing against a form laid out otherwise would compare different work.
void tst_poform::peerWritesTheSameForm() {
    KAVEL_SQLITE_ONLY();
    QFETCH(bool, peer);
    Fixture f;
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder3Type, demo::kOrder3No));
    QCOMPARE(f.rows.rowCount(), 3L);
    const QString path = f.out(QStringLiteral("form.xlsx"));
    if (peer) {
        QProcess p;
        // Merging the channels puts the script's errors into the output shown if it fails.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The peer gets the database file, the report definition, the order key, the sketch folder
        // and the output path, and builds the form on its own from them.
        p.start(QStringLiteral("/usr/bin/python3"),
                {testsupport::sourcePath(QStringLiteral("bench/peer_xlsxwriter.py")), f.db->sqlitePath(),
                 testsupport::sourcePath(QStringLiteral("definitions/d_w_po_rpt3.json")),
                 QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kOrder3Type),
                 QString::fromLatin1(demo::kOrder3No), f.db->sketchesDir(), path});
        // Up to two minutes for the Python peer to finish.
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAll().constData());
    } else {
        QCOMPARE(poform::exportTo(f.rows, QString(), path, f.options()).status, poform::Result::Written);
    }
    // Both writers face the same checks on the same order, so any difference in layout fails here.
    checkForm(readBack(path), f.rows);
}

// The save dialog opens in the folder last used with the order's name; a name typed with .xls
// asks about the .xlsx that will be written, No going back to the dialog.
void tst_poform::saveDialogFolderNameAndOverwrite() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder2Type, demo::kOrder2No));
    const QString start = f.out(QStringLiteral("start"));
    const QString shared = f.out(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(start) && QDir().mkpath(shared));
    // The save dialog starts in the folder remembered under this key, so the first proposal is in
    // start.
    host::rememberFolder(poform::kFolderKey, start);
    // An existing order.xlsx, so choosing order.xls (written as order.xlsx) raises the replace
    // question.
    const QString existing = QDir(shared).filePath(QStringLiteral("order.xlsx"));
    {
        QFile old(existing);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous contents");
    }
    poform::Options o = f.options();
    o.proposedName =
        poform::formName(QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kOrder2Type),
                         QString::fromLatin1(demo::kOrder2No));
    QCOMPARE(o.proposedName, QStringLiteral("PO 07-08 A 0703"));

    RecordingDialogs rec;
    const QString typed = QDir(shared).filePath(QStringLiteral("order.xls"));
    // Replies are used in order: a save reply for each dialog and a question reply for each
    // replace question.
    rec.saveReplies.enqueue({1, typed});
    rec.questionReplies.enqueue(2);  // No: choose again
    rec.saveReplies.enqueue({1, typed});
    rec.questionReplies.enqueue(1);  // Yes
    // With no path given, run asks for one through the save dialog.
    poform::Result r = poform::run(f.rows, QString(), QString(), o);
    QCOMPARE(r.status, poform::Result::Written);
    // The written path is the .xlsx that replaced the old file, not the .xls that was typed.
    QCOMPARE(r.path, existing);
    QCOMPARE(rec.saveRequests.size(), 2);
    QCOMPARE(rec.saveRequests[0].proposed, QDir(start).filePath(QStringLiteral("PO 07-08 A 0703.xlsx")));
    // After No, the dialog opens again with the name the user typed.
    QCOMPARE(rec.saveRequests[1].proposed, typed);
    QCOMPARE(rec.questions.size(), 2);
    QCOMPARE(rec.questions[0].title, QStringLiteral("Save as"));
    QCOMPARE(rec.questions[0].text,
             QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(existing));
    // The old contents are gone: the file now holds the form, with its heading in H8.
    QVERIFY(readBack(existing)["cells"].toObject().contains(QStringLiteral("H8")));
    // The .xls that was typed is never created.
    QVERIFY(!QFile::exists(typed));

    // The folder is remembered; the .xls of a name whose .xlsx does not exist asks nothing, and No
    // to the only question is a cancel when the dialog is then cancelled.
    QCOMPARE(host::lastFolder(poform::kFolderKey), shared);
    rec.clear();
    // new.xlsx does not exist yet, so choosing new.xls writes it with no question.
    rec.saveReplies.enqueue({1, QDir(shared).filePath(QStringLiteral("new.xls"))});
    r = poform::run(f.rows, QString(), QString(), o);
    QCOMPARE(r.status, poform::Result::Written);
    // The second run proposes in shared, the folder of the last save.
    QCOMPARE(rec.saveRequests[0].proposed, QDir(shared).filePath(QStringLiteral("PO 07-08 A 0703.xlsx")));
    QVERIFY(rec.questions.isEmpty());
    QVERIFY(QFile::exists(QDir(shared).filePath(QStringLiteral("new.xlsx"))));

    rec.clear();
    // Only one save reply and no question reply are queued, so the replace question gets No and
    // the reopened dialog, with nothing left, is cancelled.
    rec.saveReplies.enqueue({1, typed});
    r = poform::run(f.rows, QString(), QString(), o);  // No, then the dialog cancelled
    QCOMPARE(r.status, poform::Result::Cancelled);
    QCOMPARE(rec.questions.size(), 1);
    // A cancel says nothing.
    QVERIFY(rec.messages.isEmpty());
}

void tst_poform::formNames_data() {
    QTest::addColumn<QString>("yrsr");
    QTest::addColumn<QString>("potype");
    QTest::addColumn<QString>("pono");
    QTest::addColumn<QString>("name");
    QTest::newRow("order key") << "07-08"
                               << "A"
                               << "0703"
                               << "PO 07-08 A 0703";
    // Blanks around each part are trimmed.
    QTest::newRow("blanks around") << "07-08"
                                   << " A "
                                   << "0703  "
                                   << "PO 07-08 A 0703";
    // '/', ':', '*' and '?' each become '-', so "07*03?" gives "07-03-".
    QTest::newRow("characters a file name cannot hold") << "07/08"
                                                        << "A:B"
                                                        << "07*03?"
                                                        << "PO 07-08 A-B 07-03-";
}

void tst_poform::formNames() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, yrsr);
    QFETCH(QString, potype);
    QFETCH(QString, pono);
    QFETCH(QString, name);
    QCOMPARE(poform::formName(yrsr, potype, pono), name);
}

// The handler's checks and dialogs: no rows, a cancelled dialog, the dialog's proposal, success.
void tst_poform::runMessagesAndDialog() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    // This order number has no rows, so the retrieve succeeds with none and run has nothing to
    // export.
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder2Type, demo::kNoOrderNo));
    RecordingDialogs rec;
    poform::run(f.rows, QString(), QString(), f.options());
    QCOMPARE(rec.messages.size(), 1);
    QCOMPARE(rec.messages[0].title, QStringLiteral("Report status"));
    QCOMPARE(rec.messages[0].text, QStringLiteral("No Records"));
    // The empty order ends with the exclamation icon and no save dialog at all.
    QCOMPARE(rec.messages[0].icon, host::Icon::Exclamation);
    QVERIFY(rec.saveRequests.isEmpty());
    // busyDepth is back to 0 after the early exit, as it is again after a write at the end of the
    // test.
    QCOMPARE(rec.busyDepth, 0);

    rec.clear();
    // The same DataStore is filled again, this time with the two-item order.
    QCOMPARE(f.rows.retrieve({QString::fromLatin1(demo::kYrSr), QString::fromLatin1(demo::kOrder2Type),
                              QString::fromLatin1(demo::kOrder2No)}),
             2L);
    poform::run(f.rows, QString(), QString(), f.options());  // no scripted reply: cancelled
    QCOMPARE(rec.saveRequests.size(), 1);
    QCOMPARE(rec.saveRequests[0].title, QStringLiteral("Save as"));
    QCOMPARE(rec.saveRequests[0].extension, QStringLiteral("xlsx"));
    QVERIFY(rec.saveRequests[0].filter.contains(QStringLiteral("*.xlsx")));
    QVERIFY(rec.messages.isEmpty());

    // A chosen name ending in .xls is written as .xlsx, as workbookNames checks in isolation.
    rec.saveReplies.enqueue({1, f.out(QStringLiteral("chosen.xls"))});
    const poform::Result r = poform::run(f.rows, QString(), QString(), f.options());
    QCOMPARE(r.status, poform::Result::Written);
    QCOMPARE(r.path, f.out(QStringLiteral("chosen.xlsx")));
    QVERIFY(QFile::exists(f.out(QStringLiteral("chosen.xlsx"))));
    QVERIFY(!QFile::exists(f.out(QStringLiteral("chosen.xls"))));
    QCOMPARE(rec.texts().value(0), QStringLiteral("Po report already transfered to Excel file"));
    // The success message has no title, unlike the "Report status" messages.
    QCOMPARE(rec.messages[0].title, QString());
    QCOMPARE(rec.busyDepth, 0);
}

// A file that cannot be written: a clear error naming it, no success message, anything already
// there untouched and no temporary file left behind.
void tst_poform::failuresLeaveExistingFile() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder2Type, demo::kOrder2No));
    const QString folder = f.out(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));

    struct Case {
        QString target;
        bool readOnlyFolder;
    };
    // A folder that does not exist; a name taken by a folder; an existing file in a read-only
    // folder (root may write anywhere, so that case runs only for other users).
    const QString occupied = QDir(folder).filePath(QStringLiteral("taken.xlsx"));
    // A folder takes the target's name, so the export cannot put a file there.
    QVERIFY(QDir().mkpath(occupied));
    // The folder holds a file, so it is not empty; the end of the test checks both are still
    // there.
    QFile keep(QDir(occupied).filePath(QStringLiteral("keep.txt")));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    // The first two cases can be set up by any user; the read-only one is added below only where
    // the folder's permissions hold.
    QList<Case> cases{{f.out(QStringLiteral("missing/folder/form.xlsx")), false}, {occupied, false}};
    const QString locked = f.out(QStringLiteral("locked"));
    const QString old = QDir(locked).filePath(QStringLiteral("old.xlsx"));
    if (readOnlyFoldersHold()) {
        QVERIFY(QDir().mkpath(locked));
        QFile o(old);
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write("previous contents");
        o.close();
        cases.append({old, true});
    }
    for (const Case& c : cases) {
        const QString dir = QFileInfo(c.target).absolutePath();
        if (c.readOnlyFolder)
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        RecordingDialogs rec;
        const poform::Result r = poform::run(f.rows, QString(), c.target, f.options());
        if (c.readOnlyFolder)
            QFile::setPermissions(dir,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(r.status, poform::Result::Failed);
        QCOMPARE(rec.messages.size(), 1);
        // The error message must name the target that failed, with the stop-sign icon.
        QVERIFY2(rec.messages[0].text.contains(c.target), qPrintable(rec.messages[0].text));
        QCOMPARE(rec.messages[0].icon, host::Icon::StopSign);
        // For the missing folder there is nothing to list. Elsewhere no .part file may stay,
        // hidden ones included.
        if (QDir(dir).exists())
            QCOMPARE(QDir(dir).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).size(), 0);
    }
    QVERIFY(QFileInfo(occupied).isDir());
    QVERIFY(QFile::exists(keep.fileName()));
    if (readOnlyFoldersHold()) {
        QFile o(old);
        QVERIFY(o.open(QIODevice::ReadOnly));
        QCOMPARE(o.readAll(), QByteArray("previous contents"));
    }
}

// A long form can be cancelled from its progress dialog at any step, the workbook's finishing (off
// the window thread) included: nothing written, the old file kept, no temporary, nothing said.
void tst_poform::cancelWritesNothing_data() {
    QTest::addColumn<qint64>("cancelAt");
    // cancelAt is the progress step at which rec cancels. The 400 items fill steps up to 400, so
    // 401 falls in the finishing of the workbook.
    QTest::newRow("during the items") << qint64(200);
    QTest::newRow("after the last item") << qint64(400);
    QTest::newRow("while the workbook is finished") << qint64(401);
}

void tst_poform::cancelWritesNothing() {
    KAVEL_SQLITE_ONLY();
    QFETCH(qint64, cancelAt);
    Fixture f;
    // An extra order of 400 items, long enough for run to show a progress dialog.
    QVERIFY(f.connect(QStringLiteral("sqlite"), 400));
    QCOMPARE(f.rows.retrieve(f.extraOrder()), 400L);
    const QString target = f.out(QStringLiteral("big.xlsx"));
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous contents");
    }
    RecordingDialogs rec;
    // rec reports a cancel once the progress reaches this step.
    rec.cancelProgressAt = cancelAt;
    // Bare Options, as the cancel must work whatever the dates and fallback are.
    const poform::Result r = poform::run(f.rows, QString(), target, poform::Options());
    // Exactly one progress dialog is shown during the run.
    QCOMPARE(rec.progressShown, 1);
    QCOMPARE(r.status, poform::Result::Cancelled);
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("previous contents"));
    QVERIFY(rec.messages.isEmpty());
    // No temporary .part file is left in the output folder, whichever step the cancel came at.
    QCOMPARE(QDir(f.dir).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).size(), 0);
}

// Without a cancel, the same long form is written through the finishing step off the window thread,
// and the window thread's timers run meanwhile.
void tst_poform::longFormFinishesAside() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    QVERIFY(f.connect(QStringLiteral("sqlite"), 400));
    QCOMPARE(f.rows.retrieve(f.extraOrder()), 400L);
    const QString target = f.out(QStringLiteral("big.xlsx"));
    RecordingDialogs rec;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // A zero-interval timer fires whenever the window thread's event loop runs, so ticks above
    // zero show run kept that loop turning while it finished.
    ticker.start(0);
    poform::Options o;
    // Only the creation time is set; today and the fallback keep their defaults.
    o.created = kCreated;
    const poform::Result r = poform::run(f.rows, QString(), target, o);
    QCOMPARE(r.status, poform::Result::Written);
    // items counts every item exported, all 400 here.
    QCOMPARE(r.items, 400L);
    QVERIFY(ticks > 0);
    QCOMPARE(rec.texts().value(0), QStringLiteral("Po report already transfered to Excel file"));
}

// A form of 33,000 items has 66,013 merges, more than a 16-bit count holds: the sheet's mergeCells
// count is the number of its merges. The order is read forward only, as the headless export reads it.
void tst_poform::mergeCountBeyondSixteenBits() {
    KAVEL_SQLITE_ONLY();
    constexpr int kItems = 33000;
    Fixture f;
    QVERIFY(f.connect(QStringLiteral("sqlite"), kItems));
    const QString path = f.out(QStringLiteral("long.xlsx"));
    poform::Options o;
    o.created = kCreated;
    // exportRead retrieves the order with its own key and writes each item as it reads it.
    const poform::Result r = poform::exportRead(f.rows, f.extraOrder(), QString(), path, o);
    QCOMPARE(r.status, poform::Result::Written);
    QCOMPARE(r.items, long(kItems));
    // Nothing stays in rows afterwards, so the items are not all held in memory.
    QCOMPARE(f.rows.rowCount(), 0L);  // nothing kept

    // The sheet part itself: its count and its mergeCell elements.
    QProcess p;
    // Reads the sheet's XML straight from the zip, then prints the mergeCells count, the number of
    // mergeCell elements, and whether the last item's J merge is there.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import re, sys, zipfile\n"
                            "x = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()\n"
                            "m = re.findall(r'<mergeCells count=\"(\\d+)\">', x)\n"
                            "print(' '.join(m), x.count('<mergeCell '), "
                            "'J%d:J%d' % (14 + 2 * 32999, 15 + 2 * 32999) in x)\n"),
             path});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    // 11 + 66000 + 2 = 66013, above the 65535 a 16-bit count can hold; the output must read "66013
    // 66013 True".
    const int merges = 11 + 2 * kItems + 2;  // header, two per item, totals
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
             QStringLiteral("%1 %1 True").arg(merges));
}

// The form written item by item as it is built (each item's rows written and forgotten) is, byte
// for byte, the form built whole and written at once.
void tst_poform::streamedFormIsTheWholeSheet() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    QVERIFY(f.connect(QStringLiteral("sqlite"), 120));
    QCOMPARE(f.rows.retrieve(f.extraOrder()), 120L);
    const poform::Options o = f.options();
    const QString whole = f.out(QStringLiteral("whole.xlsx"));
    const QString streamed = f.out(QStringLiteral("streamed.xlsx"));
    // build fills an in-memory Sheet with the whole form, which is then written in one go.
    host::Sheet sheet;
    QCOMPARE(poform::build(sheet, f.rows, QStringLiteral("Mr Lee"), o).status, poform::Result::Written);
    // The same creation time as Options::created, so the two files can only differ in how they
    // were written.
    QVERIFY(host::writeXlsx(sheet, whole, {kCreated}).ok());
    QCOMPARE(poform::exportTo(f.rows, QStringLiteral("Mr Lee"), streamed, o).status, poform::Result::Written);
    QFile a(whole), b(streamed);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray first = a.readAll();
    // A size check so two empty or tiny files cannot pass as equal.
    QVERIFY(first.size() > 10000);
    QVERIFY(first == b.readAll());
}

// Totals beyond the 16-bit range of the original.
void tst_poform::wideTotals() {
    KAVEL_SQLITE_ONLY();
    Fixture f;
    QVERIFY(f.open(QStringLiteral("sqlite"), demo::kOrder2Type, demo::kOrder2No));
    // 30000 pieces on each of the two items, a total of 60000, above 32767.
    f.rows.setItem(1, 10, 30000.0);
    f.rows.setItem(2, 10, 30000.0);
    host::Sheet sheet;
    const poform::Result r = poform::build(sheet, f.rows, QString(), f.options());
    QCOMPARE(r.totalPieces, qint64(60000));
    // The two-item totals row is 18 (14 + 2 × 2), and column 6 is F, the piece total.
    QCOMPARE(sheet.value(18, 6).number, 60000.0);
}

void tst_poform::workbookNames_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // .xlsx is kept as typed, in any case.
    QTest::newRow("xlsx kept") << "/tmp/a.xlsx"
                               << "/tmp/a.xlsx";
    QTest::newRow("upper case XLSX kept") << "/tmp/a.XLSX"
                                          << "/tmp/a.XLSX";
    // .xls in any case becomes a lowercase .xlsx.
    QTest::newRow("xls replaced") << "/tmp/a.XLS"
                                  << "/tmp/a.xlsx";
    // A name without a suffix gets .xlsx; any other suffix stays, with .xlsx added after it.
    QTest::newRow("none added") << "/tmp/order"
                                << "/tmp/order.xlsx";
    QTest::newRow("other kept and added") << "/tmp/order.txt"
                                          << "/tmp/order.txt.xlsx";
}

void tst_poform::workbookNames() {
    KAVEL_SQLITE_ONLY();
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(poform::workbookName(chosen), written);
}

QTEST_MAIN(tst_poform)
#include "tst_poform.moc"
