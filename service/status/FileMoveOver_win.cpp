#include <windows.h>

#include "platform/WinText.h"
#include "status/FileMoveOver.h"

namespace pontalis::status {

std::optional<std::string> MoveFileOver(const std::string& from, const std::string& to) {
  if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::nullopt;
  }
  return SystemErrorText(GetLastError());
}

}  // namespace pontalis::status
