/*
 * Finds the program's directory by reading the /proc/self/exe link, with a trailing slash, or "./"
 * when that fails.
 */
#include "host/ExecutablePath.h"

#include <unistd.h>

#include <array>

namespace pontalis {

std::string ExecutableDirectory() {
  std::array<char, 4096> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "./";
  std::string path(buf.data(), static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace pontalis
