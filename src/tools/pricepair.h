#pragma once

#include <QString>
#include <optional>

namespace tools {

// The two current prices of a raw material move together: the L price is the I price times 7.7
// (a fixed 77 tenths, used as a double).
inline constexpr double kPriceFactor = 7.7;

// The L price for an I price as the user typed it, in the plain number form ("10" -> "77").
// Text that does not read as a number counts as 0.
QString lPriceFromI(const QString& iText);

// The I price for an L price as the user typed it ("77" -> "10"); non-numbers count as 0.
QString iPriceFromL(const QString& lText);

// A price box's text as a price to write: a number of 0 or more, surrounding blanks and line ends
// aside. None for anything else: an empty or unfinished number ("", "-", ".", "-."), a negative one,
// or one of more than 15 significant digits (more than a double holds, so not the number typed).
std::optional<double> priceToWrite(const QString& text);

}  // namespace tools
