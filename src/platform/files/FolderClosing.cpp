/*
 * Walks to a folder under kOnlyRootCanChange and, in the hook that runs before each folder is
 * judged, strips group and other write from root's non-sticky folders, so such a folder then
 * passes the rule.
 */
#include "platform/files/FolderClosing.h"

#include <sys/stat.h>

#include "platform/files/PathWalk.h"

namespace osmi::platform {

ClosedFolders closeFoldersOnPath(const std::string& path) {
  PathWalk walk(PathRule::kOnlyRootCanChange);
  ClosedFolders result;
  walk.onFolder = [&](int fd, const std::string& shown, std::size_t) {
    struct stat info {};
    // Folders that cannot be examined, are not root's, are sticky or already lack both bits are
    // left alone and not reported.
    if (::fstat(fd, &info) != 0 || info.st_uid != 0 || (info.st_mode & S_ISVTX) != 0 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
      return;
    }
    const mode_t before = info.st_mode & 07777;
    const mode_t after = before & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    if (::fchmod(fd, after) == 0) {
      result.changed.push_back({shown, before, after});
    }
  };
  walk.open(path, PathEnd::kFolder);
  result.missing = walk.missing;
  result.why = walk.why;
  return result;
}

}  // namespace osmi::platform
