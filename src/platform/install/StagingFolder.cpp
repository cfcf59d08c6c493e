#include "platform/install/StagingFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "platform/files/FolderPath.h"
#include "platform/files/SecureFile.h"
#include "platform/process/StopHandler.h"

namespace osmi::platform {
namespace {

// Deeper trees are not walked rather than risk the stack.
constexpr int kMaxDepth = 256;
// Links met while following one link's target.
constexpr int kMaxLinkHops = kMaxStagedLinkHops;
// Of every staging folder's name.
constexpr const char* kFolderPrefix = "install.";

int openFolderAt(int folderFd, const char* name) {
  return ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

namespace {

std::deque<std::string> componentsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) {
      parts.push_back(path.substr(start, end - start));
    }
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  return parts;
}

std::string joined(const std::string& first, const std::vector<std::string>& rest) {
  std::string path = first;
  for (const auto& part : rest) {
    path += "/" + part;
  }
  return path;
}

// Whether the target of the link at top/below.../link stays inside top,
// resolved as the system would: links met on the way are followed too.
// A path that runs into a missing item leads nowhere and counts as inside;
// one that cannot be looked up for another reason counts as leaving.
bool linkStaysInside(int folderFd, const std::string& top, std::vector<std::string> below,
                     const std::string& target) {
  std::deque<std::string> pending = componentsOf(target);
  if (!target.empty() && target.front() == '/') {
    return false;
  }
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      if (below.empty()) {
        return false;
      }
      below.pop_back();
      continue;
    }
    below.push_back(part);
    const std::string path = joined(top, below);
    struct stat info {};
    if (::fstatat(folderFd, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Only a path that truly ends leads nowhere; one that cannot be
      // looked up (too long, say) is not known to stay inside.
      return errno == ENOENT || errno == ENOTDIR;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++hops > kMaxLinkHops) {
        return false;
      }
      char buffer[PATH_MAX];
      const ssize_t length = ::readlinkat(folderFd, path.c_str(), buffer, sizeof buffer - 1);
      if (length < 0) {
        return false;
      }
      const std::string next(buffer, static_cast<std::size_t>(length));
      if (next.empty() || next.front() == '/') {
        return false;
      }
      below.pop_back();
      std::deque<std::string> expanded = componentsOf(next);
      pending.insert(pending.begin(), expanded.begin(), expanded.end());
    }
  }
  return true;
}

bool fail(std::string* why, const std::string& text) {
  if (why != nullptr) {
    *why = text;
  }
  return false;
}

// "/" and every folder down to path, links followed only where nobody else
// can have planted them; a descriptor of the last one, or -1.
int openTrustedFolder(const std::string& path, std::string* why) {
  auto folder = openTrustedPath(path, PathRule::kOnlyRootCanChange, PathEnd::kFolder);
  if (!folder.fd) {
    fail(why, folder.why);
    return -1;
  }
  return ::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0);
}

// Opens name in folderFd as a folder of ours that nobody else can reach.
int openPrivateFolder(int folderFd, const std::string& name, std::string* why,
                      const std::string& shown) {
  int fd = openFolderAt(folderFd, name.c_str());
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
    closeFd(fd);
    fail(why, shown + " is not a folder of our own");
    return -1;
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    closeFd(fd);
    fail(why, shown + " cannot be closed to others");
    return -1;
  }
  return fd;
}

}  // namespace

namespace {

// The staging parent, made when missing if `make`, with the checks
// described in the header; -1, with the reason in *why, when it fails them.
int openParent(const std::string& parent, bool make, std::string* why) {
  const auto slash = parent.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == parent.size()) {
    fail(why, parent + " is not an absolute folder path");
    return -1;
  }
  const std::string above = slash == 0 ? "/" : parent.substr(0, slash);
  const std::string leaf = parent.substr(slash + 1);
  int aboveFd = openTrustedFolder(above, why);
  if (aboveFd < 0) {
    return -1;
  }
  if (make) {
    ::mkdirat(aboveFd, leaf.c_str(), 0700);  // may be there from before
  }
  const int parentFd = openPrivateFolder(aboveFd, leaf, why, parent);
  closeFd(aboveFd);
  return parentFd;
}

// The removal and the end of its registration in one step, so a stop
// cannot fall between them and leave the folder half removed.
void removeRegistered(int parentFd, const std::string& name, int stopId) {
  StopRegistryLock hold;
  removeEntryAt(parentFd, name);
  unregisterFolder(stopId);
}

}  // namespace

