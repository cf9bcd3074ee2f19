#pragma once

#include <QString>
#include <vector>

#include "host/core/result.h"
#include "host/core/sheetdrawing.h"

// The workbook through libxlsxwriter: the sheet's fonts, formats, columns, rows, cells, merges,
// pictures and page set-up as a one-sheet package ("Sheet1"), and what its drawing still needs
// (sheetdrawing.h).

namespace host {

class Sheet;
struct SheetWriteOptions;

namespace xlsx {

// ---------------------------------------------------------------------------------------------
// Functions

// Writes the package at `path`. `finish` receives what the finishing step must do to each
// picture, or is left empty when no picture needs it. The error says why, the caller names the file.
Result writePackage(const Sheet& sheet, const QString& path, const SheetWriteOptions& options,
                    std::vector<PictureFinish>& finish);

}  // namespace xlsx
}  // namespace host
