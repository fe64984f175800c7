#include "sync/ClockDirectory.h"

#include <system_error>
#include <unordered_set>

namespace pontalis {
namespace {

namespace fs = std::filesystem;

bool Kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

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
  return name.empty() ? "_" : name;
}

std::vector<std::string> ClockDirectoryNames(const std::vector<std::string>& numeros_serie) {
  std::vector<std::string> names;
  names.reserve(numeros_serie.size());
  std::unordered_set<std::string> wanted;  // every clock's own name, folded
  for (const std::string& serie : numeros_serie) {
    names.push_back(ClockDirectoryName(serie));
    wanted.insert(Folded(names.back()));
  }
  std::unordered_set<std::string> taken;
  for (std::string& name : names) {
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

bool ListFiles(const fs::path& directory, std::vector<fs::path>* files, DirectoryProblem* problem) {
  files->clear();
  std::error_code ec;
  const bool exists = fs::exists(directory, ec);
  if (ec) {
    *problem = {directory, ec.message()};
    return false;
  }
  if (!exists) return true;
  fs::directory_iterator it(directory, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const bool is_directory = it->is_directory(ec);
    if (ec) {
      *problem = {it->path(), ec.message()};
      return false;
    }
    if (!is_directory) files->push_back(it->path());
  }
  if (ec) {
    *problem = {directory, ec.message()};
    return false;
  }
  return true;
}

}  // namespace pontalis
