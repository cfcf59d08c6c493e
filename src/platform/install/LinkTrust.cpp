#include "platform/install/LinkTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

#include "platform/files/NoFollowFolder.h"
#include "platform/files/PathWalk.h"
#include "platform/files/SecureFile.h"
#include "platform/files/TreeWalk.h"

namespace osmi::platform {
namespace {

// Links met while following one link's target.
constexpr int kMaxLinkHops = kMaxStagedLinkHops;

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
  const std::vector<std::string> parts = pathComponents(target);
  std::deque<std::string> pending(parts.begin(), parts.end());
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
      const std::vector<std::string> expanded = pathComponents(next);
      pending.insert(pending.begin(), expanded.begin(), expanded.end());
    }
  }
  return true;
}

// Whether the item at top/folders.../name is another user's, or a link
// that leaves top.
bool foreign(int folderFd, const std::string& top, const WalkItem& item) {
  if (item.info.st_uid != ::geteuid()) {
    return true;
  }
  if (!S_ISLNK(item.info.st_mode)) {
    return false;
  }
  char buffer[PATH_MAX];
  const ssize_t length = ::readlinkat(item.folderFd, item.name.c_str(), buffer, sizeof buffer - 1);
  return length < 0 || !linkStaysInside(folderFd, top, item.folders,
                                        std::string(buffer, static_cast<std::size_t>(length)));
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
  const UniqueFd top = openFolderAt(folderFd, name);
  if (!top) {
    return name;
  }
  std::optional<std::string> found;
  const auto report = [&](const std::vector<std::string>& folders, const std::string& item) {
    std::vector<std::string> path = folders;
    path.push_back(item);
    found = joined(name, path);
    return Visit::kStop;
  };
  const WalkEnd end = walkBelow(
      top.get(), WalkHold::kEveryLevel,
      {[&](const WalkItem& item) {
         return foreign(folderFd, name, item) ? report(item.folders, item.name) : Visit::kEnter;
       },
       {},
       // Not entered (too deep for the walk, say): not vouched for.
       [&](const WalkItem& item, int) { return report(item.folders, item.name); }});
  if (end == WalkEnd::kLost && !found) {
    return name;  // never finished: not vouched for
  }
  return found;
}

}  // namespace osmi::platform
