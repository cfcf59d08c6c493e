#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/SecureFile.h"

namespace osmi::platform {

// Folders reached along a path one component at a time, each opened from
// its parent's descriptor without following a link, from "/" down (from the
// working folder for a relative path). A link anywhere on the way, planted
// or swapped in, is seen and never followed.

// What became of one component of the path.
enum class FolderStep {
  kDone,        // opened (and, for setFolderModes, changed as asked)
  kFailed,      // missing, or it could not be opened or changed
  kLink,        // a symbolic link: left as it is, and nothing below it reached
  kNotAFolder,  // something else than a folder: likewise
  kNotReached,  // below a component that was not a folder
};

struct FolderOnPath {
  std::string path;  // as the given path spells it, trailing separators included
  FolderStep step;
};

// The folder at path, opened by that walk; invalid when a component is
// missing, a link or not a folder.
UniqueFd openFolderNoFollow(const std::string& path);

// Gives the folder at path the mode `folderMode` and adds the bits
// `addToParents` to each folder above it ("/" excluded), keeping the rest
// of their modes. Every change goes through the descriptor of that walk.
// The result names the folder first, then each folder above it, as the
// path does with its last component removed again and again.
std::vector<FolderOnPath> setFolderModes(const std::string& path, mode_t folderMode,
                                         mode_t addToParents);

// The entry names of an open folder in listing order, "." and ".." left
// out; empty when it cannot be read. The descriptor stays open and usable.
std::vector<std::string> folderEntries(int folderFd);

}  // namespace osmi::platform
