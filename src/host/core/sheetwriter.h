#pragma once

#include <QDateTime>
#include <QString>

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
// Returns false with `error` naming the file on any failure; a file left at `path` after a failure is
// not a workbook (write to a temporary name and rename, as callers do).
bool writeXlsx(const Sheet& sheet, const QString& path, const SheetWriteOptions& options = {},
               QString* error = nullptr);

// The same, throwing RuntimeError with that text.
void saveXlsx(const Sheet& sheet, const QString& path, const SheetWriteOptions& options = {});

}  // namespace host
