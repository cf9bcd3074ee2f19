/*
 * Ties the names of the four stock and price tool windows, taken from the shared name list, to
 * factories that each build a new window of that class for the registry.
 */
#include "tools/register.h"

#include "host/ui/registry.h"
#include "reports/names.h"
#include "tools/w_chkstock.h"
#include "tools/w_lastpurcont.h"
#include "tools/w_rmcurrprice.h"
#include "tools/w_siimodify.h"

void registerToolsWindows() {
    host::WindowRegistry& r = host::WindowRegistry::instance();
    r.registerWindow(windows::w_chkstock, [] { return new w_chkstock; });
    r.registerWindow(windows::w_lastpurcont, [] { return new w_lastpurcont; });
    r.registerWindow(windows::w_rmcurrprice, [] { return new w_rmcurrprice; });
    r.registerWindow(windows::w_siimodify, [] { return new w_siimodify; });
}
