#include <windows.h>

#include <array>

#include "base/ExecutablePath.h"

namespace pontalis {

// The path in the ANSI code page, as the C runtime's file functions take it.
std::string ExecutableFile() {
  std::array<char, MAX_PATH * 4> buf{};
  DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return {};
  return std::string(buf.data(), n);
}

std::string ExecutableDirectory() {
  const std::string path = ExecutableFile();
  if (path.empty()) return ".\\";
  auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? ".\\" : path.substr(0, slash + 1);
}

}  // namespace pontalis
