#include "host/core/sheetunits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace host::xlsx {

// ---------------------------------------------------------------------------------------------
// Functions

// Calibri 11 is 7; for others the advance of Arial's digits at the font's pixel size.
int maxDigitWidth(const QString& fontName, double size) {
    if (fontName.compare(QLatin1String("Calibri"), Qt::CaseInsensitive) == 0 && size == 11)
        return kDigitPixels;
    const double ppem = std::floor(size * kScreenDpi / kPointsPerInch + 0.5);
    return std::max(1, int(std::floor(kArialDigitAdvance * ppem + 0.5)));
}

// libxlsxwriter stores widths as counted in 7-pixel digits, Excel reads them in the default font's
// digits (`mdw`): the width chosen is the one whose stored value Excel draws nearest `pixels`.
double lxwColumnWidth(int pixels, int mdw) {
    if (pixels <= 0)
        return 0;
    auto excelPixels = [mdw](double stored) {
        return int(((kWidthSteps * stored + int(kWidthSteps / 2 / mdw)) / kWidthSteps) * mdw);
    };
    // libxlsxwriter 1.1.4's conversion (worksheet.c, _write_col_info), by the pixels it rounds to.
    auto storedWide = [](int n) {
        return double(uint16_t((n + kMarginPixels) / double(kDigitPixels) * kWidthSteps)) / kWidthSteps;
    };
    auto storedNarrow = [](int k) {
        return double(uint16_t(k / double(kDigitPixels) * kWidthSteps)) / kWidthSteps;
    };
    double best = pixels / double(kDigitPixels);
    int bestError = INT32_MAX;
    auto consider = [&](double width, double stored) {
        const int e = std::abs(excelPixels(stored) - pixels);
        if (e < bestError) {
            bestError = e;
            best = width;
        }
    };
    // Below one digit a width is counted in pixels of digit and margin together.
    constexpr int narrowPixels = kDigitPixels + kMarginPixels;
    for (int k = 1; k < narrowPixels && bestError > 0; ++k)
        consider(k / double(narrowPixels), storedNarrow(k));
    const int guess = int(std::lround(pixels * double(kDigitPixels) / mdw)) - kMarginPixels;
    for (int n = std::max(kDigitPixels, guess - 6); n <= guess + 6 && bestError > 0; ++n)
        consider(n / double(kDigitPixels), storedWide(n));
    return best;
}

uint32_t lxwRowPixels(double height) {
    return uint32_t(height / kPointsPerPixel);
}

uint32_t lxwColumnPixels(double width) {
    if (width == 0)
        return 0;
    if (width < 1)
        return uint32_t(width * (kDigitPixels + kMarginPixels) + 0.5);
    return uint32_t(width * kDigitPixels + 0.5) + kMarginPixels;
}

}  // namespace host::xlsx
