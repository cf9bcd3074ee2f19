#pragma once

#include <QLineEdit>

class QValidator;

namespace tools {

// The single-line edit of the tool windows. With upper case on, letters become capitals as they are
// typed or pasted, as an edit whose case is "upper" does. gotFocus is raised after the edit's own
// focus handling, so a handler may set the selection without Qt overriding it.
// What a price box lets the user type: digits with at most one decimal point, after an optional
// leading minus ("12.5", "-3", ".5"). Surrounding blanks and line ends are dropped (a pasted
// spreadsheet cell "12.5\n" is 12.5); letters, a decimal comma, inner blanks and a second point are
// refused as they are typed or pasted. A box may still hold an empty or unfinished number ("", "-",
// "."), which Update refuses.
QValidator* newPriceValidator(QObject* parent);

class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LineEdit(QWidget* parent = nullptr);
    void setUpperCase(bool on);

signals:
    void gotFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace tools
