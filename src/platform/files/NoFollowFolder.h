#pragma once

#include <string>

#include "platform/files/UniqueFd.h"

namespace osmi::platform {

// The folder at path, each component opened from its parent's descriptor,
// from "/" down (from the working folder for a relative path); invalid when
// a component is missing, a link (planted or swapped in, never followed) or
// not a folder.
UniqueFd openFolderNoFollow(const std::string& path);

}  // namespace osmi::platform
