/*
 * Formats the lines a foreground run prints on a terminal. One line at start names the log, the
 * data folder and the database. One line after each cycle gives the cycle's start time and length,
 * followed by either the clock and mark counts or the failure summary.
 */
#include "app/TerminalReport.h"

#include <cstdio>

#include "host/DatabaseDescription.h"
#include "status/TimeText.h"

namespace pontalis {

std::string TerminalStartLine(const std::string& log_path, const std::string& data_directory,
                              const std::string& connection_string,
                              const std::string& base_directory) {
  // An empty connection string means the connection library has given none yet, so
  // DescribeDatabase is not called.
  const std::string database = connection_string.empty()
                                   ? std::string("não informado pela biblioteca de conexão")
                                   : DescribeDatabase(connection_string, base_directory);
  return "Pontalis: log em " + log_path + "; pasta de dados: " + data_directory +
         "; banco: " + database;
}

std::string TerminalCycleLine(const CycleOutcome& outcome) {
  const double seconds = std::chrono::duration<double>(outcome.ended - outcome.started).count();
  char length[32];
  // One decimal place is kept, so a cycle of 1.26 s prints "1.3 s".
  std::snprintf(length, sizeof length, "%.1f s", seconds);
  std::string line =
      "Pontalis: ciclo das " + status::LocalHourMinute(outcome.started) + ", " + length + ": ";
  if (!outcome.Succeeded()) return line + "com erros (" + outcome.FailureSummary() + ")";
  long long imported = 0;
  for (const ClockOutcome& clock : outcome.collection.clocks) imported += clock.imported;
  const size_t clocks = outcome.collection.clocks.size();
  // The singular is used only for exactly one: 1 gives "relógio" and "marcação", while 0 or 2
  // gives the plural.
  return line + "ok; " + std::to_string(clocks) + (clocks == 1 ? " relógio, " : " relógios, ") +
         std::to_string(imported) + (imported == 1 ? " marcação" : " marcações");
}

}  // namespace pontalis
