#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pontalis {

// Each clock exports into a directory of its own below the work directory,
// so that a file one clock left behind can never be read as another's.

// The directory's name: the serial number with every character other than
// ASCII letters, digits, "-" and "_" replaced by "_" ("_" when empty).
std::string ClockDirectoryName(const std::string& numero_serie);

// The directory names of one step's clocks, in their order. Each is the
// clock's ClockDirectoryName; where an earlier clock of the step has that
// name already (serial numbers that differ only in replaced characters, or
// in case, which a Windows file system does not tell apart), "-2", "-3", ...
// is appended until the name is one that no other clock of the step has.
std::vector<std::string> ClockDirectoryNames(const std::vector<std::string>& numeros_serie);

// Why a clock's directory could not be made ready for an export.
struct DirectoryProblem {
  std::filesystem::path entry;  // what is still there, or the directory itself
  std::string reason;
};

// Creates the directory when missing and deletes every file and link in it
// (a link goes as a link; its target stays), then checks that none is left.
// Subdirectories stay: they are never read. Nothing is looked at through a
// link: the directory's parent (the work directory) may be one, but a link
// found where the clock's directory belongs is removed as a link and a real
// directory made in its place, with `link_removed` (when given) set. Returns
// false, with the entry that stays and why, when the directory cannot be
// made ready.
bool PrepareClockDirectory(const std::filesystem::path& directory, DirectoryProblem* problem,
                           bool* link_removed = nullptr);

// The regular files of a clock's directory (subdirectories left out), in
// the order the system lists them; none when the directory does not exist.
// Returns false, with the directory (or the entry) and the reason, when the
// directory cannot be listed, is a link, or holds an entry that is neither
// a regular file nor a directory (a link, a FIFO, a device): then `files`
// is incomplete and must not be imported.
bool ListFiles(const std::filesystem::path& directory, std::vector<std::filesystem::path>* files,
               DirectoryProblem* problem);

}  // namespace pontalis
