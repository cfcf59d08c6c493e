/*
 * Walks depth first with a stack of Level records, one per folder from the top down. Each record
 * holds the folder's device and inode, its entry names read once on entry, and the index of the
 * next one. current is the descriptor of the innermost folder, and folders holds the names leading
 * to it, one fewer than the levels. kEveryLevel parks the parent in heldFd while a child is
 * walked; kTwoDescriptors closes it and climbs back through "..", checked against the recorded
 * identity.
 */
#include "platform/files/TreeWalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/FolderEntries.h"
#include "platform/files/NoFollowFolder.h"

namespace osmi::platform {
namespace {

struct Level {
  dev_t device;
  ino_t inode;
  int heldFd;  // the folder's own descriptor while a deeper one is walked, or -1
  std::vector<std::string> entries;
  std::size_t next = 0;
};

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Back from a walked folder to the one above; false when that cannot be
// done soundly.
bool climb(int& current, WalkHold hold, Level& above) {
  if (hold == WalkHold::kEveryLevel) {
    closeFd(current);
    current = above.heldFd;
    above.heldFd = -1;
    return true;
  }
  // The folder above must be the one we came from.
  int fd = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_dev != above.device ||
      info.st_ino != above.inode) {
    closeFd(fd);
    return false;
  }
  closeFd(current);
  current = fd;
  return true;
}

}  // namespace

WalkEnd walkBelow(int topFd, WalkHold hold, const TreeWalker& walker) {
  // This is a descriptor of our own, so topFd stays the caller's and is never closed here. When it
  // cannot be had, nothing is visited and the walk counts as finished.
  int current = ::openat(topFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat top {};
  if (current < 0 || ::fstat(current, &top) != 0) {
    closeFd(current);
    return WalkEnd::kFinished;
  }
  std::vector<Level> levels;
  std::vector<std::string> folders;  // below the top, one for each level past the first
  levels.push_back({top.st_dev, top.st_ino, -1, folderEntries(current)});
  WalkEnd end = WalkEnd::kFinished;
  while (true) {
    Level& level = levels.back();
    if (level.next < level.entries.size()) {
      const std::string name = level.entries[level.next++];
      struct stat info {};
      if (::fstatat(current, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry gone since the listing is skipped without a visit.
        continue;
      }
      const Visit step = walker.visit(WalkItem{current, name, info, folders});
      if (step == Visit::kStop) {
        end = WalkEnd::kStopped;
        break;
      }
      if (step != Visit::kEnter || !S_ISDIR(info.st_mode)) {
        continue;
      }
      int child = -1;
      // levels.size() is one more than current's depth below the top. At 256 levels current is 255
      // deep, so its subfolders, 256 deep, are refused with EMFILE.
      if (hold == WalkHold::kEveryLevel && levels.size() >= kMaxHeldLevels) {
        errno = EMFILE;
      } else {
        child = openFolderAt(current, name).release();
      }
      struct stat opened {};
      if (child < 0 || ::fstat(child, &opened) != 0) {
        // Saved before closeFd, which may set errno.
        const int openError = errno;
        closeFd(child);
        if (walker.notEntered &&
            walker.notEntered(WalkItem{current, name, info, folders}, openError) == Visit::kStop) {
          end = WalkEnd::kStopped;
          break;
        }
        continue;
      }
      if (hold == WalkHold::kEveryLevel) {
        level.heldFd = current;
      } else {
        closeFd(current);
      }
      current = child;
      folders.push_back(name);
      levels.push_back({opened.st_dev, opened.st_ino, -1, folderEntries(current)});
      continue;
    }
    levels.pop_back();
    if (levels.empty()) {
      break;
    }
    const std::string name = std::move(folders.back());
    folders.pop_back();
    if (!climb(current, hold, levels.back())) {
      end = WalkEnd::kLost;
      break;
    }
    // leave runs in the parent with the child's name, once current is that parent again.
    if (walker.leave) {
      walker.leave(current, name);
    }
  }
  for (Level& level : levels) {
    closeFd(level.heldFd);
  }
  closeFd(current);
  return end;
}

}  // namespace osmi::platform
