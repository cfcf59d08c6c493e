#pragma once

#include <string>
#include <vector>

namespace osmi::platform {

// The entry names of an open folder in listing order, "." and ".." left
// out; empty when it cannot be read. The descriptor stays open and usable.
std::vector<std::string> folderEntries(int folderFd);

}  // namespace osmi::platform
