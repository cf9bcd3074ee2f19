#include "host/core/sqlca.h"

namespace host {

Transaction& sqlca() {
    static Transaction t;
    return t;
}

}  // namespace host
