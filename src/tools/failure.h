#pragma once

#include <QString>

#include "host/core/result.h"

namespace tools {

// Tells the user that a change to the database did not go through and was rolled back: `what`
// says which, the database's own error text follows on its own line when there is one. A wait for
// another user's lock that ran out says so instead, the database's words under details.
void reportFailure(const QString& what, const host::Result& failed);

}  // namespace tools
