/*
 * Implements the directory on POSIX around one open directory descriptor. Each lookup, removal,
 * creation and child open is an *at call relative to that descriptor, so renaming the path or
 * placing a link there afterwards does not redirect them. On failure, each call sets ec from
 * errno; on success, it clears ec.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/SafeDirectory.h"

namespace pontalis {
namespace {

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::unique_ptr<SafeDirectory> SafeDirectory::Open(const std::string& path, bool follow_link,
                                                   std::error_code& ec) {
  // O_NOFOLLOW refuses a link only at the last component; the directories above it may still be
  // links.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    ec = LastError();
    return nullptr;
  }
  ec.clear();
  return std::unique_ptr<SafeDirectory>(new SafeDirectory(path, fd));
}

SafeDirectory::~SafeDirectory() { ::close(Fd(handle_)); }

std::unique_ptr<SafeDirectory> SafeDirectory::OpenChild(const std::string& name,
                                                        std::error_code& ec) const {
  const int fd =
      ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    ec = LastError();
    return nullptr;
  }
  ec.clear();
  // The child is reached through the descriptor; the joined path is only recorded.
  return std::unique_ptr<SafeDirectory>(new SafeDirectory(path_ + "/" + name, fd));
}

bool SafeDirectory::List(std::vector<std::string>* names, std::error_code& ec) const {
  names->clear();
  // A descriptor of its own for the listing: closedir() closes it.
  const int fd = ::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ec = LastError();
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ec = LastError();
    ::close(fd);
    return false;
  }
  // errno is zeroed before each readdir, because a null result means either the end of the
  // directory (errno 0) or a read error.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names->emplace_back(entry->d_name);
    }
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  // At the end, errno 0 gives an empty code and true; a read error gives that code and false, and
  // the names read so far are kept.
  ec = std::error_code(err, std::generic_category());
  return err == 0;
}

EntryType SafeDirectory::TypeOf(const std::string& name, std::error_code& ec) const {
  struct stat st {};
  ec.clear();
  if (::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A name that has vanished gives kGone with ec clear; any other failure gives kOther with ec
    // set.
    if (errno == ENOENT) return EntryType::kGone;
    ec = LastError();
    return EntryType::kOther;
  }
  if (S_ISREG(st.st_mode)) return EntryType::kFile;
  if (S_ISDIR(st.st_mode)) return EntryType::kDirectory;
  if (S_ISLNK(st.st_mode)) return EntryType::kLink;
  // Sockets, FIFOs and devices end up here as kOther, with no error.
  return EntryType::kOther;
}

bool SafeDirectory::Remove(const std::string& name, std::error_code& ec) const {
  // unlinkat without AT_REMOVEDIR never removes a directory and never
  // follows a link: the link itself is what goes.
  if (::unlinkat(Fd(handle_), name.c_str(), 0) != 0) {
    ec = LastError();
    return false;
  }
  ec.clear();
  return true;
}

bool SafeDirectory::MakeChild(const std::string& name, std::error_code& ec) const {
  // Fails with EEXIST when the name is already taken; mode 0755 is narrowed by the umask.
  if (::mkdirat(Fd(handle_), name.c_str(), 0755) != 0) {
    ec = LastError();
    return false;
  }
  ec.clear();
  return true;
}

}  // namespace pontalis
