#include "lmi/UninstallLMI.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CustomLogger.h"
#include "platform/Subprocess.h"
#include "platform/Wildcard.h"

namespace osmi {
namespace {

constexpr const char* kSignature = "-[UninstallLMI unInstall]";

const char* const kInstallerPatterns[] = {"log*me*in*.pkg", "LogMeIn*Installer*.app"};

// Owns a file descriptor.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using ScopedDir = std::unique_ptr<DIR, DirCloser>;

ScopedFd openFolder(int parentFd, const char* name, bool followLink) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  return ScopedFd(::openat(parentFd, name, flags));
}

// Entry names of an open folder in listing order; empty when it cannot be read.
std::vector<std::string> listFolder(int folderFd) {
  std::vector<std::string> names;
  int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return names;
  }
  ScopedDir dir(::fdopendir(copy));
  if (!dir) {
    ::close(copy);
    return names;
  }
  while (dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  return names;
}

// Deeper folders are left in place rather than risk the stack.
constexpr int kMaxFolderDepth = 256;

// Removes the entry `name` of the folder `parentFd`, a folder with all it
// holds. Symbolic links are removed as links and never followed, so nothing
// outside the entry is touched. Failures are ignored.
void removeNoFollow(int parentFd, const char* name, int depth = 0) {
  struct stat info;
  if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (!S_ISDIR(info.st_mode)) {
    ::unlinkat(parentFd, name, 0);
    return;
  }
  if (depth >= kMaxFolderDepth) {
    return;
  }
  if (ScopedFd folder = openFolder(parentFd, name, /*followLink=*/false)) {
    for (const std::string& child : listFolder(folder.get())) {
      removeNoFollow(folder.get(), child.c_str(), depth + 1);
    }
  }
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

bool isInstallerFile(const std::string& name) {
  for (const char* pattern : kInstallerPatterns) {
    if (platform::wildcardMatch(name, pattern)) {
      return true;
    }
  }
  return false;
}

// Any kind of item counts, a dangling link included.
bool itemExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

UninstallLMI::UninstallLMI() = default;

UninstallLMI::UninstallLMI(Paths paths) : paths_(std::move(paths)) {}

bool UninstallLMI::unInstall() {
  const std::string prefix = std::string(kSignature) + ":";
  CustomLogger::MyCustomLog(prefix + "Inside uninstall");

  // The script's status says little; the folder it leaves behind decides.
  int status = platform::runShellCommand(paths_.uninstallerCommand);
  bool success = !itemExists(paths_.supportFolder);
  CustomLogger::MyCustomLog(prefix + "LMI uninstallStatus=" + std::to_string(status));

  removeInstallerFiles();

  if (itemExists(paths_.applicationPath)) {
    removeNoFollow(AT_FDCWD, paths_.applicationPath.c_str());
  }
  return success;
}

void UninstallLMI::removeInstallerFiles() {
  // Every removal goes through the folder's descriptor, so an entry is
  // always removed where it was listed.
  ScopedFd downloads = openFolder(AT_FDCWD, paths_.downloadsFolder.c_str(), /*followLink=*/true);
  if (!downloads) {
    return;
  }
  for (const std::string& name : listFolder(downloads.get())) {
    if (isInstallerFile(name)) {
      CustomLogger::MyCustomLog(std::string(kSignature) + ":Removing install file");
      removeNoFollow(downloads.get(), name.c_str());
    }
  }
}

}  // namespace osmi
