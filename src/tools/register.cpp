#include "tools/register.h"

#include "host/ui/registry.h"
#include "tools/w_chkstock.h"
#include "tools/w_lastpurcont.h"
#include "tools/w_rmcurrprice.h"
#include "tools/w_siimodify.h"

void registerToolsWindows() {
    host::WindowRegistry& r = host::WindowRegistry::instance();
    r.registerWindow(QStringLiteral("w_chkstock"), [] { return new w_chkstock; });
    r.registerWindow(QStringLiteral("w_lastpurcont"), [] { return new w_lastpurcont; });
    r.registerWindow(QStringLiteral("w_rmcurrprice"), [] { return new w_rmcurrprice; });
    r.registerWindow(QStringLiteral("w_siimodify"), [] { return new w_siimodify; });
}
