#pragma once

#include <QDateTime>
#include <QString>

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

}  // namespace host
