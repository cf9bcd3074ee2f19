/*
 * Gives the window registry one factory each for w_porpt and w_printf, each lambda building a new
 * window.
 */
#include "porpt/register.h"

#include "host/ui/registry.h"
#include "porpt/w_porpt.h"
#include "porpt/w_printf.h"
#include "reports/names.h"

void registerPorptWindows() {
    host::WindowRegistry& r = host::WindowRegistry::instance();
    r.registerWindow(windows::w_porpt, [] { return new w_porpt; });
    r.registerWindow(windows::w_printf, [] { return new w_printf; });
}
