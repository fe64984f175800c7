#pragma once

#include "base/CycleOutcome.h"
#include "sync/db/Connection.h"

namespace pontalis {

// Counts the rows of REP_FUNCIONARIO and finds those the push can never
// select (see StuckRow), into `outcome`'s queue_rows, stuck_count and stuck.
// Reads only; throws DatabaseError.
void CountQueue(db::Connection& connection, PushOutcome& outcome);

}  // namespace pontalis
