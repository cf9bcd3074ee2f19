#pragma once

#include <QDate>
#include <QString>

namespace host {

// The host's plain number-to-text form: the shortest decimal of at most 15 significant digits
// (77.0 -> "77", 77 / 7.7 -> "10", 12.5 -> "12.5").
QString numberToText(double value);

// Text to number: 0 for text that is not a number.
double textToNumber(const QString& text);

// Decimal rounding to `places` digits, halves away from zero, on the decimal value that the double
// stands for at 15 significant digits (100 * 1.065 -> 107, not 106).
double roundDecimal(double value, int places);

// "dd/mm/yyyy"
QString formatDate(const QDate& date);

}  // namespace host