namespace {

// Every run holds an exclusive flock on each staging folder of its own, on
// the folder's descriptor, for as long as the folder is there: the lock
// ends with the process, whatever ends it, so a folder whose lock can be
// had is one that no live run uses. A folder is made and locked under a
// shared lock of the parent, and leftovers are looked for under an
// exclusive one: a folder just made, and not yet locked, is never taken
// for a leftover.
class ParentLock {
 public:
  // On a descriptor of its own: the lock goes when it is closed.
  ParentLock(int parentFd, int operation)
      : fd_(::openat(parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int result = -1;
    do {
      result = fd_ < 0 ? -1 : ::flock(fd_, operation);
    } while (result != 0 && errno == EINTR);
    held_ = result == 0;
  }
  ~ParentLock() { closeFd(fd_); }
  ParentLock(const ParentLock&) = delete;
  ParentLock& operator=(const ParentLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace

std::optional<StagingFolder> StagingFolder::create(const std::string& parent, std::string* why) {
  int parentFd = openParent(parent, true, why);
  if (parentFd < 0) {
    return std::nullopt;
  }
  const ParentLock making(parentFd, LOCK_SH);
  if (!making.held()) {
    closeFd(parentFd);
    fail(why, parent + " cannot be locked");
    return std::nullopt;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = kFolderPrefix + unguessableLetters(12);
    int stopId = -1;
    int error = 0;
    {
      StopRegistryLock hold;
      if (::mkdirat(parentFd, name.c_str(), 0700) == 0) {
        stopId = registerFolder(parentFd, name);
      } else {
        error = errno;
      }
    }
    if (stopId < 0) {
      if (error == EEXIST) {
        continue;
      }
      break;
    }
    int fd = openPrivateFolder(parentFd, name, why, parent + "/" + name);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      closeFd(fd);
      fail(why, parent + "/" + name + " cannot be locked");
    }
    if (fd < 0) {
      removeRegistered(parentFd, name, stopId);
      closeFd(parentFd);
      return std::nullopt;
    }
    return StagingFolder(parent + "/" + name, parentFd, name, fd, stopId);
  }
  closeFd(parentFd);
  fail(why, "no new folder could be made in " + parent);
  return std::nullopt;
}

void StagingFolder::removeLeftovers(const std::string& parent) {
  int parentFd = openParent(parent, false, nullptr);
  if (parentFd < 0) {
    return;
  }
  {
    // A run that is making a folder holds the parent for a moment; its
    // leftovers, if any, wait for the next run.
    const ParentLock looking(parentFd, LOCK_EX | LOCK_NB);
    const auto names = looking.held() ? folderEntries(parentFd) : std::vector<std::string>();
    for (const std::string& name : names) {
      if (name.rfind(kFolderPrefix, 0) != 0) {
        continue;
      }
      int folder = openFolderAt(parentFd, name.c_str());
      if (folder < 0) {
        removeEntryAt(parentFd, name);  // not a folder: nobody's staging
        continue;
      }
      // Removed while the lock is ours; a live run's folder is skipped.
      if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
        removeEntryAt(parentFd, name);
      }
      closeFd(folder);
    }
  }
  closeFd(parentFd);
}

StagingFolder::StagingFolder(std::string path, int parentFd, std::string name, int fd, int stopId)
    : path_(std::move(path)),
      parentFd_(parentFd),
      name_(std::move(name)),
      fd_(fd),
      stopId_(stopId) {}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::move(other.path_)),
      parentFd_(std::exchange(other.parentFd_, -1)),
      name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      stopId_(std::exchange(other.stopId_, -1)) {}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    parentFd_ = std::exchange(other.parentFd_, -1);
    name_ = std::move(other.name_);
    fd_ = std::exchange(other.fd_, -1);
    stopId_ = std::exchange(other.stopId_, -1);
  }
  return *this;
}

StagingFolder::~StagingFolder() { release(); }

void StagingFolder::release() {
  // The folder's lock goes with its descriptor: only once it is removed.
  if (parentFd_ >= 0) {
    removeRegistered(parentFd_, name_, stopId_);
  }
  closeFd(fd_);
  closeFd(parentFd_);
}

