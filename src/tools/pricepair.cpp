/*
 * Converts between the two prices at the fixed factor, and checks a typed price before it is
 * written: the pattern admits only digits and one point, so signs and exponents fail, and the
 * digit count keeps out numbers a double cannot hold exactly.
 */
#include "tools/pricepair.h"

#include <QRegularExpression>

#include "host/core/numtext.h"

namespace tools {

QString lPriceFromI(const QString& iText) {
    return host::numberToText(host::textToNumber(iText) * kPriceFactor);
}

QString iPriceFromL(const QString& lText) {
    return host::numberToText(host::textToNumber(lText) / kPriceFactor);
}

std::optional<double> priceToWrite(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^([0-9]*)(?:\\.([0-9]*))?$"));
    const QString t = text.trimmed();
    const QRegularExpressionMatch m = number.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    QString whole = m.captured(1), fraction = m.captured(2);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    while (whole.startsWith(u'0'))
        whole.remove(0, 1);
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    // Only significant digits count: "007.50" trims to "7" and "5", so "75" is two digits;
    // "0.0012" gives "" and "0012", joined and trimmed to "12".
    QString digits = whole + fraction;
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    constexpr qsizetype kDoubleDigits = 15;
    if (digits.size() > kDoubleDigits)
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace tools
