#include "platform/files/SafeRemove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files/FolderEntries.h"
#include "platform/files/SecureFile.h"
#include "platform/files/TreeWalk.h"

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

// A folder's entry as itself; a link that took a folder's place goes too.
void removeFolderEntry(int folderFd, const std::string& name) {
  if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0 && errno == ENOTDIR) {
    ::unlinkat(folderFd, name.c_str(), 0);
  }
}

bool removeOursAt(int folderFd, const std::string& name) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  if (!S_ISDIR(info.st_mode)) {
    return ::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT;
  }
  UniqueFd folder(
      ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder) {
    walkBelow(
        folder.get(),
        [](int at, const std::string& entry, const struct stat& item, std::size_t) {
          if (S_ISDIR(item.st_mode)) {
            return Visit::kEnter;
          }
          ::unlinkat(at, entry.c_str(), 0);
          return Visit::kPass;
        },
        removeFolderEntry);
  }
  removeFolderEntry(folderFd, name);
  return ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace

bool removeTreeAt(int dirfd, const std::string& name, TreeReach reach) {
  if (reach == TreeReach::kOursOnly) {
    return removeOursAt(dirfd, name);
  }
  return removeAt(dirfd, name.c_str(), 0);
}

}  // namespace osmi::platform
