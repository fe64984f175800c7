/*
 * Reads the computer name; on success GetComputerNameA sets size to the characters copied, without
 * the terminator.
 */
#include <windows.h>

#include <array>

#include "base/InstanceName.h"

namespace pontalis {

std::string HostName() {
  std::array<char, MAX_COMPUTERNAME_LENGTH + 1> buffer{};
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!GetComputerNameA(buffer.data(), &size)) return {};
  return std::string(buffer.data(), size);
}

}  // namespace pontalis
