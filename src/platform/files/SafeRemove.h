#pragma once

#include <string>

namespace osmi::platform {

// Who can change the folders of a tree, and so how it is walked.
enum class TreeReach {
  // Others may write in it (the agent's folders): a descriptor is held for
  // every level, and folders nested more than a few hundred deep are left
  // in place.
  kShared,
  // Nobody but us can change it (a staging folder and what it holds): the
  // walk climbs back through "..", holding two descriptors at any depth.
  kOursOnly,
};

// Removes the entry `name` of the folder open as `dirfd` (AT_FDCWD for the
// working folder), a folder with all that it holds. Every step goes through
// descriptors and a symbolic link is removed as the link, never followed, so
// nothing outside the entry is touched even when a link is planted or swapped
// in while the removal runs. True when nothing is left under that name.
bool removeTreeAt(int dirfd, const std::string& name, TreeReach reach = TreeReach::kShared);

}  // namespace osmi::platform
