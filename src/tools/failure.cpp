#include "tools/failure.h"

#include "host/core/dialogs.h"

namespace tools {

void reportFailure(const QString& what, const QString& errText) {
    const QString text = errText.isEmpty() ? what : what + QLatin1Char('\n') + errText;
    host::dialogs().messageBox(QString(), text, host::Icon::StopSign);
}

}  // namespace tools
