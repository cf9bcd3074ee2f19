#include "host/ui/modified.h"

#include <QEvent>
#include <QLineEdit>
#include <functional>

namespace host {

namespace {
// Takes the baseline when the box gets the focus, before the user can type.
class FocusWatch : public QObject {
public:
    FocusWatch(QObject* parent, std::function<void()> onFocusIn)
        : QObject(parent), onFocusIn_(std::move(onFocusIn)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            onFocusIn_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onFocusIn_;
};
}  // namespace

ModifiedNotifier::ModifiedNotifier(QLineEdit* edit) : QObject(edit), edit_(edit), baseline_(edit->text()) {
    setObjectName(edit->objectName());
    edit->installEventFilter(new FocusWatch(this, [this] {
        baseline_ = edit_->text();
        edited_ = false;
    }));
    // textEdited comes from the user only (typing, pasting, cutting, undo), never from setText.
    connect(edit, &QLineEdit::textEdited, this, [this] { edited_ = true; });
    connect(edit, &QLineEdit::editingFinished, this, &ModifiedNotifier::finished);
}

void ModifiedNotifier::resetBaseline() {
    baseline_ = edit_->text();
    edited_ = false;
}

void ModifiedNotifier::finished() {
    const bool changed = edited_ && edit_->text() != baseline_;
    baseline_ = edit_->text();
    edited_ = false;
    if (changed)
        emit modified();
}

ModifiedNotifier* modifiedOf(QLineEdit* edit) {
    if (auto* n = edit->findChild<ModifiedNotifier*>(QString(), Qt::FindDirectChildrenOnly))
        return n;
    return new ModifiedNotifier(edit);
}

}  // namespace host
