/*
 * Adds the main window's class to the window registry, built fresh on each open.
 */
#include "main/register.h"

#include "host/ui/registry.h"
#include "main/w_main.h"
#include "reports/names.h"

void registerMainWindows() {
    host::WindowRegistry::instance().registerWindow(windows::w_main, [] { return new w_main; });
}
