#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace host {

// The "modified" event of a single-line edit or edit mask: raised when the user has changed the text
// and then presses Enter or leaves the box. Text set from code does not raise it, and neither does
// leaving a box whose text the user typed back to what it was.
//
//     on(modifiedOf(sle_style_no), &ModifiedNotifier::modified, "modified", [this] { ... });
//
// The notifier is a child of the edit and carries the edit's object name, so a guarded handler
// connected to it is reported under the edit's name.
class ModifiedNotifier : public QObject {
    Q_OBJECT
public:
    explicit ModifiedNotifier(QLineEdit* edit);

    // Measures later changes against the text the box holds now: for a handler that put a text back
    // while the box keeps the focus, so typing the refused text again counts as a change.
    void resetBaseline();

signals:
    void modified();

private:
    void finished();

    QLineEdit* edit_;
    QString baseline_;  // the text when the box took the focus, or when modified was last raised
    bool edited_ = false;
};

// The edit's notifier, made on first use.
ModifiedNotifier* modifiedOf(QLineEdit* edit);

}  // namespace host
