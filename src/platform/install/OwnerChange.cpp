/*
 * Hands an entry of a folder, and everything under it, to the effective user: the entry itself is
 * taken first, then a tree walk takes each item below it, entering every folder it meets.
 */
#include "platform/install/OwnerChange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/NoFollowFolder.h"
#include "platform/files/TreeWalk.h"

namespace osmi::platform {
namespace {

// One item, given to us when another user owns it; a link as itself.
void takeItem(int folderFd, const std::string& name, const struct stat& info) {
  if (info.st_uid == ::geteuid()) {
    return;
  }
  // A link is skipped after its owner changes because fchmodat with flag 0 would follow it; a
  // failed chown leaves the mode as it was.
  if (::fchownat(folderFd, name.c_str(), ::geteuid(), ::getegid(), AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISLNK(info.st_mode)) {
    return;
  }
  ::fchmodat(folderFd, name.c_str(), info.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID),
             0);
}

}  // namespace

void takeOwnership(int folderFd, const std::string& name) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  takeItem(folderFd, name, info);
  if (!S_ISDIR(info.st_mode)) {
    return;
  }
  const UniqueFd folder = openFolderAt(folderFd, name);
  if (folder) {
    walkBelow(folder.get(), WalkHold::kTwoDescriptors,
              {[](const WalkItem& item) {
                 takeItem(item.folderFd, item.name, item.info);
                 return Visit::kEnter;
               },
               {},
               {}});
  }
}

}  // namespace osmi::platform
