#include "porpt/poform.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cmath>

#include "host/core/datastore.h"
#include "host/core/dialogs.h"
#include "host/core/fileutil.h"
#include "host/core/numtext.h"
#include "host/core/settings.h"
#include "host/core/sheet.h"
#include "host/core/sheetwriter.h"
#include "host/core/usersettings.h"

namespace poform {

const QString kNoRecords = QStringLiteral("No Records");
const QString kReportStatus = QStringLiteral("Report status");
const QString kSaveTitle = QStringLiteral("Save as");
const QString kExtension = QStringLiteral("xlsx");
const QString kFilter = QStringLiteral("Excle Files (*.xlsx),*.xlsx");
const QString kTransferred = QStringLiteral("Po report already transfered to Excel file");
const QString kFolderKey = QStringLiteral("workbook");

namespace {
using host::Sheet;
namespace xl = host::xl;

// Label texts, blanks included.
const QString kCustomerPo = QStringLiteral("Customer") + QLatin1Char('\'') + QStringLiteral("s P.O.#");
const QString kSo = QStringLiteral("SO.    ");
const QString kEmail = QStringLiteral("Email:");
const QString kTel = QStringLiteral("Tel:");
const QString kPoRef = QStringLiteral("P.O.# ");
const QString kFax = QStringLiteral("Fax:");
const QString kTitle = QStringLiteral("PRODUCTION ORDER FORM");
const QString kTo = QStringLiteral("To:        ") + QStringLiteral("ZVQ China");
const QString kOrderNo = QStringLiteral("ORDER NO.:");
const QString kAttn = QStringLiteral("Attn:    ");
const QString kCustomerCode = QStringLiteral("Customer Code:");
const QString kDate = QStringLiteral("Date:    ");
const QString kFrom = QStringLiteral("From:    ");
const QString kOrderDate = QStringLiteral("Order Date:    ");
const QString kDeliveryDate = QStringLiteral("Delivery Date:    ");
const QString kTotalQty = QStringLiteral("Total Qty:");
const QString kTotalAmount = QStringLiteral("Total Amount:US$");
const QString kStamp = QStringLiteral("STAMP:");
const QString kSpcInst = QStringLiteral("Spc.Inst.:");
const QString kSign = QStringLiteral("Sign.:");
const QString kSalesPerson = QStringLiteral("Sales Person");
const QString kConfirmed = QStringLiteral("Confirmed:Production Manager");
const QString kAmountFormat = QStringLiteral("#,##0.00_ ");
const QString kFooter = QStringLiteral("Page &P of &N");
const QString kTitleRows = QStringLiteral("$13:$13");

const QString kReplace = QStringLiteral("%1 already exists.\nDo you want to replace it?");
const QString kFellBack =
    QStringLiteral("The picture of these items is missing or cannot be read; NA.jpg stands in: %1");
const QString kNoPicture = QStringLiteral("No picture could be placed for: %1");
const QString kAndMore = QStringLiteral("%1 and %2 more");
// Items named in the message itself; the details list them all.
constexpr int kItemsListed = 20;

const double kColumnWidths[13] = {3.5,   11.0, 6.00,  7.50, 5.40,  5.00, 5.17,
                                  10.00, 7.83, 34.33, 9.00, 25.17, 9.33};
const char* const kHeadings[12] = {"Sr. No.",
                                   "Reference / New Contract",
                                   "Style No",
                                   "Option",
                                   "Desc",
                                   "Qty",
                                   "Size",
                                   "Metal Karatage Tone",
                                   "Metal /Metals Wt.",
                                   "Stone Details (Stone weights,Qualities etc)",
                                   "Unit Price US$",
                                   "Picture / Design Remarks"};

constexpr double kPictureSize = 38;  // points
constexpr double kLandedFactor = 1.065;

// Trimming removes leading and trailing blanks.
QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == u' ')
        ++b;
    while (e > b && s.at(e - 1) == u' ')
        --e;
    return s.mid(b, e - b);
}

QString text(const host::DataStore& rows, long row, int column) {
    return rows.getItemString(row, column);
}

QString date(const host::DataStore& rows, long row, int column) {
    const QDateTime dt = rows.getItemDateTime(row, column);
    return dt.isValid() ? host::formatDate(dt.date()) : QString();
}

