#include "tools/lineedit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QValidator>

namespace tools {

namespace {
// Accepts every text and turns its letters into capitals, one character for one so the cursor
// stays where it was.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (QChar& c : input)
            c = c.toUpper();
        return Acceptable;
    }
};
}  // namespace

namespace {
// The price check after the text is trimmed of surrounding blanks and line ends, so a cell copied
// from a spreadsheet ("12.5\n") pastes as its number.
class PriceValidator : public QRegularExpressionValidator {
public:
    explicit PriceValidator(QObject* parent)
        : QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*\\.?[0-9]*")), parent) {}
    State validate(QString& input, int& pos) const override {
        qsizetype lead = 0;
        while (lead < input.size() && input.at(lead).isSpace())
            ++lead;
        const QString trimmed = input.trimmed();
        if (trimmed.size() != input.size()) {
            pos = static_cast<int>(qBound<qsizetype>(0, pos - lead, trimmed.size()));
            input = trimmed;
        }
        return QRegularExpressionValidator::validate(input, pos);
    }
};
}  // namespace

QValidator* newPriceValidator(QObject* parent) {
    return new PriceValidator(parent);
}

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent) {}

void LineEdit::setUpperCase(bool on) {
    setValidator(on ? new UpperCaseValidator(this) : nullptr);
}

void LineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit gotFocus();
}

}  // namespace tools
