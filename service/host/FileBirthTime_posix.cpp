/*
 * Reads a file's birth time in whole seconds through statx, giving nullopt when the call fails or
 * the file system records none; setting it returns false.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "host/FileBirthTime.h"

namespace pontalis {

std::optional<std::time_t> FileBirthTime(const std::string& path) {
  struct statx stx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0) return std::nullopt;
  if ((stx.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  return static_cast<std::time_t>(stx.stx_btime.tv_sec);
}

bool SetFileBirthTime(const std::string& /*path*/, std::time_t /*t*/) { return false; }

}  // namespace pontalis
