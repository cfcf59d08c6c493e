/*
 * Copies an open regular file into a new file of a folder in 64 KiB reads, refusing a source over
 * the byte limit both by its size at the start and by what is read, and unlinking the target when
 * anything fails.
 */
#include "platform/install/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/files/UniqueFd.h"

namespace osmi::platform {

bool copyFileInto(int sourceFd, int folderFd, const std::string& name, std::uint64_t byteLimit) {
  struct stat info {};
  if (::fstat(sourceFd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > byteLimit) {
    return false;
  }
  // O_EXCL and O_NOFOLLOW refuse anything already at name, so the unlink below only ever removes
  // the file made here.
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
    // A file that grows while it is read is refused too.
    ok = copied <= byteLimit &&
         writeAll(target, std::string_view(buffer, static_cast<std::size_t>(count)));
  }
  ok = ::close(target) == 0 && ok;
  if (!ok) {
    ::unlinkat(folderFd, name.c_str(), 0);
  }
  return ok;
}

}  // namespace osmi::platform
