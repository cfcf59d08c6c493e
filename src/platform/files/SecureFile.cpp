#include "platform/files/SecureFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace osmi::platform {
namespace {

// O_NONBLOCK keeps a planted FIFO from blocking the open; the check below
// refuses it anyway.
constexpr int kCommonFlags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

enum class Owner { kAnyone, kEffectiveUser };

bool isAcceptable(int fd, Owner owner) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         (owner == Owner::kAnyone || info.st_uid == ::geteuid());
}

UniqueFd withBlockingIo(UniqueFd fd) {
  if (fd) {
    const int current = ::fcntl(fd.get(), F_GETFL);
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
    if (fd || errno != EEXIST) {
      return fd;
    }
  }
  return UniqueFd();
}

// True when the file's bytes from `at` on are exactly `ours`.
bool endsWith(int fd, off_t at, std::string_view ours) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size != at + static_cast<off_t>(ours.size())) {
    return false;
  }
  char buffer[8192];
  while (!ours.empty()) {
    const ssize_t got = ::pread(fd, buffer, std::min(sizeof(buffer), ours.size()), at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0 || std::string_view(buffer, static_cast<size_t>(got)) !=
                        ours.substr(0, static_cast<size_t>(got))) {
      return false;
    }
    ours.remove_prefix(static_cast<size_t>(got));
    at += got;
  }
  return true;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset(std::exchange(other.fd_, -1));
  }
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = fd;
}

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

bool appendWhole(int fd, std::string_view data) {
  return detail::appendWholeWith(fd, data, ::write);
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  const int error = detail::platformRenameNoReplace(from, to);
  if (error == 0) {
    return true;
  }
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    errno = error;
    return false;
  }
  // A file system without such a rename: a hard link never replaces either;
  // the file has two names only until the old one goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::optional<std::string> readAll(int fd, size_t limit) {
  std::string content;
  char buffer[8192];
  while (content.size() < limit) {
    const size_t wanted = std::min(sizeof(buffer), limit - content.size());
    const ssize_t got = ::read(fd, buffer, wanted);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (got == 0) {
      return content;
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  return content;
}

namespace detail {

bool appendWholeWith(int fd, std::string_view data, const WriteCall& writeOnce) {
  // With O_APPEND each write lands at the end as it is then, and leaves the
  // offset after it: only then is it known where our bytes are.
  std::optional<off_t> start;
  off_t end = 0;
  bool inOnePiece = true;
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t count = writeOnce(fd, data.data() + written, data.size() - written);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    const off_t after = ::lseek(fd, 0, SEEK_CUR);
    if (after < 0 || (start && after - count != end)) {
      inOnePiece = false;  // another writer came between our pieces
    }
    if (!start) {
      start = after - count;
    }
    end = after;
    written += static_cast<size_t>(count);
  }
  if (written == data.size()) {
    return true;
  }
  // Another writer may still append between the look and the cut: without
  // a lock that all writers share, the window can only be made small.
  if (start && inOnePiece && endsWith(fd, *start, data.substr(0, written))) {
    (void)::ftruncate(fd, *start);
  }
  return false;
}

}  // namespace detail

std::string unguessableLetters(std::size_t count) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters(count, ' ');
  for (char& letter : letters) {
    letter = kLetters[pick(device)];
  }
  return letters;
}

}  // namespace osmi::platform