// A merged box: four outer edges, bold, 11 points.
void box(Sheet& sheet, const QString& address) {
    sheet.range(address).select();
    host::SheetRange sel = sheet.selection();
    sel.merge();
    for (int edge : {xl::EdgeLeft, xl::EdgeTop, xl::EdgeBottom, xl::EdgeRight})
        sel.borders(edge).setLineStyle(xl::Continuous);
    sel.font().setBold(true).setSize(11);
}

void allBorders(host::SheetRange range) {
    for (int edge : {xl::EdgeLeft, xl::EdgeTop, xl::EdgeBottom, xl::EdgeRight, xl::InsideVertical})
        range.borders(edge).setLineStyle(xl::Continuous);
}

void header(Sheet& sheet, const host::DataStore& rows, const QString& attn, const QDate& today) {
    sheet.range(QStringLiteral("A1:M1")).select();
    sheet.selection().merge();
    sheet.selection().font().setSize(20);
    sheet.cells(1, 1).setValue(text(rows, 1, 31));
    sheet.range(QStringLiteral("H2:J2")).merge();
    sheet.cells(2, 8).setValue(text(rows, 1, 32));
    sheet.range(QStringLiteral("H3:J3")).merge();
    sheet.cells(3, 8).setValue(text(rows, 1, 33));
    box(sheet, QStringLiteral("A3:C4"));
    sheet.cells(3, 1).setValue(kCustomerPo);
    box(sheet, QStringLiteral("L3:L4"));
    sheet.cells(3, 12).setValue(kSo + text(rows, 1, 29));
    sheet.range(QStringLiteral("H4:J4")).merge();
    sheet.cells(4, 8).setValue(kEmail + text(rows, 1, 34));
    sheet.range(QStringLiteral("H5:J5")).merge();
    sheet.cells(5, 8).setValue(kTel + text(rows, 1, 36));
    box(sheet, QStringLiteral("A5:C6"));
    const QString m_po_ref1 = text(rows, 1, 30);  // empty when null
    sheet.cells(5, 1).setValue(kPoRef + m_po_ref1);
    sheet.range(QStringLiteral("H6:J6")).merge();
    sheet.cells(6, 8).setValue(kFax + text(rows, 1, 35));
    sheet.range(QStringLiteral("H8:J8")).select();
    sheet.selection().merge();
    sheet.selection().font().setSize(14);
    sheet.range(QStringLiteral("H1:J8")).setHorizontalAlignment(xl::HAlignCenter);
    sheet.cells(8, 8).setValue(kTitle);
    sheet.cells(9, 1).setValue(kTo);
    sheet.cells(9, 12).setValue(kOrderNo + trimBlanks(text(rows, 1, 1)) + QStringLiteral(" / ") +
                                trimBlanks(text(rows, 1, 2)));
    sheet.cells(10, 1).setValue(kAttn + attn);
    sheet.range(QStringLiteral("H10:J10")).merge();
    sheet.cells(10, 8).setValue(kCustomerCode + text(rows, 1, 25));
    sheet.cells(10, 12).setValue(kDate + host::formatDate(today));
    sheet.cells(11, 1).setValue(kFrom + text(rows, 1, 24));
    sheet.cells(11, 12).setValue(kOrderDate + date(rows, 1, 26));
    sheet.cells(12, 12).setValue(kDeliveryDate + date(rows, 1, 27));

    for (int c = 1; c <= 13; ++c)
        sheet.columns(c).setColumnWidth(kColumnWidths[c - 1]);

    host::SheetRange headings = sheet.rows(13);
    headings.setRowHeight(45.75);
    headings.font().setSize(10);
    headings.setHorizontalAlignment(xl::HAlignCenter);
    headings.setVerticalAlignment(xl::VAlignCenter);
    headings.setWrapText(true);
    for (int c = 1; c <= 12; ++c)
        sheet.cells(13, c).setValue(QString::fromLatin1(kHeadings[c - 1]));

    sheet.range(QStringLiteral("A1:M13")).select();
    sheet.selection().font().setBold(true);
    sheet.range(QStringLiteral("A13:M13")).select();
    allBorders(sheet.selection());
}

