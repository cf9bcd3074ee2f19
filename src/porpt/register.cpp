#include "porpt/register.h"

#include "host/ui/registry.h"
#include "porpt/w_porpt.h"
#include "porpt/w_printf.h"

void registerPorptWindows() {
    host::WindowRegistry& r = host::WindowRegistry::instance();
    r.registerWindow(QStringLiteral("w_porpt"), [] { return new w_porpt; });
    r.registerWindow(QStringLiteral("w_printf"), [] { return new w_printf; });
}
