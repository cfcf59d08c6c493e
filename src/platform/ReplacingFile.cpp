/*
 * Replaces a file by writing a hidden temporary beside it, named "." plus the name plus 12 random
 * characters. After open, truncate and write go through the temporary's descriptor, and commit
 * fsyncs it and renames it over the target. Any failure records error_ and unlinks the temporary,
 * and so does the destructor, so an uncommitted file never reaches the target path.
 */
#include "platform/ReplacingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

namespace osmi::platform {
namespace {

// For example, "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Unguessable, so that nobody can plant something at the name in advance.
std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // sizeof counts the closing NUL, so the last index is 35 of the 36 characters.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(12, ' ');
  for (char& letter : suffix) {
    letter = kLetters[pick(device)];
  }
  return suffix;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)) {}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::fail(const std::string& what) {
  // errno is read before discard, whose unlink could change it; every caller sets or leaves errno
  // first.
  error_ = what + ": " + std::strerror(errno);
  discard();
  return false;
}

void ReplacingFile::discard() {
  if (!temporary_.empty()) {
    // The descriptor is closed before the name is unlinked.
    fd_ = UniqueFd();
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool ReplacingFile::open() {
  discard();
  if (path_.empty()) {
    errno = ENOENT;
    return fail("no path given");
  }
  if (path_.back() == '/') {
    errno = EISDIR;
    return fail("no file name in \"" + path_ + "\"");
  }
  // For example, "dir/out.txt" gives "dir/.out.txt.", and a suffix is added to that.
  const std::string stem = folderOf(path_) + "/." + nameOf(path_) + ".";
  // Up to 16 names are tried, retrying only when one already exists; any other error stops at
  // once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = stem + randomSuffix();
    fd_ = createNewFile(candidate, O_RDWR, 0666);
    if (fd_) {
      temporary_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  return fail("cannot create a file beside \"" + path_ + "\"");
}

bool ReplacingFile::truncate() {
  if (!fd_) {
    errno = EBADF;
    return fail("file not open");
  }
  // The offset is moved back to 0 so that the next write starts at the beginning.
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) {
    return fail("cannot empty \"" + temporary_ + "\"");
  }
  return true;
}

bool ReplacingFile::write(const uint8_t* data, std::size_t size) {
  if (!fd_) {
    errno = EBADF;
    return fail("file not open");
  }
  if (!writeAll(fd_.get(), std::string_view(reinterpret_cast<const char*>(data), size))) {
    return fail("cannot write \"" + temporary_ + "\"");
  }
  return true;
}

bool ReplacingFile::commit() {
  if (!fd_) {
    errno = EBADF;
    return fail("file not open");
  }
  if (::fsync(fd_.get()) != 0) {
    return fail("cannot flush \"" + temporary_ + "\"");
  }
  // temporary_ is kept until the rename succeeds, so a failing rename still lets fail() unlink it.
  fd_ = UniqueFd();
  // rename() replaces a link at the destination itself, not its target.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    return fail("cannot move the file to \"" + path_ + "\"");
  }
  // Cleared so that the destructor's discard leaves the renamed file alone.
  temporary_.clear();
  return true;
}

}  // namespace osmi::platform
