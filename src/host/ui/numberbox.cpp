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

// Takes the blanks off both ends of `input`, the cursor `pos` staying on the same character.
void trimBlanks(QString& input, int& pos) {
    qsizetype lead = 0;
    while (lead < input.size() && input.at(lead).isSpace())
        ++lead;
    const QString trimmed = input.trimmed();
    if (trimmed.size() != input.size()) {
        pos = static_cast<int>(qBound<qsizetype>(0, pos - lead, trimmed.size()));
        input = trimmed;
    }
}

// Why a decimal point or comma `c` is refused in a box of `rules`, `points` counting the points so
// far; empty when it is taken.
QString pointRefusal(const NumberRules& rules, QChar c, int& points) {
    if (!rules.decimals)
        return kNoDecimals.arg(rules.name);
    if (c == u',')
        return kDecimalPoint.arg(rules.name);
    if (++points > 1)
        return kOnePoint.arg(rules.name);
    return QString();
}

// Why a minus sign `c` at `at` is refused in a box of `rules`; empty when it is taken.
QString minusRefusal(const NumberRules& rules, QChar c, qsizetype at) {
    if (!rules.negative)
        return kNoMinus.arg(rules.name);
    if (at != 0)
        return kDigitsOnly.arg(rules.name, c);
    return QString();
}

// Why `input` cannot stand in a box of `rules`, the first reason met from the left; empty when it
// can.
QString refusalOf(const NumberRules& rules, const QString& input) {
    int points = 0;
    int digits = 0;
    bool leadingZeros = true;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        QString why;
        if (c.isDigit() && c.unicode() < 128) {
            if (c != u'0' || !leadingZeros)
                ++digits;
            if (c != u'0')
                leadingZeros = false;
        } else if (c == u'.' || c == u',') {
            why = pointRefusal(rules, c, points);
            leadingZeros = false;  // zeros after the point are digits the value keeps
        } else if (c == u'-' || c == u'\u2212') {
            why = minusRefusal(rules, c, i);
        } else {
            why = kDigitsOnly.arg(rules.name, c);
        }
        if (!why.isEmpty())
            return why;
    }
    if (digits > rules.maxDigits)
        return kTooLong.arg(rules.name).arg(rules.maxDigits);
    return QString();
}
}  // namespace

NumberValidator::NumberValidator(const NumberRules& rules, QObject* parent)
    : QValidator(parent), rules_(rules) {}

QValidator::State NumberValidator::validate(QString& input, int& pos) const {
    trimBlanks(input, pos);
    // A decimal comma where the locale writes one is the decimal point: shown as the point the
    // number is stored with, one character for one so the cursor stays.
    if (rules_.decimals && QLocale().decimalPoint() == QStringLiteral(","))
        input.replace(QLatin1Char(','), QLatin1Char('.'));
    const QString why = refusalOf(rules_, input);
    if (!why.isEmpty()) {
        emit refused(why);
        return Invalid;
    }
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
