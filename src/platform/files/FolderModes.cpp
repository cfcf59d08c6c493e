/*
 * Sets the mode of the folder at a path and adds bits to each folder above it through the
 * descriptors PathWalk opens, then pairs each spelled component's outcome with that folder's path
 * text. The onFolder hook records kDone or kFailed by component index, onFailure records the step
 * where the walk stopped, and components never reached stay kNotReached.
 */
#include "platform/files/FolderModes.h"

#include <sys/stat.h>

#include <utility>

#include "platform/files/PathWalk.h"

namespace osmi::platform {

std::vector<FolderOnPath> setFolderModes(const std::string& path, mode_t folderMode,
                                         mode_t addToParents) {
  PathWalk walk(PathRule::kLinksJudged);
  const auto names = pathComponents(path);
  std::vector<FolderStep> steps(names.size(), FolderStep::kNotReached);
  walk.onFolder = [&](int fd, const std::string&, std::size_t index) {
    // The start folder, "/" and folders inside a followed link's target have no index and are
    // neither changed nor recorded; the folder a link ends at gets the link's own index.
    if (index == PathWalk::kNotSpelled) {
      return;
    }
    bool done = false;
    if (index + 1 == names.size()) {
      done = ::fchmod(fd, folderMode) == 0;
    } else {
      struct stat info {};
      if (::fstat(fd, &info) == 0) {
        const mode_t current = info.st_mode & 07777;
        const mode_t wanted = current | addToParents;
        // No chmod when the bits are already there: 0755 with addToParents 0055 stays 0755 and
        // counts as done.
        done = wanted == current || ::fchmod(fd, wanted) == 0;
      }
    }
    steps[index] = done ? FolderStep::kDone : FolderStep::kFailed;
  };
  walk.onFailure = [&](std::size_t index, FolderStep step) {
    if (index < steps.size()) {
      steps[index] = step;
    }
  };
  walk.open(path, PathEnd::kFolder);

  // Each path names one component fewer than the one before, so the k-th
  // from the deepest goes with the k-th step from the end.
  std::vector<FolderOnPath> folders;
  std::string current = path;
  std::size_t remaining = steps.size();
  // Stops at "/", which has no step, at a relative path's empty parent, or when the steps run out:
  // "/a/b/" gives "/a/b/" with steps[1], then "/a" with steps[0].
  while (!current.empty() && !isRootPath(current) && remaining > 0) {
    folders.push_back({current, steps[--remaining]});
    std::string parent = withoutLastComponent(current);
    if (parent == current) {
      break;
    }
    current = std::move(parent);
  }
  return folders;
}

}  // namespace osmi::platform
