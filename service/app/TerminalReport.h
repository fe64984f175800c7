#pragma once

#include <string>

#include "base/CycleOutcome.h"

namespace pontalis {

// What a foreground run on a terminal tells the person watching it.

// At start: "Pontalis: log em LOG; pasta de dados: DIR; banco: DB", DB as
// DescribeDatabase tells it (never a password), or why it is not known yet.
std::string TerminalStartLine(const std::string& log_path, const std::string& data_directory,
                              const std::string& connection_string,
                              const std::string& base_directory);

// After each cycle: "Pontalis: ciclo das hh:mm, 1.2 s: ok; 2 relógios,
// 25 marcações" or "...: com erros (WHAT)".
std::string TerminalCycleLine(const CycleOutcome& outcome);

}  // namespace pontalis
