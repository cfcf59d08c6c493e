/*
 * Lists an open folder's entries through a duplicate descriptor, so closing the DIR stream leaves
 * the caller's descriptor open.
 */
#include "platform/files/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace osmi::platform {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::vector<std::string> folderEntries(int folderFd) {
  std::vector<std::string> names;
  // The duplicate carries close-on-exec; once fdopendir takes it, closedir closes only the
  // duplicate.
  const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return names;
  }
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
  if (!dir) {
    ::close(copy);
    return names;
  }
  // The copy shares the read position with folderFd: start from the top.
  ::rewinddir(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  return names;
}

}  // namespace osmi::platform
