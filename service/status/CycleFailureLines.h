#pragma once

#include "base/CycleOutcome.h"
#include "base/LogSink.h"

namespace pontalis::status {

// After each cycle, one "Erro" line for every clock that was not collected
// and for every push the clock refused or that was not sent, beside the
// fixed lines the steps log (some of which are "Info"), so that a search for
// "Erro" finds a failure from the first cycle on. A push that raised was
// logged as "Erro" by the push already and is not repeated.
void LogCycleFailures(const CycleOutcome& outcome, LogSink& log);

}  // namespace pontalis::status