// Where the picture a report names is found, if it can be placed; answers are kept per path, as
// items share pictures, and the sheet reads and decodes each file once to judge it.
class PictureCheck {
public:
    explicit PictureCheck(Sheet& sheet) : sheet_(sheet) {}
    // The local file to insert, or an empty string when there is none that can be placed; `why`
    // then says what is wrong with it.
    QString usable(const QString& path, QString* why) {
        auto it = known_.constFind(path);
        if (it == known_.constEnd()) {
            Answer a;
            const QString local = host::localPath(path);
            const QString shown = QDir::toNativeSeparators(local);
            if (path.isEmpty())
                a.why = QStringLiteral("no picture file is named");
            else if (!QFileInfo(local).isFile())
                a.why = QStringLiteral("%1 does not exist").arg(shown);
            else if (const host::Result checked = sheet_.pictureUsable(local); !checked)
                a.why = QStringLiteral("%1 %2").arg(shown, checked.error());
            else
                a.file = local;
            it = known_.insert(path, a);
        }
        if (why)
            *why = it->why;
        return it->file;
    }

private:
    struct Answer {
        QString file;
        QString why;
    };
    Sheet& sheet_;
    QHash<QString, Answer> known_;
};

struct PictureReport {
    QStringList fellBack, none, problems;
};

struct Totals {
    qint64 pieces = 0;
    double amount = 0;
};

void item(Sheet& sheet, const host::DataStore& rows, long i, int r, Totals& totals, PictureCheck& pictures,
          const QString& fallback, PictureReport& report) {
    host::SheetRange block = sheet.rows(r, r + 1);
    block.setRowHeight(22);
    block.setVerticalAlignment(xl::VAlignTop);
    block.setWrapText(true);
    sheet.range(r, 10, r + 1, 10).merge();
    sheet.range(r, 12, r + 1, 12).merge();

    sheet.cells(r, 1).setValue(double(i));
    sheet.cells(r, 1).font().setBold(true);
    sheet.cells(r, 2).setValue(trimBlanks(text(rows, i, 3)) + QStringLiteral(" / ") +
                               trimBlanks(text(rows, i, 4)));
    sheet.cells(r + 1, 2).setValue(trimBlanks(text(rows, i, 5)) + QStringLiteral(" / ") +
                                   trimBlanks(text(rows, i, 6)));
    sheet.cells(r + 1, 2).font().setColorIndex(3);
    sheet.cells(r, 3).setValue(text(rows, i, 7));
    sheet.cells(r, 4).setValue(text(rows, i, 8));
    sheet.cells(r, 5).setValue(text(rows, i, 9));

    // A null quantity, weight or price leaves its cell empty and adds nothing to the totals.
    const bool hasQty = !rows.isNull(i, 10);
    const double qty = rows.getItemNumber(i, 10);
    if (hasQty)
        sheet.cells(r, 6).setValue(qty);
    totals.pieces = static_cast<qint64>(std::trunc(double(totals.pieces) + qty));
    sheet.cells(r, 7).setValue(text(rows, i, 11));

    QString metals = text(rows, i, 12);
    if (!rows.isNull(i, 13))
        metals += QLatin1Char('/') + text(rows, i, 13);
    if (!rows.isNull(i, 14))
        metals += QLatin1Char('/') + text(rows, i, 14);
    sheet.cells(r, 8).setValue(metals);

    if (!rows.isNull(i, 15) || !rows.isNull(i, 16) || !rows.isNull(i, 17))
        sheet.cells(r, 9).setValue(rows.getItemNumber(i, 15) + rows.getItemNumber(i, 16) +
                                   rows.getItemNumber(i, 17));

    QString stones = text(rows, i, 18);
    if (!rows.isNull(i, 19))
        stones += QStringLiteral(", ") + text(rows, i, 19);
    sheet.cells(r, 10).setValue(stones);

    if (!rows.isNull(i, 20)) {
        const double price = rows.getItemNumber(i, 20);
        sheet.cells(r, 11).setValue(QStringLiteral("FOB ") + host::numberToText(price));
        sheet.cells(r + 1, 11).setValue(QStringLiteral("LANDED ") +
                                        host::numberToText(host::roundDecimal(price * kLandedFactor, 0)));
        totals.amount += price * qty;
    }
    sheet.cells(r + 1, 11).font().setColorIndex(3);

    QString remarks = text(rows, i, 21);
    if (!rows.isNull(i, 22))
        remarks += QStringLiteral(", ") + text(rows, i, 22);
    sheet.cells(r, 12).setValue(remarks);

    // The design picture; one that is missing or does not decode as a picture gives way to the
    // fallback, and the clerk is told which.
    QString why;
    QString file = pictures.usable(text(rows, i, 23), &why);
    if (file.isEmpty()) {
        const QString name = QStringLiteral("item %1 (%2)").arg(i).arg(text(rows, i, 7));
        report.problems << name + QStringLiteral(": ") + why;
        file = pictures.usable(fallback, &why);
        if (file.isEmpty()) {
            report.none << name;
            report.problems << QStringLiteral("%1: the fallback picture: %2").arg(name, why);
        } else {
            report.fellBack << name;
        }
    }
    if (!file.isEmpty()) {
        sheet.cells(r, 13).select();
        host::SheetPicture& pic = sheet.insertPicture(file);
        pic.setLockAspectRatio(false);
        host::PictureLine& line = pic.line();
        line.weight = 0.75;
        line.dashStyle = xl::LineSolid;
        line.visible = true;
        line.backColor = qRgb(255, 255, 255);
        pic.setHeight(kPictureSize);
        pic.setWidth(kPictureSize);
    }

    allBorders(sheet.range(r, 1, r + 1, 13));
}

