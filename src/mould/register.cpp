/*
 * Registers two window names, each with a factory that builds a new w_rubberstk for its own mould
 * type.
 */
#include "mould/register.h"

#include "host/ui/registry.h"
#include "mould/w_rubberstk.h"
#include "reports/names.h"

void registerMouldWindows() {
    auto& registry = host::WindowRegistry::instance();
    registry.registerWindow(windows::w_rubberstk, [] { return new w_rubberstk(mould::MouldType::Rubber); });
    // The same class serves silver, without the file name box, picture and loader button.
    registry.registerWindow(windows::w_silverstk, [] { return new w_rubberstk(mould::MouldType::Silver); });
}
