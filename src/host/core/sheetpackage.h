#pragma once

#include <QIODevice>
#include <QString>
#include <vector>

#include "host/core/result.h"
#include "host/core/sheetdrawing.h"
#include "host/core/sheetxlsx.h"

// The workbook package copied into the file being saved: as libxlsxwriter wrote it, or with its
// drawing finished (sheetdrawing.h), every other part copied as it is stored (still compressed).
// This uses minizip, the zip library libxlsxwriter itself writes with: a second minizip in the
// process (QuaZip bundles one under the same symbol names) would take libxlsxwriter's calls and
// crash it. The errors say why, in the system's words where writing `target` failed ("No space
// left on device"); the caller names the file.

namespace host::xlsx {

// ---------------------------------------------------------------------------------------------
// Functions

// Copies the package at `source` into `target` as it is.
Result copyPackage(const QString& source, QIODevice& target);

// Copies the package at `source` into `target` (the file `targetName`) finished as `steps` says: the
// drawing with its pictures' outlines, aspect locks and offsets; the sheet with its true merge
// count. Each of those parts is inflated, mended as it streams through and deflated once more; every
// other part is copied as it is stored (still compressed).
Result finishPackage(const QString& source, QIODevice& target, const QString& targetName,
                     const PackageFinish& steps);

}  // namespace host::xlsx
