#pragma once

#include <optional>
#include <string>

namespace osmi::platform {

// The first item at or below the entry `name` of `folderFd` that another
// user owns, or that is a link whose target (followed through the links it
// meets) leaves that entry; its path relative to the folder, for a log
// line. Absent when there is none, or when the entry itself is missing.
// A target that meets more than kMaxStagedLinkHops links counts as leaving.
constexpr int kMaxStagedLinkHops = 32;
std::optional<std::string> firstForeignItem(int folderFd, const std::string& name);

}  // namespace osmi::platform
