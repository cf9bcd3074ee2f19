/*
 * Lets the window registry build a new w_tree for windows::w_tree.
 */
#include "tree/register.h"

#include "host/ui/registry.h"
#include "reports/names.h"
#include "tree/w_tree.h"

void registerTreeWindows() {
    host::WindowRegistry::instance().registerWindow(windows::w_tree, [] { return new w_tree; });
}
