/*
 * Sums storage and items below an open folder with walkBelow, taking st_blocks in 512-byte units
 * and stopping the walk at the first item deeper than depthLimit.
 */
#include "platform/files/FolderUsage.h"

#include "platform/files/TreeWalk.h"

namespace osmi::platform {

FolderUsage folderUsage(int folderFd, std::size_t depthLimit) {
  FolderUsage usage;
  walkBelow(folderFd, WalkHold::kTwoDescriptors,
            {[&](const WalkItem& item) {
               ++usage.items;
               usage.bytes += static_cast<std::uint64_t>(item.info.st_blocks) * 512;
               if (item.level() > depthLimit) {
                 usage.tooDeep = true;
                 // The item that is too deep is already counted in items and bytes.
                 return Visit::kStop;
               }
               return Visit::kEnter;
             },
             {},
             {}});
  return usage;
}

}  // namespace osmi::platform
