/*
 * Opens a path one component at a time from a descriptor of "/" or the working folder, each
 * through openat with O_NOFOLLOW, so a link is used only after it has been checked. open picks the
 * start and splits the path; resolve steps through the names, calling component for each entry and
 * judged for each folder. When an open fails, component finds out whether the entry is a link and,
 * if it may be followed, walks its target through resolve again. fail keeps the last step and
 * message, which report hands to onFailure.
 */
#include "platform/files/PathWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace osmi::platform {

namespace {

// O_NONBLOCK: a FIFO planted under a folder's name must not hold the walk.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
// No O_DIRECTORY: the end is examined by fileAccepted; O_NOCTTY keeps a terminal from becoming the
// controlling one.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Root, or the user we run as.
bool ownedByUs(const struct stat& info) { return info.st_uid == 0 || info.st_uid == ::geteuid(); }

// Nobody but the owner may add, remove or rename entries, or, in a sticky
// folder, only in their own entries.
bool closedToOthers(const struct stat& info) {
  // No group or other write bit, or the sticky bit: 0755 and 01777 pass, 0775 fails.
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// shown joined with one more component, as a path for the log.
std::string joinedPath(const std::string& shown, const std::string& name) {
  // Keeps "." and ".." out of the logged text: "/a" with ".." gives "/", "/" stays "/", and an
  // empty start gives "..".
  if (name == ".") {
    return shown.empty() ? name : shown;
  }
  if (name == "..") {
    return shown.empty() || shown == "/" ? (shown.empty() ? name : shown)
                                         : withoutLastComponent(shown);
  }
  std::string path = shown;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

}  // namespace

// Splits on '/' and drops empty names: "//a///b/" gives {"a", "b"}; "/" and "" give none.
std::vector<std::string> pathComponents(const std::string& path) {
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

// "/", however many separators spell it.
bool isRootPath(const std::string& path) {
  return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

// The path without its last component; a trailing separator is ignored.
std::string withoutLastComponent(std::string path) {
  // Trailing separators go first, but never all of "/": "/a/b//" becomes "/a/b", then "/a".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  const auto slash = path.find_last_of('/');
  // A lone relative name has no parent text: "a" gives "", while "/a" gives "/".
  if (slash == std::string::npos) {
    return {};
  }
  if (slash == 0) {
    return "/";
  }
  path.resize(slash);
  // Separators before the cut collapse too: "/a//b" gives "/a".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

UniqueFd PathWalk::open(const std::string& path, PathEnd end) {
  // Only a path starting with '/' is walked from "/"; any other, empty included, from the working
  // folder, with shown starting empty.
  const bool absolute = !path.empty() && path[0] == '/';
  const std::string shown(absolute ? 1 : 0, '/');
  UniqueFd start;
  if (absolute) {
    start = root();
  } else {
    start = UniqueFd(::open(".", kFolderFlags));
    // The working folder is visited and judged like any folder, without an index.
    if (start && !judged(start.get(), ".", kNotSpelled)) {
      start.reset();
    }
  }
  if (!start) {
    // A start that fails is reported against index 0, the first component.
    report(0, FolderStep::kFailed);
    return {};
  }
  const auto names = pathComponents(path);
  // An empty or all-separator path names the start folder itself, which only a folder end accepts.
  if (names.empty() && end != PathEnd::kFolder) {
    fail(FolderStep::kNotAFolder, path + " is not a plain file");
    return {};
  }
  return resolve(std::move(start), shown, names, end, true);
}

// "/", visited and judged.
UniqueFd PathWalk::root() {
  UniqueFd fd(::open("/", kFolderFlags));
  if (!fd) {
    std::string text = "/: ";
    text += std::strerror(errno);
    fail(FolderStep::kFailed, std::move(text));
    return {};
  }
  // Invalid both when "/" cannot be opened and when it fails the rule; fail has recorded the
  // reason either way.
  return judged(fd.get(), "/", kNotSpelled) ? std::move(fd) : UniqueFd();
}

bool PathWalk::fail(FolderStep step, std::string text) {
  // Kept for report: resolve passes this step to onFailure once it knows which component led to
  // it.
  lastFailure_ = step;
  why = std::move(text);
  return false;
}

void PathWalk::report(std::size_t index, FolderStep step) {
  if (onFailure) {
    onFailure(index, step);
  }
}

// Visits the folder, then judges it under the rule.
bool PathWalk::judged(int fd, const std::string& shown, std::size_t index) {
  // The visit comes first and runs even for a folder that then fails, so onFolder can change the
  // mode the check below sees.
  if (onFolder) {
    onFolder(fd, shown, index);
  }
  // Under other rules folders are not judged; links are still checked in component.
  if (rule_ != PathRule::kOnlyRootCanChange) {
    return true;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return fail(FolderStep::kFailed, shown + ": " + std::strerror(errno));
  }
  if (!ownedByUs(info)) {
    return fail(FolderStep::kFailed, shown + " is a folder that is not root's");
  }
  if (!closedToOthers(info)) {
    return fail(FolderStep::kFailed, shown + " is a folder that others can change");
  }
  return true;
}

bool PathWalk::fileAccepted(int fd, const std::string& shown, PathEnd end) {
  struct stat info {};
  // Only a regular file passes; a folder, FIFO or device at the end fails as kNotAFolder.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail(FolderStep::kNotAFolder, shown + " is not a plain file");
  }
  if (!ownedByUs(info)) {
    return fail(FolderStep::kFailed, shown + " is a file that is not root's");
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(FolderStep::kFailed, shown + " is a file that others can change");
  }
  // kDataFile also needs a single name: st_nlink 2 fails.
  if (end == PathEnd::kDataFile && info.st_nlink != 1) {
    return fail(FolderStep::kFailed, shown + " is a file with another hard link");
  }
  return true;
}

// The end of `names` walked from the folder `start` (visited and judged
// already); the folders on the way are visited and judged in turn.
// `spelled`: the names are the path's own, so each has its index.
UniqueFd PathWalk::resolve(UniqueFd start, std::string shown, const std::vector<std::string>& names,
                           PathEnd end, bool spelled) {
  UniqueFd current = std::move(start);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const PathEnd wanted = last ? end : PathEnd::kFolder;
    const std::string next = joinedPath(shown, names[i]);
    // Folders inside a followed link's target get kNotSpelled, so indexes only ever name the
    // path's own components.
    const std::size_t index = spelled ? i : kNotSpelled;
    UniqueFd found = component(current.get(), names[i], next, wanted);
    // Only folders are judged here; a file end was checked inside component. A failure deep in a
    // link's target is reported there and again here, under the index of the component that
    // spelled the link.
    if (!found || (wanted == PathEnd::kFolder && !judged(found.get(), next, index))) {
      report(index, lastFailure_);
      return {};
    }
    current = std::move(found);
    shown = next;
  }
  return current;
}

// The entry `name` of the folder parentFd, a link followed when it passes.
UniqueFd PathWalk::component(int parentFd, const std::string& name, const std::string& shown,
                             PathEnd wanted) {
  UniqueFd fd(
      ::openat(parentFd, name.c_str(), wanted == PathEnd::kFolder ? kFolderFlags : kFileFlags));
  if (fd) {
    if (wanted != PathEnd::kFolder && !fileAccepted(fd.get(), shown, wanted)) {
      return {};
    }
    return fd;
  }
  // errno is saved before fstatat overwrites it, for the message when the entry is not a link.
  const int openError = errno;
  struct stat info {};
  if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // missing tells an absent entry (ENOENT) from any other failure to look at it.
    missing = errno == ENOENT;
    fail(FolderStep::kFailed, shown + ": " + std::strerror(errno));
    return {};
  }
  // Not a link: either a non-folder where a folder was wanted, or the open failed for another
  // reason, such as permissions.
  if (!S_ISLNK(info.st_mode)) {
    if (wanted == PathEnd::kFolder && !S_ISDIR(info.st_mode)) {
      fail(FolderStep::kNotAFolder, shown + " is not a folder");
    } else {
      fail(FolderStep::kFailed, shown + ": " + std::strerror(openError));
    }
    return {};
  }
  // PathLinks::kNever refuses every link before any is read.
  if (links_ == PathLinks::kNever) {
    fail(FolderStep::kLink, shown + " is a link");
    return {};
  }
  struct stat folder {};
  // A link is followed only if it is root's or ours and its folder is owned the same way and
  // closed to others or sticky.
  if (!ownedByUs(info)) {
    fail(FolderStep::kLink, shown + " is a link that is not root's");
    return {};
  }
  if (::fstat(parentFd, &folder) != 0 || !ownedByUs(folder) || !closedToOthers(folder)) {
    fail(FolderStep::kLink, shown + " is a link in a folder others can change");
    return {};
  }
  // The count runs across the whole walk, nested links included, so a loop of links ends after
  // kMaxTrustedLinks.
  if (++linksFollowed_ > kMaxTrustedLinks) {
    fail(FolderStep::kLink,
         shown + " is a link beyond " + std::to_string(kMaxTrustedLinks) + " links followed");
    return {};
  }
  char buffer[PATH_MAX];
  const ssize_t length = ::readlinkat(parentFd, name.c_str(), buffer, sizeof buffer);
  // An empty target, or one that fills the buffer and may be cut short, is refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
    fail(FolderStep::kLink, shown + " is a link that cannot be read");
    return {};
  }
  const std::string target(buffer, static_cast<std::size_t>(length));
  const bool absolute = target[0] == '/';
  // A relative target starts from the link's own folder, whose shown text drops the link's name:
  // "/etc/x" gives "/etc".
  const std::string fromShown = absolute ? std::string(1, '/') : withoutLastComponent(shown);
  UniqueFd from;
  if (absolute) {
    from = root();
  } else {
    // A duplicate, because resolve takes ownership of its start while parentFd still belongs to
    // the caller; that folder was already judged.
    from = UniqueFd(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
    if (!from) {
      fail(FolderStep::kFailed, shown + ": " + std::strerror(errno));
    }
  }
  if (!from) {
    return {};
  }
  const auto names = pathComponents(target);
  // A target of separators only names "/", already visited and judged by root.
  if (names.empty()) {
    if (wanted != PathEnd::kFolder) {
      fail(FolderStep::kNotAFolder, shown + " is not a plain file");
      return {};
    }
    return from;
  }
  // The target is walked with the wanted end, so whatever the link leads to meets the same tests
  // as the path's own end.
  return resolve(std::move(from), fromShown, names, wanted, false);
}

}  // namespace osmi::platform
