#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "base/LogSink.h"

namespace pontalis {

// The device library writes its logs into the folder the program runs in
// (the program's own folder, where the service log is, unless the library's
// CAMINHO_LOG names another): "LogComunica_ddmmyyyy.log" on every day it is
// used and, in debug mode, "VX7100_BaseCom_ddmmyyyy.log" and
// "LogBaseCom_ddmmyyyy_hhmmss.log". Nothing else deletes them.

struct LibraryLogDay {
  int year;
  int month;
  int day;
};

// The date in `name` when the name is exactly one of the library's log
// names with a real calendar date; nullopt for any other name.
std::optional<LibraryLogDay> LibraryLogDate(const std::string& name);

// Deletes from `folder` the library's logs whose date lies `days` or more
// local days before the day of `now`. Only regular files whose name is a
// library log name go; a link is never followed nor removed, nothing else
// is touched. A deletion that fails is logged as "Erro"; the number deleted
// is logged as "Info" when not zero.
int PruneLibraryLogs(const std::string& folder, int days, std::time_t now, LogSink& log);

// Runs PruneLibraryLogs at the first Tick of each local day.
class DailyLibraryLogPruning {
 public:
  DailyLibraryLogPruning(std::string folder, int days, LogSink& log)
      : folder_(std::move(folder)), days_(days), log_(log) {}
  void Tick(std::time_t now);

 private:
  std::string folder_;
  int days_;
  LogSink& log_;
  long long last_day_ = -1;  // days since 1970-01-01 of the last run, local
};

}  // namespace pontalis
