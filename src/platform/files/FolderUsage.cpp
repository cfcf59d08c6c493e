#include "platform/files/FolderUsage.h"

#include "platform/files/TreeWalk.h"

namespace osmi::platform {

FolderUsage folderUsage(int folderFd, std::size_t depthLimit) {
  FolderUsage usage;
  walkBelow(
      folderFd,
      [&](int, const std::string&, const struct stat& info, std::size_t level) {
        ++usage.items;
        usage.bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
        if (level > depthLimit) {
          usage.tooDeep = true;
          return Visit::kStop;
        }
        return Visit::kEnter;
      },
      [](int, const std::string&) {});
  return usage;
}

}  // namespace osmi::platform
