/*
 * Closing for UniqueFd, and loops that write or read a descriptor through to the end, retrying any
 * call a signal interrupted (EINTR).
 */
#include "platform/files/UniqueFd.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace osmi::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // Takes other's descriptor and leaves other at -1, then closes the descriptor held before.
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

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // A partial write leaves the rest to the next round.
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::optional<std::string> readAll(int fd, size_t limit) {
  std::string content;
  char buffer[8192];
  while (content.size() < limit) {
    // No read goes past limit. With limit 10000, reads ask for 8192 and then 1808, and the loop
    // ends without knowing whether more remained.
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

}  // namespace osmi::platform
