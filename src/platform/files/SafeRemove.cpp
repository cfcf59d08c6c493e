#include "platform/files/SafeRemove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files/FolderPath.h"
#include "platform/files/SecureFile.h"

namespace osmi::platform {
namespace {

// Deeper folders are left in place rather than risk the stack and the
// descriptor table.
constexpr int kMaxFolderDepth = 256;

bool removeAt(int dirfd, const char* name, int depth) {
  struct stat info {};
  if (::fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  if (!S_ISDIR(info.st_mode)) {
    return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
  }
  if (depth >= kMaxFolderDepth) {
    return false;
  }
  UniqueFd folder(
      ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!folder) {
    // Swapped for a link or a file since the look: that goes as itself.
    if (errno == ELOOP || errno == ENOTDIR) {
      return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
    }
    return false;
  }
  for (const std::string& child : folderEntries(folder.get())) {
    removeAt(folder.get(), child.c_str(), depth + 1);
  }
  return ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

bool removeTreeAt(int dirfd, const std::string& name) { return removeAt(dirfd, name.c_str(), 0); }

}  // namespace osmi::platform
