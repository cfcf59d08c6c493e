#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace osmi::platform {

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Closes the descriptor held, if any, and holds fd instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Opens for the files this root process writes in folders that others may
// write as well ("/tmp", the log folder): the last path component is never
// followed when it is a symbolic link, and only a regular file with one link
// is accepted (the "Owned" forms: that the effective user owns, too).
// Nothing is changed on a file that is refused. `flags` is O_RDONLY,
// O_WRONLY or O_RDWR, optionally with O_APPEND.

// Opens the file at path if it is acceptable; invalid otherwise.
UniqueFd openOwnedFile(const std::string& path, int flags);
UniqueFd openRegularFile(const std::string& path, int flags);

// Creates a new file at path with `mode` (less the umask). Fails when
// anything, a link included, is already there.
UniqueFd createNewFile(const std::string& path, int flags, mode_t mode);

// openOwnedFile or openRegularFile, creating the file first when nothing is
// at path.
UniqueFd openOrCreateOwnedFile(const std::string& path, int flags, mode_t mode);
UniqueFd openOrCreateRegularFile(const std::string& path, int flags, mode_t mode);

// Appends data whole or not at all, on a descriptor opened with O_APPEND:
// after a failed or short write the torn piece is cut off again, so the next
// writer does not run into it. Other processes append to the same files
// without a lock, so it is cut only while it is the file's last bytes, read
// back (the descriptor must be open for reading too) and found ours, and
// only back to where it began. False when the data is not there.
bool appendWhole(int fd, std::string_view data);

// Moves the file at `from` to `to` unless something, a link included, is
// already at `to` (errno is then EEXIST). True when moved.
bool renameNoReplace(const std::string& from, const std::string& to);

// `count` letters and digits drawn from the system's random source: a name
// nobody can guess, so nobody can plant something at it first.
std::string unguessableLetters(std::size_t count);

// Writes all of data; false on a failed or short write.
bool writeAll(int fd, std::string_view data);

// Reads from fd to its end, or to `limit` bytes; absent on a read error.
std::optional<std::string> readAll(int fd, size_t limit = SIZE_MAX);

namespace detail {
// One write(2): appendWhole's, handed in where a test stages a short write.
using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;
bool appendWholeWith(int fd, std::string_view data, const WriteCall& writeOnce);

// The platform's rename that never replaces: 0, or the errno value.
int platformRenameNoReplace(const std::string& from, const std::string& to);
}  // namespace detail

}  // namespace osmi::platform
