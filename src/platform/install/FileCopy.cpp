#include "platform/install/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace osmi::platform {

bool copyFileInto(int sourceFd, int folderFd, const std::string& name, std::uint64_t byteLimit) {
  struct stat info {};
  if (::fstat(sourceFd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > byteLimit) {
    return false;
  }
  int target =
      ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (target < 0) {
    return false;
  }
  bool ok = true;
  std::uint64_t copied = 0;
  char buffer[65536];
  while (ok) {
    const ssize_t count = ::read(sourceFd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      ok = count == 0;
      break;
    }
    copied += static_cast<std::uint64_t>(count);
    ok = copied <= byteLimit;  // a file that grows while it is read
    for (ssize_t done = 0; ok && done < count;) {
      const ssize_t written =
          ::write(target, buffer + done, static_cast<std::size_t>(count - done));
      if (written < 0 && errno == EINTR) {
        continue;
      }
      ok = written > 0;
      done += written > 0 ? written : 0;
    }
  }
  ok = ::close(target) == 0 && ok;
  if (!ok) {
    ::unlinkat(folderFd, name.c_str(), 0);
  }
  return ok;
}

}  // namespace osmi::platform
