#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace host {
class DataStore;
class Sheet;
}  // namespace host

// The "PRODUCTION ORDER FORM" workbook: a header block (rows 1 to 12), the headings (row 13), a
// two-row block per order item with its design picture, the totals and the footer.
namespace poform {

extern const QString kNoRecords;     // "No Records"
extern const QString kReportStatus;  // "Report status"
extern const QString kSaveTitle;     // "Save as"
extern const QString kExtension;     // "xlsx"
extern const QString kFilter;        // the save dialog's filter
extern const QString kTransferred;   // "Po report already transfered to Excel file"
extern const QString kFolderKey;     // the save dialog's remembered folder (user settings)

struct Result {
    enum Status { Written, Cancelled, Failed };

    Status status = Failed;
    QString path;                     // the file written
    QString error;                    // why it failed, naming the file
    QStringList itemsWithoutPicture;  // "item 3 (KR1001)" for each item left without a picture
    QStringList itemsWithFallback;    // likewise for each item whose own picture gave way to NA.jpg
    QStringList pictureProblems;      // "item 3 (KR1001): <file> does not exist", one per item above
    qint64 totalPieces = 0;
    double totalAmount = 0;
    int totalsRow = 0;
    long items = 0;  // the items written
};

struct Options {
    QDate today = QDate::currentDate();
    QString fallbackPicture;  // NA.jpg of the sketches folder
    QDateTime created;        // the workbook's creation date; invalid = now
    // The name the save dialog proposes, without extension (formName of the order).
    QString proposedName;
    // Reports progress (items done); returning false cancels the run.
    std::function<bool(qint64)> progress;
    // Asked between the steps of the workbook's finishing (after the last item, its longest step);
    // false cancels the run there.
    std::function<bool()> keepGoing;
    // Runs the finishing step it is given and returns that step's result; unset, the step runs in
    // place. The window runs it off its thread, so that it stays live and its Cancel answers.
    std::function<Result(const std::function<Result()>&)> finishAside;
};

// Builds the form from the report rows (columns by position) onto an empty sheet.
Result build(host::Sheet& sheet, const host::DataStore& rows, const QString& attn, const Options& options);

// Builds and saves the form item by item (host::XlsxStream: each item's rows written as soon as
// they are built): an ordinary file of its folder that replaces an existing one only when complete,
// so a failure or a cancel leaves any existing file untouched.
Result exportTo(const host::DataStore& rows, const QString& attn, const QString& fullname,
                const Options& options);

// The same from the rows of `source`'s report read forward only (DataStore::retrieveEach with
// `args`): each row is made its item block, written and dropped as it is read, so the order is
// never in memory whole. No row: nothing is written (Failed, no error, items 0); a failed read:
// Failed with the server's words.
Result exportRead(host::DataStore& source, const QVariantList& args, const QString& attn,
                  const QString& fullname, const Options& options);

// The name the workbook is saved under: the format written is Office Open XML, so a name without
// the .xlsx extension gets it (an .xls extension is replaced).
QString workbookName(const QString& chosen);

// "PO 07-08 A 0703": the name a saved form or report of the order is proposed under. Characters
// that a file name cannot hold become "-".
QString formName(const QString& yrsr, const QString& potype, const QString& pono);

// Runs the export as "Save Excel" does: the row check, the save dialog (skipped when `fullname` is
// given; it opens in the folder last used, proposing options.proposedName), the workbook, and the
// messages through the dialogs seam. Returns the outcome.
Result run(const host::DataStore& rows, const QString& attn, const QString& fullname, Options options);

// The same for the headless export, reading the rows as it writes them (exportRead) into
// `fullname`: "No Records" when the order has no row, the failure or success messages as run's.
Result runRead(host::DataStore& source, const QVariantList& args, const QString& attn,
               const QString& fullname, Options options);

}  // namespace poform
