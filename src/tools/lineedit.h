#pragma once

#include <QLineEdit>

namespace tools {

// The single-line edit of the tool windows. With upper case on, letters become capitals as they are
// typed or pasted, as an edit whose case is "upper" does. gotFocus is raised after the edit's own
// focus handling, so a handler may set the selection without Qt overriding it.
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
