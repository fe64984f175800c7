#pragma once

#include <string>

#include "status/StatusSnapshot.h"

namespace pontalis::status {

// The page's section on the employee queue: how many rows wait, and the
// table with id "stuck-rows" of those the push can never select.
std::string RenderQueueSection(const QueueStatus& queue);

// One line for the terminal's status: "Fila de funcionários: N linhas, M
// que nunca serão enviadas", then one line per stuck row.
std::string QueueLines(const QueueStatus& queue);

}  // namespace pontalis::status
