/*
 * Keeps window factories by class name and at most one open window per class name. open brings an
 * existing window forward or builds one through its factory, records it, restores its place, runs
 * its open steps and shows it. closeAll closes every window still alive. Entries are QPointers, so
 * a destroyed window reads as null.
 */
#include "host/ui/registry.h"

#include "host/core/errors.h"

namespace host {

WindowRegistry& WindowRegistry::instance() {
    static WindowRegistry r;
    return r;
}

// A second registration under the same name replaces the first factory.
void WindowRegistry::registerWindow(const QString& className, Factory factory) {
    factories_.insert(className, std::move(factory));
}

// Null when the class was never opened, or when its window was destroyed since then; open then
// builds a new one and replaces the entry.
Window* WindowRegistry::find(const QString& className) const {
    const auto it = open_.constFind(className);
    return it == open_.constEnd() ? nullptr : it.value().data();
}

Window* WindowRegistry::open(const QString& className, const QVariant& parm) {
    if (Window* w = find(className)) {
        // Restored to the state it had before it was minimised (a maximised window stays so).
        if (w->isMinimized())
            w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        w->raise();
        w->activateWindow();
        return w;
    }
    const auto f = factories_.constFind(className);
    if (f == factories_.constEnd())
        throw RuntimeError(QStringLiteral("Cannot open window %1: no such window").arg(className));
    // Recorded before runOpen, so a find for this class during its open steps already returns it.
    Window* w = f.value()();
    open_.insert(className, w);
    w->restorePlace();
    w->runOpen(parm);
    w->assignMnemonics();
    w->fitToScreen();
    if (!w->isVisible())
        w->show();
    // Once shown its frame is known: fitted again with it.
    w->fitToScreen();
    w->raise();
    w->activateWindow();
    return w;
}

void WindowRegistry::closeAll() {
    // Loops over a copy, so changes to open_ during closing cannot disturb the loop; open_ is
    // cleared afterwards in any case.
    const auto windows = open_;
    for (const QPointer<Window>& w : windows) {
        if (w)
            w->closeWithoutAsking();
    }
    open_.clear();
}

}  // namespace host
