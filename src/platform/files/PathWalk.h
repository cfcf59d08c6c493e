#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/UniqueFd.h"

namespace osmi::platform {

// Folders reached along a path one component at a time, each opened from
// its parent's descriptor, from "/" down (from the working folder for a
// relative path). A link on the way, planted or swapped in, is seen.
//
// A symbolic link is followed only when it is root's (or ours) and lies in
// a folder that only root (or we) can change, so nobody else can have
// planted or swapped it; its target is walked the same way, from "/" or
// from the link's folder.

// What became of one component of the path.
enum class FolderStep {
  kDone,        // opened (and, for setFolderModes, changed as asked)
  kFailed,      // missing, or it could not be opened or changed
  kLink,        // a symbolic link not followed: left as it is, nothing below it reached
  kNotAFolder,  // something else than a folder: likewise
  kNotReached,  // below a component that was not a folder
};

// How the folders on the way are judged.
enum class PathRule {
  // Folders may be writable by others (a download folder is); only links
  // are judged.
  kLinksJudged,
  // Every folder, "/" included, must also be root's (or ours) and writable
  // by nobody else, unless sticky.
  kOnlyRootCanChange,
};

// What must stand at the end of the path.
enum class PathEnd {
  kFolder,
  // A regular file of root's (or ours), writable by nobody else, with no
  // other hard link.
  kDataFile,
  // A regular file of root's (or ours), writable by nobody else.
  kProgram,
};

// Links followed in one walk, as the kernel's own cap.
constexpr int kMaxTrustedLinks = 40;

// The components of a path, outermost first; empty ones are left out.
std::vector<std::string> pathComponents(const std::string& path);

// The path without its last component; a trailing separator is ignored.
std::string withoutLastComponent(std::string path);

// "/", however many separators spell it.
bool isRootPath(const std::string& path);

// Whether the walk follows a link that passes the rule, or no link at all.
enum class PathLinks { kFollowTrusted, kNever };

// One walk under a rule. onFolder sees each folder reached, before it is
// judged, with the index of the path's own component it stands for
// (kNotSpelled for "/" and the folders inside a link's target); onFailure
// hears which component stopped the walk.
class PathWalk {
 public:
  static constexpr std::size_t kNotSpelled = static_cast<std::size_t>(-1);

  explicit PathWalk(PathRule rule, PathLinks links = PathLinks::kFollowTrusted)
      : rule_(rule), links_(links) {}

  std::function<void(int, const std::string&, std::size_t)> onFolder;
  std::function<void(std::size_t, FolderStep)> onFailure;
  bool missing = false;
  std::string why;

  // What stands at path, reached as the rule says: the folder, or the file
  // opened read-only; invalid when the walk stopped.
  UniqueFd open(const std::string& path, PathEnd end);

 private:
  UniqueFd root();
  bool fail(FolderStep step, std::string text);
  void report(std::size_t index, FolderStep step);
  bool judged(int fd, const std::string& shown, std::size_t index);
  bool fileAccepted(int fd, const std::string& shown, PathEnd end);
  UniqueFd resolve(UniqueFd start, std::string shown, const std::vector<std::string>& names,
                   PathEnd end, bool spelled);
  UniqueFd component(int parentFd, const std::string& name, const std::string& shown,
                     PathEnd wanted);

  PathRule rule_;
  PathLinks links_;
  int linksFollowed_ = 0;
  FolderStep lastFailure_ = FolderStep::kFailed;
};

}  // namespace osmi::platform