void footer(Sheet& sheet, const host::DataStore& rows, int t, const Totals& totals) {
    sheet.range(t, 4, t, 5).merge();
    sheet.cells(t, 4).setValue(kTotalQty);
    sheet.cells(t, 6).setValue(double(totals.pieces));
    sheet.cells(t, 10).setValue(kTotalAmount);
    sheet.range(t, 11, t, 12).select();
    host::SheetRange amount = sheet.selection();
    amount.merge();
    amount.setHorizontalAlignment(xl::HAlignLeft);
    amount.setNumberFormat(kAmountFormat);
    sheet.cells(t, 11).setValue(totals.amount);

    const QString m_sod_hallmark = text(rows, 1, 28);  // empty when null
    sheet.cells(t + 1, 4).setValue(kStamp + m_sod_hallmark);
    sheet.cells(t + 2, 4).setValue(kSpcInst);
    sheet.cells(t + 3, 1).setValue(kSign);
    sheet.cells(t + 3, 4).setValue(kSalesPerson);
    sheet.cells(t + 3, 10).setValue(kConfirmed);
    sheet.range(t, 1, t + 3, 13).select();
    sheet.selection().font().setBold(true).setSize(12);
}

// How the form prints (an addition; the cells are as above): landscape, scaled to one page wide with
// as many pages down as it takes, the headings repeated on every page, and the page in the footer.
void printSetup(Sheet& sheet) {
    host::SheetPageSetup& page = sheet.pageSetup();
    page.orientation = xl::Landscape;
    page.fitToPages = true;
    page.fitToPagesWide = 1;
    page.fitToPagesTall = 0;
    page.setPrintTitleRows(kTitleRows);
    page.centerFooter = kFooter;
}

// "item 1 (KR1001), item 2 (KR1002)", at most kItemsListed of them.
QString itemList(const QStringList& items) {
    const QString listed = QStringList(items.mid(0, kItemsListed)).join(QStringLiteral(", "));
    return items.size() > kItemsListed ? kAndMore.arg(listed).arg(items.size() - kItemsListed) : listed;
}
}  // namespace

QString workbookName(const QString& chosen) {
    const QFileInfo fi(chosen);
    const QString suffix = fi.suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return chosen;
    if (suffix == QLatin1String("xls"))
        return chosen.left(chosen.size() - 3) + kExtension;
    return chosen + QLatin1Char('.') + kExtension;
}

Result build(Sheet& sheet, const host::DataStore& rows, const QString& attn, const Options& options) {
    Result result;
    sheet.cells().font().setName(QStringLiteral("Arial")).setSize(8);
    header(sheet, rows, attn, options.today);

    Totals totals;
    PictureCheck pictures(sheet);
    PictureReport report;
    int opr_row = 14;
    // The row count is read again on every pass.
    for (long i = 1; i <= rows.rowCount(); ++i) {
        item(sheet, rows, i, opr_row, totals, pictures, options.fallbackPicture, report);
        opr_row += 2;
        if (options.progress && !options.progress(i)) {
            result.status = Result::Cancelled;
            return result;
        }
    }
    footer(sheet, rows, opr_row, totals);
    printSetup(sheet);
    result.itemsWithFallback = report.fellBack;
    result.itemsWithoutPicture = report.none;
    result.pictureProblems = report.problems;
    result.totalPieces = totals.pieces;
    result.totalAmount = totals.amount;
    result.totalsRow = opr_row;
    result.status = Result::Written;
    return result;
}

