#pragma once

#include <QString>

namespace tools {

// Tells the user that a change to the database did not go through and was rolled back: `what`
// says which, the database's own error text follows on its own line when there is one.
void reportFailure(const QString& what, const QString& errText);

}  // namespace tools
