#pragma once

#include <string>

#include "platform/files/TreeWalk.h"

namespace osmi::platform {

// Removes the entry `name` of the folder open as `dirfd` (AT_FDCWD for the
// working folder), a folder with all that it holds. Every step goes through
// descriptors and a symbolic link is removed as the link, never followed, so
// nothing outside the entry is touched even when a link is planted or swapped
// in while the removal runs; `hold` says who can change the tree (with
// kEveryLevel, folders nested more than a few hundred deep are left in
// place). True when nothing is left under that name.
bool removeTreeAt(int dirfd, const std::string& name, WalkHold hold = WalkHold::kEveryLevel);

}  // namespace osmi::platform
