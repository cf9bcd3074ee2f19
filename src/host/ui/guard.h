#pragma once

#include <QString>
#include <functional>

class QObject;

namespace host {

// Runs one event handler. A host::RuntimeError (or any other exception) thrown inside ends that
// handler only and shows the runtime's error report: what failed, in which handler of which window.
// Returns false when the handler ended that way.
bool runHandler(const QObject* window, const QString& handler, const std::function<void()>& body);

// The title of the error report.
extern const QString kRuntimeErrorTitle;

}  // namespace host
