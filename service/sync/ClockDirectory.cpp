/*
 * Turns serial numbers into per-clock directory names and gets those directories ready for an
 * export. Names keep only ASCII letters, digits, "-" and "_", and names that clash when case is
 * ignored get a numeric suffix. PrepareClockDirectory opens the work directory through
 * SafeDirectory, puts a real directory in place of a missing one or a link, deletes the files and
 * links inside it, then lists it again to confirm only subdirectories remain. ListFiles later
 * reads back the regular files and fails on links and other entry types, so an incomplete list is
 * never imported.
 */
#include "sync/ClockDirectory.h"

#include <memory>
#include <system_error>
#include <unordered_set>

#include "platform/SafeDirectory.h"

namespace pontalis {
namespace {

namespace fs = std::filesystem;

bool Kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Lowercases ASCII letters only. After ClockDirectoryName a name holds nothing else, so two names
// that are equal here name the same directory on a file system that ignores case.
std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

std::string ClockDirectoryName(const std::string& numero_serie) {
  std::string name;
  for (const char c : numero_serie) name.push_back(Kept(c) ? c : '_');
  // An empty name would join onto the work directory and give the work directory itself, so an
  // empty serial gets "_".
  return name.empty() ? "_" : name;
}

std::vector<std::string> ClockDirectoryNames(const std::vector<std::string>& numeros_serie) {
  std::vector<std::string> names;
  names.reserve(numeros_serie.size());
  // Holding every clock's base name keeps a suffixed name from taking a name a later clock needs.
  // For serials "A-2", "a", "A": "a-2" and "a" are taken, the third clock's "A" clashes with "a",
  // "A-2" is skipped because it is wanted, and the third clock gets "A-3".
  std::unordered_set<std::string> wanted;  // every clock's own name, folded
  for (const std::string& serie : numeros_serie) {
    names.push_back(ClockDirectoryName(serie));
    wanted.insert(Folded(names.back()));
  }
  std::unordered_set<std::string> taken;
  for (std::string& name : names) {
    // The first clock with a name keeps it unchanged; only later clocks are suffixed.
    if (taken.insert(Folded(name)).second) continue;
    // Two clocks in one directory would each read the other's files.
    for (int n = 2;; ++n) {
      const std::string candidate = name + "-" + std::to_string(n);
      if (wanted.count(Folded(candidate)) == 0 && taken.insert(Folded(candidate)).second) {
        name = candidate;
        break;
      }
    }
  }
  return names;
}

bool PrepareClockDirectory(const fs::path& directory, DirectoryProblem* problem,
                           bool* link_removed) {
  const auto fail = [&](const fs::path& entry, const std::string& reason) {
    if (problem != nullptr) *problem = {entry, reason};
    return false;
  };
  if (link_removed != nullptr) *link_removed = false;
  std::error_code ec;
  const fs::path parent = directory.parent_path();
  const std::string name = directory.filename().string();
  // Its error is not checked here: if the parent is still missing, Open fails below with its own
  // error.
  fs::create_directories(parent, ec);
  // The work directory as a whole may be a link (kept on another disk).
  const std::unique_ptr<SafeDirectory> work = SafeDirectory::Open(parent.string(), true, ec);
  if (!work) return fail(parent, ec.message());
  std::unique_ptr<SafeDirectory> own = work->OpenChild(name, ec);
  if (!own) {
    std::error_code type_ec;
    // The entry's type decides. A missing entry is created. A link is removed and replaced by a
    // directory. A real directory that could not be opened fails with the open error. Anything
    // else fails with its type error or a fixed reason.
    switch (work->TypeOf(name, type_ec)) {
      case EntryType::kGone:
        break;
      case EntryType::kLink:
        // Only the link goes: whatever it points at is never looked at.
        if (!work->Remove(name, ec)) return fail(directory, ec.message());
        if (link_removed != nullptr) *link_removed = true;
        break;
      case EntryType::kDirectory:
        return fail(directory, ec.message());
      default:
        return fail(directory, type_ec ? type_ec.message() : std::string("não é um diretório"));
    }
    // An entry that appeared between the check and the creation is accepted here; the reopen below
    // decides whether it will do.
    if (!work->MakeChild(name, ec) && ec != std::errc::file_exists) {
      return fail(directory, ec.message());
    }
    own = work->OpenChild(name, ec);
    if (!own) return fail(directory, ec.message());
  }
  std::vector<std::string> names;
  if (!own->List(&names, ec)) return fail(directory, ec.message());
  std::string last_error;
  for (const std::string& entry : names) {
    std::error_code entry_ec;
    // Subdirectories are kept. A failed removal, other than an entry already gone, is remembered
    // so it can be reported if the entry stays.
    if (own->TypeOf(entry, entry_ec) == EntryType::kDirectory) continue;
    if (!own->Remove(entry, entry_ec) && entry_ec != std::errc::no_such_file_or_directory) {
      last_error = entry_ec.message();
    }
  }
  // Whatever the deletions said, only a directory without files will do.
  if (!own->List(&names, ec)) return fail(directory, ec.message());
  for (const std::string& entry : names) {
    std::error_code entry_ec;
    const EntryType type = own->TypeOf(entry, entry_ec);
    // An entry that vanished between the list and the type check counts as absent.
    if (type == EntryType::kDirectory || type == EntryType::kGone) continue;
    return fail(directory / entry,
                last_error.empty() ? std::string("não foi apagado") : last_error);
  }
  return true;
}

bool ListFiles(const fs::path& directory, std::vector<fs::path>* files, DirectoryProblem* problem) {
  files->clear();
  std::error_code ec;
  const std::unique_ptr<SafeDirectory> own = SafeDirectory::Open(directory.string(), false, ec);
  if (!own) {
    // A directory that was never made holds nothing to import, so the result is true with an empty
    // list.
    if (ec == std::errc::no_such_file_or_directory) return true;
    *problem = {directory, ec.message()};
    return false;
  }
  std::vector<std::string> names;
  if (!own->List(&names, ec)) {
    *problem = {directory, ec.message()};
    return false;
  }
  for (const std::string& name : names) {
    // TypeOf reuses ec, so the default case reports that error when one was set.
    switch (own->TypeOf(name, ec)) {
      case EntryType::kFile:
        files->push_back(directory / name);
        break;
      case EntryType::kDirectory:
      case EntryType::kGone:
        break;
      case EntryType::kLink:
        *problem = {directory / name, "é um link, não um arquivo"};
        return false;
      default:
        *problem = {directory / name, ec ? ec.message() : std::string("não é um arquivo comum")};
        return false;
    }
  }
  return true;
}

}  // namespace pontalis
