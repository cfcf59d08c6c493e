/*
 * Every open adds O_NOFOLLOW and O_NONBLOCK, then judges the descriptor itself with fstat, so what
 * is checked is the very file opened, not a path that might since have changed. A refused
 * descriptor is closed as its UniqueFd goes; an accepted one has O_NONBLOCK taken off again.
 * openOrCreateChecked joins the plain open to an O_EXCL create.
 */
#include "platform/files/SecureFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace osmi::platform {
namespace {

// O_NONBLOCK keeps a planted FIFO from blocking the open; the check below
// refuses it anyway.
constexpr int kCommonFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

enum class Owner { kAnyone, kEffectiveUser };

bool isAcceptable(int fd, Owner owner) {
  struct stat info {};
  // st_nlink == 1 refuses a hard link to a file kept elsewhere.
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         (owner == Owner::kAnyone || info.st_uid == ::geteuid());
}

UniqueFd withBlockingIo(UniqueFd fd) {
  if (fd) {
    const int current = ::fcntl(fd.get(), F_GETFL);
    // If the flags cannot be changed, the descriptor is dropped and closed: the result is invalid,
    // never a nonblocking one.
    if (current == -1 || ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK) == -1) {
      return UniqueFd();
    }
  }
  return fd;
}

int openRetryingInterrupts(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

UniqueFd openChecked(const std::string& path, int flags, Owner owner) {
  // No O_CREAT is added here, so the mode is not used.
  UniqueFd fd(openRetryingInterrupts(path, flags | kCommonFlags, 0));
  if (!fd || !isAcceptable(fd.get(), owner)) {
    return UniqueFd();
  }
  return withBlockingIo(std::move(fd));
}

UniqueFd openOrCreateChecked(const std::string& path, int flags, mode_t mode, Owner owner) {
  // Two rounds cover another writer creating the file between our tries.
  for (int round = 0; round < 2; ++round) {
    UniqueFd fd(openRetryingInterrupts(path, flags | kCommonFlags, 0));
    if (fd) {
      return isAcceptable(fd.get(), owner) ? withBlockingIo(std::move(fd)) : UniqueFd();
    }
    if (errno != ENOENT) {
      return UniqueFd();
    }
    fd = createNewFile(path, flags, mode);
    // EEXIST means someone created the file after our open failed, and the second round opens
    // theirs and judges it. A file this call created itself is returned without being judged.
    if (fd || errno != EEXIST) {
      return fd;
    }
  }
  return UniqueFd();
}

}  // namespace

UniqueFd openOwnedFile(const std::string& path, int flags) {
  return openChecked(path, flags, Owner::kEffectiveUser);
}

UniqueFd openRegularFile(const std::string& path, int flags) {
  return openChecked(path, flags, Owner::kAnyone);
}

UniqueFd createNewFile(const std::string& path, int flags, mode_t mode) {
  UniqueFd fd(openRetryingInterrupts(path, flags | kCommonFlags | O_CREAT | O_EXCL, mode));
  return withBlockingIo(std::move(fd));
}

UniqueFd openOrCreateOwnedFile(const std::string& path, int flags, mode_t mode) {
  return openOrCreateChecked(path, flags, mode, Owner::kEffectiveUser);
}

UniqueFd openOrCreateRegularFile(const std::string& path, int flags, mode_t mode) {
  return openOrCreateChecked(path, flags, mode, Owner::kAnyone);
}

}  // namespace osmi::platform
