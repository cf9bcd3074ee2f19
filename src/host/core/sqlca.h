#pragma once

#include "host/core/transaction.h"

namespace host {

// The program's one database transaction, shared by every window for the whole run.
Transaction& sqlca();

}  // namespace host
