#include "platform/files/NoFollowFolder.h"

#include "platform/files/PathWalk.h"

namespace osmi::platform {

UniqueFd openFolderNoFollow(const std::string& path) {
  if (path.empty()) {
    return {};
  }
  PathWalk walk(PathRule::kLinksJudged, PathLinks::kNever);
  return walk.open(path, PathEnd::kFolder);
}

}  // namespace osmi::platform
