#pragma once

#include "host/core/settings.h"
#include "host/core/transaction.h"

namespace host {

// The program's one database transaction, shared by every window for the whole run.
Transaction& sqlca();

// Assigns the connection settings of `s` to `t` in the start-up's order (DBMS, password, server,
// login, AutoCommit off, DBParm, database), then the lock wait; does not connect.
void assignConnection(Transaction& t, const Settings& s);

}  // namespace host
