#include "main/register.h"

#include "host/ui/registry.h"
#include "main/w_main.h"

void registerMainWindows() {
    host::WindowRegistry::instance().registerWindow(QStringLiteral("w_main"), [] { return new w_main; });
}
