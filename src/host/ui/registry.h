#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

#include "host/ui/window.h"

namespace host {

// One instance per window class: opening a window that is open brings it to the front instead.
// Windows are made by factories that the application registers at start-up, so no window needs
// to know another's type.
class WindowRegistry {
public:
    using Factory = std::function<Window*()>;

    static WindowRegistry& instance();

    void registerWindow(const QString& className, Factory factory);
    bool isRegistered(const QString& className) const { return factories_.contains(className); }

    // Opens the window (open event, then shown) or raises the open one; throws RuntimeError for an
    // unknown class.
    Window* open(const QString& className, const QVariant& parm = QVariant());
    Window* find(const QString& className) const;
    // Closes every open window without asking (see Window::closeWithoutAsking).
    void closeAll();

private:
    QHash<QString, Factory> factories_;
    QHash<QString, QPointer<Window>> open_;
};

}  // namespace host
