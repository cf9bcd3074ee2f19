#include "host/ui/numberbox.h"

#include <QLineEdit>
#include <QLocale>
#include <QToolTip>

namespace host {

namespace {
const char* const kRefusal = "refusal";
const QString kNoDecimals = QStringLiteral("%1 takes whole numbers only: no decimal point.");
const QString kDecimalPoint = QStringLiteral("%1: type the decimal point as \".\", not \",\".");
const QString kNoMinus = QStringLiteral("%1 cannot be below 0: no minus sign.");
const QString kDigitsOnly = QStringLiteral("%1 takes digits only (\"%2\" is not one).");
const QString kOnePoint = QStringLiteral("%1 takes one decimal point at most.");
const QString kTooLong = QStringLiteral("%1 holds at most %2 digits.");
}  // namespace

NumberValidator::NumberValidator(const NumberRules& rules, QObject* parent)
    : QValidator(parent), rules_(rules) {}

QValidator::State NumberValidator::validate(QString& input, int& pos) const {
    qsizetype lead = 0;
    while (lead < input.size() && input.at(lead).isSpace())
        ++lead;
    const QString trimmed = input.trimmed();
    if (trimmed.size() != input.size()) {
        pos = static_cast<int>(qBound<qsizetype>(0, pos - lead, trimmed.size()));
        input = trimmed;
    }
    // A decimal comma where the locale writes one is the decimal point: shown as the point the
    // number is stored with, one character for one so the cursor stays.
    if (rules_.decimals && QLocale().decimalPoint() == QStringLiteral(","))
        input.replace(QLatin1Char(','), QLatin1Char('.'));

    const auto refuse = [this](const QString& why) {
        emit refused(why);
        return Invalid;
    };
    int points = 0;
    int digits = 0;
    bool leadingZeros = true;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            if (c != u'0' || !leadingZeros)
                ++digits;
            if (c != u'0')
                leadingZeros = false;
        } else if (c == u'.' || c == u',') {
            if (!rules_.decimals)
                return refuse(kNoDecimals.arg(rules_.name));
            if (c == u',')
                return refuse(kDecimalPoint.arg(rules_.name));
            if (++points > 1)
                return refuse(kOnePoint.arg(rules_.name));
            leadingZeros = false;  // zeros after the point are digits the value keeps
        } else if (c == u'-' || c == u'\u2212') {
            if (!rules_.negative)
                return refuse(kNoMinus.arg(rules_.name));
            if (i != 0)
                return refuse(kDigitsOnly.arg(rules_.name, c));
        } else {
            return refuse(kDigitsOnly.arg(rules_.name, c));
        }
    }
    if (digits > rules_.maxDigits)
        return refuse(kTooLong.arg(rules_.name).arg(rules_.maxDigits));
    emit refused(QString());
    // An empty box is a box the clerk emptied (its save refuses it); a sign or a point alone is a
    // number not finished yet.
    if (input == QStringLiteral("-") || input == QStringLiteral(".") || input == QStringLiteral("-."))
        return Intermediate;
    return Acceptable;
}

NumberValidator* makeNumberBox(QLineEdit* box, const NumberRules& rules) {
    auto* v = new NumberValidator(rules, box);
    box->setValidator(v);
    QObject::connect(v, &NumberValidator::refused, box, [box](const QString& why) {
        if (why == box->property(kRefusal).toString())
            return;
        box->setProperty(kRefusal, why);
        if (why.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), why, box);
    });
    return v;
}

QString refusal(const QLineEdit* box) {
    return box->property(kRefusal).toString();
}

}  // namespace host
