/*
 * Runs one window event handler and turns any exception it throws into a stop-sign error box
 * naming the window and the handler.
 */
#include "host/ui/guard.h"

#include <QObject>
#include <exception>

#include "host/core/dialogs.h"
#include "host/core/errors.h"
#include "host/core/log.h"

namespace host {

const QString kRuntimeErrorTitle = QStringLiteral("kavelrpt Execution Error");

namespace {
void report(const QObject* window, const QString& handler, const QString& what) {
    // A null window gives an empty window name in the report.
    const QString name = window ? window->objectName() : QString();
    const QString text = QStringLiteral("Error: %1\nWindow: %2\nEvent: %3").arg(what, name, handler);
    dialogs().messageBox(kRuntimeErrorTitle, text, Icon::StopSign);
}
}  // namespace

bool runHandler(const QObject* window, const QString& handler, const std::function<void()>& body) {
    // Whatever the handler shows, and the error report below, is logged as this window's.
    const failurelog::HandlerScope scope(window ? window->objectName() : QString(), handler);
    try {
        body();
        return true;
    } catch (const RuntimeError& e) {
        report(window, handler, e.text());
    } catch (const std::exception& e) {
        report(window, handler, QString::fromLocal8Bit(e.what()));
    }
    // Only an exception leads here; any other throw type goes on to the caller.
    return false;
}

}  // namespace host
