#include "porpt/poform.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <atomic>
#include <cmath>

#include "host/core/datastore.h"
#include "host/core/dialogs.h"
#include "host/core/errors.h"
#include "host/core/fileutil.h"
#include "host/core/numtext.h"
#include "host/core/settings.h"
#include "host/core/sheet.h"
#include "host/core/sheetwriter.h"
#include "host/core/usersettings.h"
#include "host/ui/aside.h"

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

// One report row as the form reads it: columns by position, read as the report control reads them.
class Row {
public:
    explicit Row(const QVector<QVariant>& values) : v_(values) {}
    QString text(int column) const { return host::DataStore::textOf(at(column)); }
    double number(int column) const { return host::DataStore::numberOf(at(column)); }
    bool isNull(int column) const { return at(column).isNull(); }
    QString date(int column) const {
        const QDateTime dt = host::DataStore::dateTimeOf(at(column));
        return dt.isValid() ? host::formatDate(dt.date()) : QString();
    }

private:
    const QVariant& at(int column) const {
        if (column < 1 || column > v_.size())
            throw host::RuntimeError(QStringLiteral("Report d_w_po_rpt3 has no column %1 (%2 columns)")
                                         .arg(column)
                                         .arg(v_.size()));
        return v_[column - 1];
    }
    const QVector<QVariant>& v_;
};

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

