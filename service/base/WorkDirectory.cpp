/*
 * Recognizes the file names that exports leave in the work directory and deletes only those
 * regular files. IsExportFileName strips an optional staging suffix and the ".txt" extension, then
 * matches the stem against the device library's pattern or the drivers' fixed date pattern.
 * ZeraDiretorio opens the directory through SafeDirectory and lists it. It checks each name and
 * its entry type relative to that handle, removes the matches, and logs only when opening or
 * listing fails.
 */
#include "base/WorkDirectory.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "platform/SafeDirectory.h"

namespace pontalis {
namespace {

constexpr const char* kListingFailed =
    "Verifique se o usuário logado possui permissões de leitura e escrita no diretório do "
    "aplicativo";

// Unlike Hex, rejects the empty string.
bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Accepts only lower-case hex digits; an empty string passes, but the caller always hands it
// exactly 16 characters.
bool Hex(std::string_view s) {
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool SerialPart(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (!kept) return false;
  }
  return true;
}

// "dddd_dd_dd_dd_dd": the drivers' file name without ".txt".
bool DriverStem(std::string_view s) {
  // Example: "2024_01_31_08_15" passes, with underscores at 4, 7, 10 and 13 and digits elsewhere;
  // the digit values are not range-checked.
  if (s.size() != 16) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool separator = i == 4 || i == 7 || i == 10 || i == 13;
    if (separator ? s[i] != '_' : (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

// "REGn_<serial>_ddmmyyyy_hhmmss": the device library's name without ".txt".
bool LibraryStem(std::string_view s) {
  // The character after "REG" must be a digit from 2 to 5, followed by an underscore.
  if (s.size() < 5 || s.substr(0, 3) != "REG" || s[3] < '2' || s[3] > '5' || s[4] != '_') {
    return false;
  }
  s.remove_prefix(5);
  constexpr std::size_t kSuffix = 16;  // "_ddmmyyyy_hhmmss"
  // At least one serial character must come before the suffix. Example:
  // "REG3_AB-12_31012024_081500" leaves "AB-12" as the serial.
  if (s.size() <= kSuffix) return false;
  const std::string_view suffix = s.substr(s.size() - kSuffix);
  if (suffix[0] != '_' || !Digits(suffix.substr(1, 8)) || suffix[9] != '_' ||
      !Digits(suffix.substr(10, 6))) {
    return false;
  }
  return SerialPart(s.substr(0, s.size() - kSuffix));
}

}  // namespace

bool IsExportFileName(const std::string& name) {
  std::string_view s = name;
  // A staged file: ".<16 hex digits>.tmp" after the final name.
  constexpr std::size_t kStaged = 1 + 16 + 4;
  // The staged form is checked first: "REG3_X_31012024_081500.txt.0123456789abcdef.tmp" loses 21
  // characters and then ".txt". A staged file must match the library pattern, never the drivers'
  // one.
  if (s.size() > kStaged && s.substr(s.size() - 4) == ".tmp" && s[s.size() - kStaged] == '.' &&
      Hex(s.substr(s.size() - kStaged + 1, 16))) {
    s.remove_suffix(kStaged);
    // A name with the staging suffix but no ".txt" before it is rejected outright, without trying
    // the plain-name checks.
    if (s.size() < 4 || s.substr(s.size() - 4) != ".txt") return false;
    s.remove_suffix(4);
    return LibraryStem(s);
  }
  if (s.size() < 4 || s.substr(s.size() - 4) != ".txt") return false;
  s.remove_suffix(4);
  return LibraryStem(s) || DriverStem(s);
}

void ZeraDiretorio(const std::string& diretorio, LogSink& log) {
  std::error_code ec;
  // The work directory as a whole may be a link; what lies inside it is
  // looked at and deleted relative to the directory opened here.
  const std::unique_ptr<SafeDirectory> directory = SafeDirectory::Open(diretorio, true, ec);
  if (!directory) {
    // A missing path, or one that is not a directory, ends the call without a log line.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return;
    log.GeraLog("Erro", kListingFailed + ec.message());
    return;
  }
  std::vector<std::string> names;
  // Whatever names List returned are still processed even when it reports failure; that failure is
  // logged after the loop.
  const bool listed = directory->List(&names, ec);
  for (const std::string& name : names) {
    if (!IsExportFileName(name)) continue;
    std::error_code entry_ec;
    // The type is read relative to the open directory, so only entries reported as kFile are
    // removed and links and subdirectories with matching names stay.
    if (directory->TypeOf(name, entry_ec) != EntryType::kFile) continue;
    // The removal result goes into entry_ec and is never read, so an undeletable file is passed
    // over without a log line.
    directory->Remove(name, entry_ec);
  }
  // Here ec still holds the listing's error, because the per-entry calls used entry_ec.
  if (!listed) log.GeraLog("Erro", kListingFailed + ec.message());
}

}  // namespace pontalis
