#include "sync/ClockDirectory.h"

#include <system_error>

namespace pontalis {
namespace {

namespace fs = std::filesystem;

bool Kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string ClockDirectoryName(const std::string& numero_serie) {
  std::string name;
  for (const char c : numero_serie) name.push_back(Kept(c) ? c : '_');
  return name.empty() ? "_" : name;
}

bool PrepareClockDirectory(const fs::path& directory, DirectoryProblem* problem) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec || !fs::is_directory(directory, ec)) {
    if (problem != nullptr) {
      *problem = {directory, ec ? ec.message() : std::string("não é um diretório")};
    }
    return false;
  }
  std::string last_error;
  {
    fs::directory_iterator it(directory, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code remove_ec;
      fs::remove_all(it->path(), remove_ec);
      if (remove_ec) last_error = remove_ec.message();
    }
  }
  // Whatever the deletions said, only an empty directory will do.
  fs::directory_iterator check(directory, ec);
  if (ec) {
    if (problem != nullptr) *problem = {directory, ec.message()};
    return false;
  }
  if (check != fs::directory_iterator()) {
    if (problem != nullptr) {
      *problem = {check->path(), last_error.empty() ? std::string("não foi apagado") : last_error};
    }
    return false;
  }
  return true;
}

std::vector<fs::path> FilesIn(const fs::path& directory) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::exists(directory, ec)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (!entry.is_directory()) files.push_back(entry.path());
  }
  return files;
}

}  // namespace pontalis