namespace {

enum class Visit { kEnter, kPass, kStop };

struct Level {
  std::string name;  // of the folder in the one above
  dev_t device;
  ino_t inode;
  std::vector<std::string> entries;
  std::size_t next = 0;
};

// Walks everything below the open folder `topFd` depth first, links never
// followed, holding two descriptors whatever the depth: it climbs back
// through "..", which is sound only where nobody else can move folders,
// inside a staging folder. `visit` sees each item with its level (1 for an
// entry of the top) and says whether to enter a folder; `leave` is called
// in the folder above once a folder's entries are done, or when it could
// not be entered.
void walkBelow(
    int topFd,
    const std::function<Visit(int, const std::string&, const struct stat&, std::size_t)>& visit,
    const std::function<void(int, const std::string&)>& leave) {
  int current = ::openat(topFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat top {};
  if (current < 0 || ::fstat(current, &top) != 0) {
    closeFd(current);
    return;
  }
  std::vector<Level> levels;
  levels.push_back({"", top.st_dev, top.st_ino, folderEntries(current)});
  while (true) {
    Level& level = levels.back();
    if (level.next < level.entries.size()) {
      const std::string name = level.entries[level.next++];
      struct stat info {};
      if (::fstatat(current, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
      const Visit step = visit(current, name, info, levels.size());
      if (step == Visit::kStop) {
        break;
      }
      if (step != Visit::kEnter || !S_ISDIR(info.st_mode)) {
        continue;
      }
      int child = openFolderAt(current, name.c_str());
      struct stat opened {};
      if (child < 0 || ::fstat(child, &opened) != 0) {
        closeFd(child);
        leave(current, name);
        continue;
      }
      closeFd(current);
      current = child;
      levels.push_back({name, opened.st_dev, opened.st_ino, folderEntries(current)});
      continue;
    }
    const std::string name = level.name;
    levels.pop_back();
    if (levels.empty()) {
      break;
    }
    // The folder above must be the one we came from; if not, stop here.
    int above = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (above < 0 || ::fstat(above, &info) != 0 || info.st_dev != levels.back().device ||
        info.st_ino != levels.back().inode) {
      closeFd(above);
      break;
    }
    closeFd(current);
    current = above;
    leave(current, name);
  }
  closeFd(current);
}

// A folder's entry as itself; a link that took a folder's place goes too.
void removeFolderEntry(int folderFd, const std::string& name) {
  if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0 && errno == ENOTDIR) {
    ::unlinkat(folderFd, name.c_str(), 0);
  }
}

}  // namespace

void removeEntryAt(int folderFd, const std::string& name) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (!S_ISDIR(info.st_mode)) {
    ::unlinkat(folderFd, name.c_str(), 0);
    return;
  }
  int folder = openFolderAt(folderFd, name.c_str());
  if (folder >= 0) {
    walkBelow(
        folder,
        [](int at, const std::string& entry, const struct stat& item, std::size_t) {
          if (S_ISDIR(item.st_mode)) {
            return Visit::kEnter;
          }
          ::unlinkat(at, entry.c_str(), 0);
          return Visit::kPass;
        },
        removeFolderEntry);
    closeFd(folder);
  }
  removeFolderEntry(folderFd, name);
}

namespace {

// One item, given to us when another user owns it; a link as itself.
void takeItem(int folderFd, const std::string& name, const struct stat& info) {
  if (info.st_uid == ::geteuid()) {
    return;
  }
  if (::fchownat(folderFd, name.c_str(), ::geteuid(), ::getegid(), AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISLNK(info.st_mode)) {
    return;
  }
  ::fchmodat(folderFd, name.c_str(), info.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID),
             0);
}

}  // namespace

void takeOwnership(int folderFd, const std::string& name) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  takeItem(folderFd, name, info);
  if (!S_ISDIR(info.st_mode)) {
    return;
  }
  int folder = openFolderAt(folderFd, name.c_str());
  if (folder >= 0) {
    walkBelow(
        folder,
        [](int at, const std::string& entry, const struct stat& item, std::size_t) {
          takeItem(at, entry, item);
          return Visit::kEnter;
        },
        [](int, const std::string&) {});
    closeFd(folder);
  }
}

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

namespace {

// The offending item's path below folderFd, or absent; `below` holds the
// components under `top` of the folder being walked.
std::optional<std::string> foreignBelow(int folderFd, const std::string& top, int walkedFd,
                                        std::vector<std::string>& below, int depth) {
  if (depth >= kMaxDepth) {
    return joined(top, below);  // too deep to vouch for
  }
  for (const std::string& name : folderEntries(walkedFd)) {
    struct stat info {};
    if (::fstatat(walkedFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    below.push_back(name);
    if (info.st_uid != ::geteuid()) {
      return joined(top, below);
    }
    if (S_ISLNK(info.st_mode)) {
      char buffer[PATH_MAX];
      const ssize_t length = ::readlinkat(walkedFd, name.c_str(), buffer, sizeof buffer - 1);
      std::vector<std::string> linkFolder(below.begin(), below.end() - 1);
      if (length < 0 || !linkStaysInside(folderFd, top, linkFolder,
                                         std::string(buffer, static_cast<std::size_t>(length)))) {
        return joined(top, below);
      }
    } else if (S_ISDIR(info.st_mode)) {
      int child = openFolderAt(walkedFd, name.c_str());
      if (child < 0) {
        return joined(top, below);
      }
      auto found = foreignBelow(folderFd, top, child, below, depth + 1);
      closeFd(child);
      if (found) {
        return found;
      }
    }
    below.pop_back();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> firstForeignItem(int folderFd, const std::string& name) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  if (info.st_uid != ::geteuid() || S_ISLNK(info.st_mode)) {
    return name;
  }
  if (!S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  int top = openFolderAt(folderFd, name.c_str());
  if (top < 0) {
    return name;
  }
  std::vector<std::string> below;
  auto found = foreignBelow(folderFd, name, top, below, 0);
  closeFd(top);
  return found;
}

FolderUsage folderUsage(int folderFd, std::size_t depthLimit) {
  FolderUsage usage;
  walkBelow(
      folderFd,
      [&](int, const std::string&, const struct stat& info, std::size_t level) {
        ++usage.items;
        usage.bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
        if (level > depthLimit) {
          usage.tooDeep = true;
          return Visit::kStop;
        }
        return Visit::kEnter;
      },
      [](int, const std::string&) {});
  return usage;
}

}  // namespace osmi::platform
