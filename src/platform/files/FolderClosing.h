#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace osmi::platform {

// A folder whose mode closeFoldersOnPath changed.
struct ClosedFolder {
  std::string path;
  mode_t before;
  mode_t after;
};
struct ClosedFolders {
  std::vector<ClosedFolder> changed;
  bool missing = false;
  std::string why;  // not empty: the walk stopped there, nothing below was closed
};

// Walks to the folder at path under kOnlyRootCanChange, taking the group and
// other write bits from every folder on the way ("/" and the folder
// included) that is root's and not sticky, each before it is judged.
ClosedFolders closeFoldersOnPath(const std::string& path);

}  // namespace osmi::platform
