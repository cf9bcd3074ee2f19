#include "tree/register.h"

#include "host/ui/registry.h"
#include "tree/w_tree.h"

void registerTreeWindows() {
    host::WindowRegistry::instance().registerWindow(QStringLiteral("w_tree"), [] { return new w_tree; });
}
