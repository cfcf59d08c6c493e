#include "platform/files/WholeAppend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace osmi::platform {

namespace {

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

bool appendWhole(int fd, std::string_view data) {
  return detail::appendWholeWith(fd, data, ::write);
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

}  // namespace osmi::platform
