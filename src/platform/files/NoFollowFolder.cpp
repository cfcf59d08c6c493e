/*
 * Opens folders without following links: a whole path through a PathWalk that refuses every link,
 * one name through a single openat.
 */
#include "platform/files/NoFollowFolder.h"

#include <fcntl.h>

#include "platform/files/PathWalk.h"

namespace osmi::platform {

UniqueFd openFolderNoFollow(const std::string& path) {
  // An empty path would otherwise resolve to the working folder.
  if (path.empty()) {
    return {};
  }
  PathWalk walk(PathRule::kLinksJudged, PathLinks::kNever);
  return walk.open(path, PathEnd::kFolder);
}

UniqueFd openFolderAt(int folderFd, const std::string& name) {
  return UniqueFd(::openat(folderFd, name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

}  // namespace osmi::platform
