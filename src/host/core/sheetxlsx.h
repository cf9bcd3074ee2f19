#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/core/result.h"
#include "host/core/sheetdrawing.h"

// The workbook through libxlsxwriter: the sheet's fonts, formats, columns, rows, cells, merges,
// pictures and page set-up as a one-sheet package ("Sheet1"), and what the finishing step still
// needs (sheetdrawing.h, sheetpackage.h).

namespace host {

class Sheet;
class SheetXlsxWriter;
struct SheetWriteOptions;

namespace xlsx {

// ---------------------------------------------------------------------------------------------
// Constants

// The most merges libxlsxwriter counts right (it keeps the count in 16 bits).
inline constexpr uint64_t kMaxLibraryMerges = 0xFFFF;

// ---------------------------------------------------------------------------------------------
// Types

// What the finishing step must do to the closed package.
struct PackageFinish {
    // One entry for each picture of the drawing, or none when no picture needs the step.
    std::vector<PictureFinish> pictures;
    // The sheet's merges: above 65535 libxlsxwriter's count is wrong and the step writes it.
    uint64_t merges = 0;
    bool needed() const { return !pictures.empty() || merges > kMaxLibraryMerges; }
};

// Writes a sheet as a package: rows in order, as many at a time as the caller has finished (the
// sheet may forget them once written), then the rest at close. The errors say why; the caller
// names the file.
class PackageWriter {
public:
    explicit PackageWriter(const Sheet& sheet);
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // Starts the package at `path`; the sheet-wide font must be set by now.
    Result open(const QString& path, const SheetWriteOptions& options);
    // Writes the rows up to `last` that are not yet written, the merges ending in them and the
    // pictures on them.
    Result writeRows(int last);
    // Writes everything else and closes the package; `finish` says what the finishing step must do.
    Result close(PackageFinish& finish);

private:
    std::unique_ptr<SheetXlsxWriter> d_;
};

}  // namespace xlsx
}  // namespace host
