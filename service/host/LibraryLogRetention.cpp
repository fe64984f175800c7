/*
 * Recognises the device library's dated log names and deletes the old ones by comparing local day
 * numbers, not file times. PruneLibraryLogs lists the folder through SafeDirectory, keeps the
 * names LibraryLogDate accepts and removes only plain files. DailyLibraryLogPruning calls it once
 * per local day.
 */
#include "host/LibraryLogRetention.h"

#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/LocalTime.h"
#include "host/LogRetention.h"
#include "platform/SafeDirectory.h"

namespace pontalis {
namespace {

// The library's log names: stem, "_ddmmyyyy", the time part's length
// ("_hhmmss" or none), ".log".
struct LogName {
  std::string_view stem;
  std::size_t time_digits;
};
constexpr LogName kLogNames[] = {
    {"LogComunica", 0},
    {"VX7100_BaseCom", 0},
    {"LogBaseCom", 6},
};

bool Digits(std::string_view s) {
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

// Has no check of its own: it is called only on text Digits has accepted, at most eight digits
// long.
int Number(std::string_view s) {
  int n = 0;
  for (const char c : s) n = n * 10 + (c - '0');
  return n;
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

long long DayNumber(const LibraryLogDay& d) {
  return DaysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
}

long long LocalDayNumber(std::time_t t) {
  const std::tm tm = ToLocalTime(t);
  return DayNumber({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
}

}  // namespace

std::optional<LibraryLogDay> LibraryLogDate(const std::string& name) {
  const std::string_view text = name;
  for (const LogName& log : kLogNames) {
    const std::size_t time_part = log.time_digits == 0 ? 0 : log.time_digits + 1;
    // The exact length is checked first, which keeps every later substr in range: "LogComunica"
    // needs 11 + 9 + 4 = 24 characters, and "LogBaseCom" needs 10 + 9 + 7 + 4 = 30.
    if (text.size() != log.stem.size() + 9 + time_part + 4) continue;
    if (text.substr(0, log.stem.size()) != log.stem || text[log.stem.size()] != '_') continue;
    std::string_view rest = text.substr(log.stem.size() + 1);
    if (rest.substr(rest.size() - 4) != ".log") continue;
    const std::string_view date = rest.substr(0, 8);
    if (!Digits(date)) continue;
    if (time_part != 0 && (rest[8] != '_' || !Digits(rest.substr(9, log.time_digits)))) continue;
    // The date reads ddmmyyyy: digits 4 to 7 are the year, 2 and 3 the month, 0 and 1 the day.
    const LibraryLogDay d{Number(date.substr(4, 4)), Number(date.substr(2, 2)),
                          Number(date.substr(0, 2))};
    // Impossible dates, such as day 31 of a 30-day month or 29 February outside a leap year, are
    // not log names.
    if (d.year < 1970 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > DaysInMonth(d.year, d.month)) {
      continue;
    }
    return d;
  }
  return std::nullopt;
}

int PruneLibraryLogs(const std::string& folder, int days, std::time_t now, LogSink& log) {
  // Trailing separators are stripped, but a lone "/" is kept.
  std::string path = folder;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  std::error_code ec;
  const std::unique_ptr<SafeDirectory> directory = SafeDirectory::Open(path, true, ec);
  std::vector<std::string> names;
  // A folder that cannot be opened or listed deletes nothing and logs nothing.
  if (!directory || !directory->List(&names, ec)) return 0;
  const long long today = LocalDayNumber(now);
  int deleted = 0;
  for (const std::string& name : names) {
    const std::optional<LibraryLogDay> date = LibraryLogDate(name);
    // With days 30, a log dated 30 local days before today is deleted and one dated 29 days before
    // is kept.
    if (!date || today - DayNumber(*date) < days) continue;
    std::error_code entry_ec;
    // Anything but a plain file, links included, is skipped.
    if (directory->TypeOf(name, entry_ec) != EntryType::kFile) continue;
    if (directory->Remove(name, entry_ec)) {
      ++deleted;
    } else {
      log.GeraLog("Erro", "Log da biblioteca não apagado: " + name + ": " + entry_ec.message());
    }
  }
  if (deleted > 0) {
    log.GeraLog("Info", "Logs da biblioteca com mais de " + std::to_string(days) +
                            " dias apagados: " + std::to_string(deleted));
  }
  return deleted;
}

void DailyLibraryLogPruning::Tick(std::time_t now) {
  const long long today = LocalDayNumber(now);
  // Any change of local day, forwards or backwards, runs the pruning again; since last_day_ starts
  // at -1, the first Tick runs it for any date from 1970 on.
  if (today == last_day_) return;
  last_day_ = today;
  PruneLibraryLogs(folder_, days_, now, log_);
}

}  // namespace pontalis
