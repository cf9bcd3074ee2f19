#include "tools/lineedit.h"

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

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent) {}

void LineEdit::setUpperCase(bool on) {
    setValidator(on ? new UpperCaseValidator(this) : nullptr);
}

void LineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit gotFocus();
}

}  // namespace tools
