#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

#include "host/core/result.h"

namespace host {

class Sheet;

struct SheetWriteOptions {
    // The workbook's creation date (docProps/core.xml). Invalid means now; fix it and the same sheet
    // gives the same bytes.
    QDateTime created;
};

// Writes the sheet as a one-sheet .xlsx workbook ("Sheet1") at `path`, through libxlsxwriter, then,
// only when a picture has an outline or an unlocked aspect ratio, a finishing step that adds those to
// the package's drawing (libxlsxwriter cannot). The sheet-wide font becomes the workbook's default
// font, and the default row height follows it. Pictures of identical content are stored once.
//
// The file is an ordinary file of its folder: a new one gets the mode the user's umask gives, a
// replaced one keeps its mode and, where the system allows, its group. A read-only file (no owner
// write permission, as on Windows) is refused. Nothing replaces an existing file until the whole
// workbook is written; the temporaries beside it are removed, and one left there by a run that was
// killed is removed by the next write to the same name. A failure's error names the file and says
// why, in the system's words where the system failed ("No space left on device").
//
// The writer's parts: sheetxlsx.h the libxlsxwriter writer, sheetunits.h the units, sheetdrawing.h
// the drawing's finishing, sheetpackage.h the copy into the saved file; this file the file itself
// (its temporaries and QSaveFile).
Result writeXlsx(const Sheet& sheet, const QString& path, const SheetWriteOptions& options = {});

// The same, throwing RuntimeError with that text.
void saveXlsx(const Sheet& sheet, const QString& path, const SheetWriteOptions& options = {});

// The same file written as the sheet is built: a long sheet never is in memory whole. The builder
// finishes rows in order and hands each finished stretch to flush(), which writes those rows (with
// the merges that end in them and the pictures on them) and has the sheet forget them; finish()
// writes the rest and saves the file. The sheet-wide font must be set before the first flush, and
// written rows cannot change (the sheet throws RuntimeError). Until finish() succeeds, the target is
// untouched: a stream dropped half-way (a cancel, a failure) removes its temporaries.
class XlsxStream {
public:
    XlsxStream(Sheet& sheet, const QString& path, const SheetWriteOptions& options = {});
    ~XlsxStream();
    XlsxStream(const XlsxStream&) = delete;
    XlsxStream& operator=(const XlsxStream&) = delete;

    // Writes the sheet's rows up to `lastRow`. The error names the file.
    Result flush(int lastRow);
    Result finish();
    // Asked between the steps of finish(); false stops the write there as a cancel: the target stays
    // untouched, the temporaries go, and finish() fails ("cancelled").
    void setKeepGoing(std::function<bool()> keepGoing);

private:
    friend Result writeXlsx(const Sheet&, const QString&, const SheetWriteOptions&);
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace host
