#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

// The workbook writer's units: what the sheet's points and characters become in libxlsxwriter's
// column widths and pixels and in the drawing's EMU.

namespace host::xlsx {

// ---------------------------------------------------------------------------------------------
// Constants

// Excel lays a sheet out at 96 dpi; a point is 1/72 inch, so a pixel is 0.75 points.
inline constexpr double kScreenDpi = 96;
inline constexpr double kPointsPerInch = 72;
inline constexpr double kPointsPerPixel = 0.75;
// English Metric Units of the drawing: 914400 an inch.
inline constexpr qint64 kEmuPerPixel = 9525;
inline constexpr qint64 kEmuPerPoint = 12700;
// libxlsxwriter counts a column's width in digits of 7 pixels (Calibri 11's, Excel's standard font)
// plus a margin of 5 pixels, stored in 1/256 of a digit.
inline constexpr int kDigitPixels = 7;
inline constexpr int kMarginPixels = 5;
inline constexpr int kWidthSteps = 256;
// A digit of Arial, the advance of a digit in em: what other fonts' digits are taken as.
inline constexpr double kArialDigitAdvance = 1139.0 / 2048.0;

// ---------------------------------------------------------------------------------------------
// Functions

// Excel's widest digit, in pixels at 96 dpi, of the workbook's default font: what a stored column
// width is counted in.
int maxDigitWidth(const QString& fontName, double size);

// The width to hand libxlsxwriter so that Excel draws `pixels`, with `mdw` the default font's
// widest digit.
double lxwColumnWidth(int pixels, int mdw);

// Pixels of a row (height in points) and of a column (width as handed to libxlsxwriter) as
// libxlsxwriter counts them for pictures.
uint32_t lxwRowPixels(double height);
uint32_t lxwColumnPixels(double width);

}  // namespace host::xlsx