Result exportTo(const host::DataStore& rows, const QString& attn, const QString& fullname,
                const Options& options) {
    Sheet sheet;
    Result result = build(sheet, rows, attn, options);
    result.path = fullname;
    if (result.status != Result::Written)
        return result;
    host::SheetWriteOptions wo;
    wo.created = options.created;
    if (const host::Result written = host::writeXlsx(sheet, fullname, wo); !written) {
        result.status = Result::Failed;
        result.error = written.error();
    }
    return result;
}

QString formName(const QString& yrsr, const QString& potype, const QString& pono) {
    QString name = QStringLiteral("PO %1 %2 %3").arg(yrsr.trimmed(), potype.trimmed(), pono.trimmed());
    for (QChar& ch : name)
        if (ch.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(ch))
            ch = u'-';
    return name.simplified();
}

namespace {
// The save dialog, in the folder last used and with the order's name proposed. A name that the
// workbook's extension changes asks again about the file really written. Returns the workbook's
// name, or an empty text when the user cancelled.
QString askWorkbookName(const QString& proposedName) {
    QString fullname = host::proposedSavePath(
        kFolderKey, proposedName.isEmpty() ? QString() : proposedName + QLatin1Char('.') + kExtension);
    for (;;) {
        QString filename;
        const int value =
            host::dialogs().getFileSaveName(kSaveTitle, fullname, filename, kExtension, kFilter);
        if (value != 1)
            return QString();
        const QString written = workbookName(fullname);
        host::rememberFolder(kFolderKey, QFileInfo(written).absolutePath());
        if (written == fullname || !QFileInfo::exists(written) ||
            host::dialogs().question(kSaveTitle, kReplace.arg(QDir::toNativeSeparators(written))) == 1)
            return written;
        // No: back to the dialog with the name as typed.
    }
}
}  // namespace

Result run(const host::DataStore& rows, const QString& attn, const QString& fullnameGiven, Options options) {
    host::BusyPointer busy;
    Result result;
    if (!(rows.rowCount() > 0)) {
        host::dialogs().failureBox(kReportStatus, kNoRecords, host::Icon::Exclamation);
        return result;
    }
    QString fullname =
        fullnameGiven.isEmpty() ? askWorkbookName(options.proposedName) : workbookName(fullnameGiven);
    if (fullname.isEmpty()) {
        result.status = Result::Cancelled;
        return result;
    }
    if (options.fallbackPicture.isEmpty())
        options.fallbackPicture = host::settings().fallbackPicture();

    // Long forms show their progress and can be cancelled; a cancel writes nothing.
    std::unique_ptr<host::Progress> progress;
    const qint64 items = rows.rowCount();
    if (items > 300 && !options.progress) {
        progress = host::dialogs().progress(kSaveTitle, QStringLiteral("Writing %1").arg(fullname), items);
        if (progress) {
            host::Progress* p = progress.get();
            options.progress = [p](qint64 done) {
                if (done % 50 == 0)
                    p->setValue(done);
                return !p->wasCanceled();
            };
        }
    }
    result = exportTo(rows, attn, fullname, options);
    progress.reset();
    switch (result.status) {
        case Result::Written:
            host::dialogs().messageBox(QString(), kTransferred, host::Icon::Information);
            if (!result.itemsWithFallback.isEmpty() || !result.itemsWithoutPicture.isEmpty()) {
                QStringList lines;
                if (!result.itemsWithFallback.isEmpty())
                    lines << kFellBack.arg(itemList(result.itemsWithFallback));
                if (!result.itemsWithoutPicture.isEmpty())
                    lines << kNoPicture.arg(itemList(result.itemsWithoutPicture));
                host::dialogs().messageBox(kReportStatus, lines.join(QLatin1Char('\n')),
                                           host::Icon::Exclamation,
                                           result.pictureProblems.join(QLatin1Char('\n')));
            }
            break;
        case Result::Failed:
            host::dialogs().messageBox(kSaveTitle, result.error, host::Icon::StopSign);
            break;
        case Result::Cancelled:
            break;
    }
    return result;
}

}  // namespace poform
