#include "platform/files/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/files/SecureFile.h"
#include "platform/files/UnguessableName.h"

namespace osmi::platform {
namespace {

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

// The start of the name that goes into the temporary one: short enough
// that the temporary name fits wherever the name itself does, cut where a
// UTF-8 character begins (some file systems take only valid UTF-8).
std::string nameStem(const std::string& name) {
  constexpr std::size_t kLongest = 100;
  if (name.size() <= kLongest) {
    return name;
  }
  std::size_t end = kLongest;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
    --end;
  }
  return name.substr(0, end);
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path, Permissions permissions)
    : path_(std::move(path)), permissions_(permissions) {}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::fail(const std::string& what) {
  error_ = what + ": " + std::strerror(errno);
  discard();
  return false;
}

void ReplacingFile::discard() {
  if (!temporary_.empty()) {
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
  // Owner bits only at first: the group and the others get theirs once
  // the owner and group are right.
  const mode_t mode = permissions_ == Permissions::kNewFile ? 0666 : 0600;
  const std::string stem = folderOf(path_) + "/." + nameStem(nameOf(path_)) + ".";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = stem + unguessableLetters(12);
    fd_ = createNewFile(candidate, O_RDWR, mode);
    if (fd_) {
      temporary_ = std::move(candidate);
      return permissions_ == Permissions::kNewFile || takeOldPermissions();
    }
    if (errno != EEXIST) {
      break;
    }
  }
  return fail("cannot create a file beside \"" + path_ + "\"");
}

bool ReplacingFile::takeOldPermissions() {
  struct stat old {};
  struct stat made {};
  if (::fstat(fd_.get(), &made) != 0) {
    return fail("cannot look at \"" + temporary_ + "\"");
  }
  // A link or anything else at the path is replaced, never looked through.
  if (::lstat(path_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
    old.st_mode = S_IFREG | 0600;
    old.st_uid = made.st_uid;
    old.st_gid = made.st_gid;
  }
  // Owner and group first: a change of owner clears the set-id bits.
  if ((old.st_uid != made.st_uid || old.st_gid != made.st_gid) &&
      ::fchown(fd_.get(), old.st_uid, old.st_gid) != 0) {
    return fail("cannot give \"" + temporary_ + "\" the owner of \"" + path_ + "\"");
  }
  if (::fchmod(fd_.get(), old.st_mode & 07777) != 0) {
    return fail("cannot give \"" + temporary_ + "\" the mode of \"" + path_ + "\"");
  }
  return true;
}

bool ReplacingFile::truncate() {
  if (!fd_) {
    errno = EBADF;
    return fail("file not open");
  }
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
  fd_ = UniqueFd();
  // rename() replaces a link at the destination itself, not its target.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    return fail("cannot move the file to \"" + path_ + "\"");
  }
  temporary_.clear();
  return true;
}

}  // namespace osmi::platform
