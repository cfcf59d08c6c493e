#pragma once

#include <cstddef>
#include <cstdint>

namespace osmi::platform {

// What a staging folder holds: bytes of storage in use and the number of
// items, counted through descriptors without following links, at any
// depth. The count stops at the first item more than depthLimit levels
// below the folder (an entry of the folder is level 1).
struct FolderUsage {
  std::uint64_t bytes = 0;
  std::uint64_t items = 0;
  bool tooDeep = false;
};
FolderUsage folderUsage(int folderFd, std::size_t depthLimit);

}  // namespace osmi::platform
