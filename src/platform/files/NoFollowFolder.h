#pragma once

#include <string>

#include "platform/files/UniqueFd.h"

namespace osmi::platform {

// The folder at path, each component opened from its parent's descriptor,
// from "/" down (from the working folder for a relative path); invalid when
// a component is missing, a link (planted or swapped in, never followed) or
// not a folder.
UniqueFd openFolderNoFollow(const std::string& path);

// The folder `name` of the open folder `folderFd`, never through a link;
// invalid, with errno as openat left it, when it is missing, a link or not
// a folder.
UniqueFd openFolderAt(int folderFd, const std::string& name);

}  // namespace osmi::platform
