#pragma once

#include <QString>

namespace tools {

// The two current prices of a raw material move together: the L price is the I price times 7.7
// (a fixed 77 tenths, used as a double).
inline constexpr double kPriceFactor = 7.7;

// The L price for an I price as the user typed it, in the plain number form ("10" -> "77").
// Text that does not read as a number counts as 0.
QString lPriceFromI(const QString& iText);

// The I price for an L price as the user typed it ("77" -> "10"); non-numbers count as 0.
QString iPriceFromL(const QString& lText);

}  // namespace tools
