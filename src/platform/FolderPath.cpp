#include "platform/FolderPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <utility>

namespace osmi::platform {
namespace {

// O_NONBLOCK: a FIFO planted under a folder's name must not hold the walk.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < path.size()) {
    const auto end = path.find('/', start);
    const auto stop = end == std::string::npos ? path.size() : end;
    if (stop > start) {
      names.push_back(path.substr(start, stop - start));
    }
    start = stop + 1;
  }
  return names;
}

// What stands under a name that would not open as a folder; only for the
// caller's report, nothing acts on it.
FolderStep whyNotOpened(int parentFd, const char* name) {
  struct stat info {};
  if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return FolderStep::kFailed;
  }
  if (S_ISLNK(info.st_mode)) {
    return FolderStep::kLink;
  }
  return S_ISDIR(info.st_mode) ? FolderStep::kFailed : FolderStep::kNotAFolder;
}

// Opens each component from its parent's descriptor and hands it to
// visit(fd, index, count), which says whether its work succeeded; a visit's
// failure does not stop the walk. One step per component, outermost first.
// When every component opened, `last` (if given) receives the folder.
template <typename Visit>
std::vector<FolderStep> walk(const std::string& path, Visit&& visit, UniqueFd* last = nullptr) {
  const auto names = components(path);
  std::vector<FolderStep> steps(names.size(), FolderStep::kNotReached);
  UniqueFd parent;
  int parentFd = AT_FDCWD;
  if (!path.empty() && path[0] == '/') {
    parent = UniqueFd(::open("/", kFolderFlags));
    if (!parent) {
      if (!steps.empty()) {
        steps[0] = FolderStep::kFailed;
      }
      return steps;
    }
    parentFd = parent.get();
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    UniqueFd folder(::openat(parentFd, names[i].c_str(), kFolderFlags));
    if (!folder) {
      steps[i] = whyNotOpened(parentFd, names[i].c_str());
      return steps;
    }
    steps[i] = visit(folder.get(), i, names.size()) ? FolderStep::kDone : FolderStep::kFailed;
    parent = std::move(folder);
    parentFd = parent.get();
  }
  if (last != nullptr && parent) {
    *last = std::move(parent);
  }
  return steps;
}

// "/", however many separators spell it.
bool isRoot(const std::string& path) {
  return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

// The path without its last component; a trailing separator is ignored.
std::string withoutLastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return {};
  }
  if (slash == 0) {
    return "/";
  }
  path.resize(slash);
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

UniqueFd openFolderNoFollow(const std::string& path) {
  UniqueFd folder;
  walk(
      path, [](int, std::size_t, std::size_t) { return true; }, &folder);
  return folder;
}

std::vector<FolderOnPath> setFolderModes(const std::string& path, mode_t folderMode,
                                         mode_t addToParents) {
  const auto steps = walk(path, [&](int fd, std::size_t index, std::size_t count) {
    if (index + 1 == count) {
      return ::fchmod(fd, folderMode) == 0;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      return false;
    }
    const mode_t current = info.st_mode & 07777;
    const mode_t wanted = current | addToParents;
    return wanted == current || ::fchmod(fd, wanted) == 0;
  });

  // Each path names one component fewer than the one before, so the k-th
  // from the deepest goes with the k-th step from the end.
  std::vector<FolderOnPath> folders;
  std::string current = path;
  std::size_t remaining = steps.size();
  while (!current.empty() && !isRoot(current) && remaining > 0) {
    folders.push_back({current, steps[--remaining]});
    std::string parent = withoutLastComponent(current);
    if (parent == current) {
      break;
    }
    current = std::move(parent);
  }
  return folders;
}

std::vector<std::string> folderEntries(int folderFd) {
  std::vector<std::string> names;
  const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return names;
  }
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
  if (!dir) {
    ::close(copy);
    return names;
  }
  // The copy shares the read position with folderFd: start from the top.
  ::rewinddir(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  return names;
}

}  // namespace osmi::platform