void header(Sheet& sheet, const Row& first, const QString& attn, const QDate& today) {
    sheet.range(QStringLiteral("A1:M1")).select();
    sheet.selection().merge();
    sheet.selection().font().setSize(20);
    sheet.cells(1, 1).setValue(first.text(31));
    sheet.range(QStringLiteral("H2:J2")).merge();
    sheet.cells(2, 8).setValue(first.text(32));
    sheet.range(QStringLiteral("H3:J3")).merge();
    sheet.cells(3, 8).setValue(first.text(33));
    box(sheet, QStringLiteral("A3:C4"));
    sheet.cells(3, 1).setValue(kCustomerPo);
    box(sheet, QStringLiteral("L3:L4"));
    sheet.cells(3, 12).setValue(kSo + first.text(29));
    sheet.range(QStringLiteral("H4:J4")).merge();
    sheet.cells(4, 8).setValue(kEmail + first.text(34));
    sheet.range(QStringLiteral("H5:J5")).merge();
    sheet.cells(5, 8).setValue(kTel + first.text(36));
    box(sheet, QStringLiteral("A5:C6"));
    const QString m_po_ref1 = first.text(30);  // empty when null
    sheet.cells(5, 1).setValue(kPoRef + m_po_ref1);
    sheet.range(QStringLiteral("H6:J6")).merge();
    sheet.cells(6, 8).setValue(kFax + first.text(35));
    sheet.range(QStringLiteral("H8:J8")).select();
    sheet.selection().merge();
    sheet.selection().font().setSize(14);
    sheet.range(QStringLiteral("H1:J8")).setHorizontalAlignment(xl::HAlignCenter);
    sheet.cells(8, 8).setValue(kTitle);
    sheet.cells(9, 1).setValue(kTo);
    sheet.cells(9, 12).setValue(kOrderNo + trimBlanks(first.text(1)) + QStringLiteral(" / ") +
                                trimBlanks(first.text(2)));
    sheet.cells(10, 1).setValue(kAttn + attn);
    sheet.range(QStringLiteral("H10:J10")).merge();
    sheet.cells(10, 8).setValue(kCustomerCode + first.text(25));
    sheet.cells(10, 12).setValue(kDate + host::formatDate(today));
    sheet.cells(11, 1).setValue(kFrom + first.text(24));
    sheet.cells(11, 12).setValue(kOrderDate + first.date(26));
    sheet.cells(12, 12).setValue(kDeliveryDate + first.date(27));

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

void item(Sheet& sheet, const Row& row, long i, int r, Totals& totals, PictureCheck& pictures,
          const QString& fallback, PictureReport& report) {
    host::SheetRange block = sheet.rows(r, r + 1);
    block.setRowHeight(22);
    block.setVerticalAlignment(xl::VAlignTop);
    block.setWrapText(true);
    sheet.range(r, 10, r + 1, 10).merge();
    sheet.range(r, 12, r + 1, 12).merge();

    sheet.cells(r, 1).setValue(double(i));
    sheet.cells(r, 1).font().setBold(true);
    sheet.cells(r, 2).setValue(trimBlanks(row.text(3)) + QStringLiteral(" / ") + trimBlanks(row.text(4)));
    sheet.cells(r + 1, 2).setValue(trimBlanks(row.text(5)) + QStringLiteral(" / ") + trimBlanks(row.text(6)));
    sheet.cells(r + 1, 2).font().setColorIndex(3);
    sheet.cells(r, 3).setValue(row.text(7));
    sheet.cells(r, 4).setValue(row.text(8));
    sheet.cells(r, 5).setValue(row.text(9));

    // A null quantity, weight or price leaves its cell empty and adds nothing to the totals.
    const bool hasQty = !row.isNull(10);
    const double qty = row.number(10);
    if (hasQty)
        sheet.cells(r, 6).setValue(qty);
    totals.pieces = static_cast<qint64>(std::trunc(double(totals.pieces) + qty));
    sheet.cells(r, 7).setValue(row.text(11));

    QString metals = row.text(12);
    if (!row.isNull(13))
        metals += QLatin1Char('/') + row.text(13);
    if (!row.isNull(14))
        metals += QLatin1Char('/') + row.text(14);
    sheet.cells(r, 8).setValue(metals);

    if (!row.isNull(15) || !row.isNull(16) || !row.isNull(17))
        sheet.cells(r, 9).setValue(row.number(15) + row.number(16) + row.number(17));

    QString stones = row.text(18);
    if (!row.isNull(19))
        stones += QStringLiteral(", ") + row.text(19);
    sheet.cells(r, 10).setValue(stones);

    if (!row.isNull(20)) {
        const double price = row.number(20);
        sheet.cells(r, 11).setValue(QStringLiteral("FOB ") + host::numberToText(price));
        sheet.cells(r + 1, 11).setValue(QStringLiteral("LANDED ") +
                                        host::numberToText(host::roundDecimal(price * kLandedFactor, 0)));
        totals.amount += price * qty;
    }
    sheet.cells(r + 1, 11).font().setColorIndex(3);

    QString remarks = row.text(21);
    if (!row.isNull(22))
        remarks += QStringLiteral(", ") + row.text(22);
    sheet.cells(r, 12).setValue(remarks);

    // The design picture; one that is missing or does not decode as a picture gives way to the
    // fallback, and the clerk is told which.
    QString why;
    QString file = pictures.usable(row.text(23), &why);
    if (file.isEmpty()) {
        const QString name = QStringLiteral("item %1 (%2)").arg(i).arg(row.text(7));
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

void footer(Sheet& sheet, const Row& first, int t, const Totals& totals) {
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

    const QString m_sod_hallmark = first.text(28);  // empty when null
    sheet.cells(t + 1, 4).setValue(kStamp + m_sod_hallmark);
    sheet.cells(t + 2, 4).setValue(kSpcInst);
    sheet.cells(t + 3, 1).setValue(kSign);
    sheet.cells(t + 3, 4).setValue(kSalesPerson);
    sheet.cells(t + 3, 10).setValue(kConfirmed);
    sheet.range(t, 1, t + 3, 13).select();
    sheet.selection().font().setBold(true).setSize(12);
}

// How the form prints (an addition; the cells are as above): on A4, the site's paper (a sheet that
// names none prints on Letter in some programs), landscape, scaled to one page wide with as many
// pages down as it takes, the headings repeated on every page, and the page in the footer.
void printSetup(Sheet& sheet) {
    host::SheetPageSetup& page = sheet.pageSetup();
    page.paperSize = xl::PaperA4;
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

namespace {
// The form built row by row as the report's rows come: the header from the first, a block for each,
// the totals and the footer at the end. With a stream, each finished stretch of rows is written and
// forgotten at once, so neither the sheet nor the writer ever holds the whole order.
class FormBuilder {
public:
    FormBuilder(Sheet& sheet, const QString& attn, const Options& options, host::XlsxStream* stream)
        : sheet_(sheet), attn_(attn), options_(options), stream_(stream), pictures_(sheet) {}

    // Adds the next report row; false when the run stops here (cancelled, or the stream failed).
    bool add(const QVector<QVariant>& values) {
        const Row row(values);
        if (i_ == 0) {
            first_ = values;  // the header's and the footer's fields
            sheet_.cells().font().setName(QStringLiteral("Arial")).setSize(8);
            header(sheet_, row, attn_, options_.today);
            if (!flush(13))
                return false;
        }
        ++i_;
        item(sheet_, row, i_, opr_row_, totals_, pictures_, options_.fallbackPicture, report_);
        opr_row_ += 2;
        if (!flush(opr_row_ - 1))
            return false;
        if (options_.progress && !options_.progress(i_)) {
            result_.status = Result::Cancelled;
            stopped_ = true;
            return false;
        }
        return true;
    }

    long items() const { return i_; }
    // Cancelled or failed: what add() said, and the run ends without its end().
    bool stopped() const { return stopped_; }
    const Result& result() const { return result_; }

    // A cancel that came after the last item still leaves nothing written: asked before end().
    bool cancelledAtEnd() {
        if (options_.progress && !options_.progress(i_)) {
            result_.status = Result::Cancelled;
            return true;
        }
        return false;
    }

    // The totals, the footer and the print set-up after the last row; with a stream, the file saved.
    Result end() {
        const Row first(first_);
        footer(sheet_, first, opr_row_, totals_);
        printSetup(sheet_);
        result_.itemsWithFallback = report_.fellBack;
        result_.itemsWithoutPicture = report_.none;
        result_.pictureProblems = report_.problems;
        result_.totalPieces = totals_.pieces;
        result_.totalAmount = totals_.amount;
        result_.totalsRow = opr_row_;
        result_.items = i_;
        if (stream_) {
            if (const host::Result written = stream_->finish(); !written) {
                if (options_.keepGoing && !options_.keepGoing())
                    result_.status = Result::Cancelled;  // nothing written, nothing to tell
                else
                    result_.error = written.error();
                return result_;
            }
        }
        result_.status = Result::Written;
        return result_;
    }

private:
    bool flush(int lastRow) {
        if (!stream_)
            return true;
        if (const host::Result written = stream_->flush(lastRow); !written) {
            result_.status = Result::Failed;
            result_.error = written.error();
            stopped_ = true;
            return false;
        }
        return true;
    }

    Sheet& sheet_;
    const QString& attn_;
    const Options& options_;
    host::XlsxStream* stream_;
    PictureCheck pictures_;
    PictureReport report_;
    Totals totals_;
    QVector<QVariant> first_;
    long i_ = 0;
    int opr_row_ = 14;
    bool stopped_ = false;
    Result result_;
};

using RowVisitor = std::function<bool(const QVector<QVariant>&)>;

// Writes the form at `fullname` from the rows `feed` hands over one by one (it returns how many, or
// -1 when reading them failed, with the reason in `*readError`). Nothing is written when there is
// no row (Failed with no error, items 0), when reading fails or when the run is cancelled.
Result writeForm(const std::function<long(const RowVisitor&)>& feed, const QString& attn,
                 const QString& fullname, const Options& options, const QString* readError) {
    Sheet sheet;
    host::SheetWriteOptions wo;
    wo.created = options.created;
    host::XlsxStream stream(sheet, fullname, wo);
    stream.setKeepGoing(options.keepGoing);
    FormBuilder form(sheet, attn, options, &stream);
    const long read = feed([&form](const QVector<QVariant>& values) { return form.add(values); });
    Result result;
    if (form.stopped())
        result = form.result();
    else if (read < 0)
        result.error = readError ? *readError : QString();
    else if (read > 0 && form.cancelledAtEnd())
        result = form.result();
    else if (read > 0)
        result = options.finishAside ? options.finishAside([&form] { return form.end(); }) : form.end();
    result.path = fullname;
    return result;
}

// Hands the rows a report holds, one by one (the row count read again on every pass).
auto heldRows(const host::DataStore& rows) {
    return [&rows](const RowVisitor& each) -> long {
        long i = 1;
        for (; i <= rows.rowCount(); ++i)
            if (!each(rows.rowData(i).values))
                return i;
        return i - 1;
    };
}
}  // namespace

Result build(Sheet& sheet, const host::DataStore& rows, const QString& attn, const Options& options) {
    FormBuilder form(sheet, attn, options, nullptr);
    // The row count is read again on every pass.
    for (long i = 1; i <= rows.rowCount(); ++i)
        if (!form.add(rows.rowData(i).values))
            return form.result();
    if (form.items() == 0)
        return Result{};
    if (form.cancelledAtEnd())
        return form.result();
    return form.end();
}

Result exportTo(const host::DataStore& rows, const QString& attn, const QString& fullname,
                const Options& options) {
    return writeForm(heldRows(rows), attn, fullname, options, nullptr);
}

Result exportRead(host::DataStore& source, const QVariantList& args, const QString& attn,
                  const QString& fullname, const Options& options) {
    QString error;
    const auto feed = [&](const RowVisitor& each) -> long {
        const long n = source.retrieveEach(args, each);
        if (n < 0)
            error = source.transObject()->SQLErrText;
        return n;
    };
    return writeForm(feed, attn, fullname, options, &error);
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

namespace {
// The messages after a run: success (and the items whose picture fell back), or the failure.
void tell(const Result& result) {
    switch (result.status) {
        case Result::Written:
            host::dialogs().fileWritten(QString(), kTransferred, result.path);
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

    // Long forms show their progress and can be cancelled; a cancel writes nothing. The workbook's
    // finishing, the last step, runs off the window thread.
    std::unique_ptr<host::Progress> progress;
    std::atomic<bool> cancelled{false};
    const qint64 items = rows.rowCount();
    if (items > 300 && !options.progress) {
        progress = host::dialogs().progress(
            kSaveTitle, QStringLiteral("Writing %1").arg(QDir::toNativeSeparators(fullname)), items + 1);
        if (progress) {
            host::Progress* p = progress.get();
            options.progress = [p](qint64 done) {
                if (done % 50 == 0)
                    p->setValue(done);
                return !p->wasCanceled();
            };
            options.keepGoing = [&cancelled] { return !cancelled.load(); };
        }
    }
    if (!options.finishAside) {
        host::Progress* p = progress.get();
        options.finishAside = [p, items, &cancelled](const std::function<Result()>& finish) {
            if (p) {
                p->setValue(items + 1);  // the finishing step
                cancelled = p->wasCanceled();
            }
            return host::runAside(
                finish,
                [p, &cancelled] {
                    if (p && p->wasCanceled())
                        cancelled = true;
                },
                p != nullptr);
        };
    }
    result = exportTo(rows, attn, fullname, options);
    progress.reset();
    tell(result);
    return result;
}

Result runRead(host::DataStore& source, const QVariantList& args, const QString& attn,
               const QString& fullname, Options options) {
    host::BusyPointer busy;
    if (options.fallbackPicture.isEmpty())
        options.fallbackPicture = host::settings().fallbackPicture();
    const Result result = exportRead(source, args, attn, workbookName(fullname), options);
    if (result.status == Result::Failed && result.items == 0 && result.error.isEmpty())
        host::dialogs().failureBox(kReportStatus, kNoRecords, host::Icon::Information);
    else
        tell(result);
    return result;
}

}  // namespace poform
