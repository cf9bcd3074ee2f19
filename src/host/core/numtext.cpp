#include "host/core/numtext.h"

#include <QDate>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host {

QString numberToText(double value) {
    if (std::isnan(value) || std::isinf(value))
        return QString();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    QString s = QString::fromLatin1(buf);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    // %.15g may choose an exponent form for very large or small values; keep plain digits.
    if (s.contains(u'e')) {
        std::snprintf(buf, sizeof buf, "%.15f", value);
        s = QString::fromLatin1(buf);
        if (s.contains(u'.')) {
            while (s.endsWith(u'0'))
                s.chop(1);
            if (s.endsWith(u'.'))
                s.chop(1);
        }
    }
    return s;
}

double textToNumber(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

double roundDecimal(double value, int places) {
    if (std::isnan(value) || std::isinf(value))
        return value;
    // Take the decimal the double stands for (15 significant digits), then round that decimal.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    const double decimal = std::strtod(buf, nullptr);
    const double scale = std::pow(10.0, places);
    std::snprintf(buf, sizeof buf, "%.15g", decimal * scale);
    const double scaled = std::strtod(buf, nullptr);
    const double r = std::round(scaled);  // std::round rounds halves away from zero
    return r / scale;
}

QString formatDate(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

}  // namespace host
