#include <sys/stat.h>

#include "host/SecretFiles.h"

namespace pontalis {

bool ReadableByOthers(const std::string& path) {
  struct stat st {};
  // Follows a link: what matters is who can read what the name leads to.
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & S_IROTH) != 0;
}

}  // namespace pontalis
