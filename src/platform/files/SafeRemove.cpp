/*
 * Removes an entry and all below it through descriptors only. A look that does not follow links
 * decides whether the entry is unlinked as it is or opened as a folder. Inside a folder, walkBelow
 * unlinks every non-folder as it meets it, and the leave callback removes each folder from its
 * parent once its entries are done, so folders go empty, innermost first. removeTreeAt picks the
 * variant by WalkHold.
 */
#include "platform/files/SafeRemove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files/NoFollowFolder.h"
#include "platform/files/SecureFile.h"
#include "platform/files/TreeWalk.h"

namespace osmi::platform {
namespace {

// Removes what is not a folder and enters folders.
Visit removingFiles(const WalkItem& item) {
  if (S_ISDIR(item.info.st_mode)) {
    return Visit::kEnter;
  }
  ::unlinkat(item.folderFd, item.name.c_str(), 0);
  return Visit::kPass;
}

bool removeSharedAt(int dirfd, const char* name) {
  struct stat info {};
  if (::fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // Nothing there counts as removed; any other failure of the look is false.
    return errno == ENOENT;
  }
  if (!S_ISDIR(info.st_mode)) {
    return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
  }
  const UniqueFd folder = openFolderAt(dirfd, name);
  if (!folder) {
    // Swapped for a link or a file since the look: that goes as itself.
    if (errno == ELOOP || errno == ENOTDIR) {
      return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
    }
    return false;
  }
  // A folder the walk cannot enter because it became a link or a file is unlinked as itself. One
  // refused for depth (EMFILE) stays, so the last rmdir fails with ENOTEMPTY and the result is
  // false.
  walkBelow(folder.get(), WalkHold::kEveryLevel,
            {removingFiles,
             [](int at, const std::string& entry) { ::unlinkat(at, entry.c_str(), AT_REMOVEDIR); },
             [](const WalkItem& item, int error) {
               if (error == ELOOP || error == ENOTDIR) {
                 ::unlinkat(item.folderFd, item.name.c_str(), 0);
               }
               return Visit::kPass;
             }});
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
  const UniqueFd folder = openFolderAt(folderFd, name);
  if (folder) {
    walkBelow(folder.get(), WalkHold::kTwoDescriptors,
              {removingFiles, removeFolderEntry, [](const WalkItem& item, int) {
                 removeFolderEntry(item.folderFd, item.name);
                 return Visit::kPass;
               }});
  }
  removeFolderEntry(folderFd, name);
  // Success is judged by a fresh look, not by how the walk ended, so a kLost walk or an entry that
  // came back gives false.
  return ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace

bool removeTreeAt(int dirfd, const std::string& name, WalkHold hold) {
  if (hold == WalkHold::kTwoDescriptors) {
    return removeOursAt(dirfd, name);
  }
  return removeSharedAt(dirfd, name.c_str());
}

}  // namespace osmi::platform
