/*
 * Finds the running executable through the /proc/self/exe link, and its directory by cutting after
 * the last slash, with "./" as the fallback.
 */
#include <unistd.h>

#include <array>

#include "base/ExecutablePath.h"

namespace pontalis {

std::string ExecutableFile() {
  std::array<char, 4096> buf{};
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string ExecutableDirectory() {
  const std::string path = ExecutableFile();
  if (path.empty()) return "./";
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

}  // namespace pontalis
