#include "platform/install/StagingFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files/FolderEntries.h"
#include "platform/files/NoFollowFolder.h"
#include "platform/files/SafeRemove.h"
#include "platform/files/SecureFile.h"
#include "platform/files/TrustedPath.h"
#include "platform/files/UnguessableName.h"
#include "platform/process/Sleeper.h"
#include "platform/process/StopHandler.h"

namespace osmi::platform {
namespace {

// Of every staging folder's name.
constexpr const char* kFolderPrefix = "install.";
// How long a run that makes a folder waits for the parent while another
// process holds it exclusively (a clean-up, or an administrator's flock),
// polled as the instance lock is: past that, no folder.
constexpr int kParentLockPolls = 600;
constexpr std::chrono::milliseconds kParentLockPollInterval{100};

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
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
  return folder.fd.release();
}

// Opens name in folderFd as a folder of ours that nobody else can reach.
int openPrivateFolder(int folderFd, const std::string& name, std::string* why,
                      const std::string& shown) {
  int fd = openFolderAt(folderFd, name).release();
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
  removeTreeAt(parentFd, name, WalkHold::kTwoDescriptors);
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
  // On a descriptor of its own: the lock goes when it is closed. Never
  // waits on the lock itself; while another process holds it, tried again
  // after each of up to `polls` pauses.
  ParentLock(int parentFd, int operation, int polls)
      : fd_(::openat(parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    for (int poll = 0; fd_ >= 0; ++poll) {
      if (::flock(fd_, operation | LOCK_NB) == 0) {
        held_ = true;
        break;
      }
      if (errno == EINTR) {
        continue;
      }
      busy_ = errno == EWOULDBLOCK;
      if (!busy_ || poll == polls) {
        break;
      }
      sleeper().sleepFor(kParentLockPollInterval);
    }
  }
  ~ParentLock() { closeFd(fd_); }
  ParentLock(const ParentLock&) = delete;
  ParentLock& operator=(const ParentLock&) = delete;
  bool held() const { return held_; }
  // Not held because another process held it throughout.
  bool busy() const { return busy_ && !held_; }

 private:
  int fd_;
  bool held_ = false;
  bool busy_ = false;
};

}  // namespace

std::optional<StagingFolder> StagingFolder::create(const std::string& parent, std::string* why) {
  int parentFd = openParent(parent, true, why);
  if (parentFd < 0) {
    return std::nullopt;
  }
  const ParentLock making(parentFd, LOCK_SH, kParentLockPolls);
  if (!making.held()) {
    closeFd(parentFd);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(kParentLockPollInterval *
                                                                         kParentLockPolls);
    fail(why, making.busy() ? parent + " stayed locked by another process for " +
                                  std::to_string(waited.count()) + " s"
                            : parent + " cannot be locked");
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
    const ParentLock looking(parentFd, LOCK_EX, 0);
    const auto names = looking.held() ? folderEntries(parentFd) : std::vector<std::string>();
    for (const std::string& name : names) {
      if (name.rfind(kFolderPrefix, 0) != 0) {
        continue;
      }
      const UniqueFd folder = openFolderAt(parentFd, name);
      if (!folder) {
        removeTreeAt(parentFd, name, WalkHold::kTwoDescriptors);  // not a folder: nobody's staging
        continue;
      }
      // Removed while the lock is ours; a live run's folder is skipped.
      if (::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) {
        removeTreeAt(parentFd, name, WalkHold::kTwoDescriptors);
      }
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

}  // namespace osmi::platform
