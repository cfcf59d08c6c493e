#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/files/PathWalk.h"

namespace osmi::platform {

struct FolderOnPath {
  std::string path;  // as the given path spells it, trailing separators included
  FolderStep step;
};

// Gives the folder at path the mode `folderMode` and adds the bits
// `addToParents` to each folder above it ("/" excluded), keeping the rest
// of their modes. Every change goes through the descriptor of a walk under
// PathRule::kLinksJudged: a link that passes is followed and the folder it
// leads to changed; one that does not is left as it is.
// The result names the folder first, then each folder above it, as the
// path does with its last component removed again and again.
std::vector<FolderOnPath> setFolderModes(const std::string& path, mode_t folderMode,
                                         mode_t addToParents);

}  // namespace osmi::platform
