#include "platform/files/TreeWalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/files/FolderEntries.h"

namespace osmi::platform {
namespace {

struct Level {
  std::string name;  // of the folder in the one above
  dev_t device;
  ino_t inode;
  std::vector<std::string> entries;
  std::size_t next = 0;
};

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

void walkBelow(int topFd, const VisitItem& visit, const LeaveFolder& leave) {
  int current = ::openat(topFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat top {};
  if (current < 0 || ::fstat(current, &top) != 0) {
    closeFd(current);
    return;
  }
  std::vector<Level> levels;
  levels.push_back({"", top.st_dev, top.st_ino, folderEntries(current)});
  while (true) {
    Level& level = levels.back();
    if (level.next < level.entries.size()) {
      const std::string name = level.entries[level.next++];
      struct stat info {};
      if (::fstatat(current, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
      const Visit step = visit(current, name, info, levels.size());
      if (step == Visit::kStop) {
        break;
      }
      if (step != Visit::kEnter || !S_ISDIR(info.st_mode)) {
        continue;
      }
      int child = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened {};
      if (child < 0 || ::fstat(child, &opened) != 0) {
        closeFd(child);
        leave(current, name);
        continue;
      }
      closeFd(current);
      current = child;
      levels.push_back({name, opened.st_dev, opened.st_ino, folderEntries(current)});
      continue;
    }
    const std::string name = level.name;
    levels.pop_back();
    if (levels.empty()) {
      break;
    }
    // The folder above must be the one we came from; if not, stop here.
    int above = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (above < 0 || ::fstat(above, &info) != 0 || info.st_dev != levels.back().device ||
        info.st_ino != levels.back().inode) {
      closeFd(above);
      break;
    }
    closeFd(current);
    current = above;
    leave(current, name);
  }
  closeFd(current);
}

}  // namespace osmi::platform
