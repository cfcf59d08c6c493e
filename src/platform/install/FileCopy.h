#pragma once

#include <cstdint>
#include <string>

namespace osmi::platform {

// Copies the open regular file into a new file `name` (mode 0600) of the
// folder `folderFd`. False, with nothing left behind, when the copy fails
// or the file holds more than byteLimit bytes.
bool copyFileInto(int sourceFd, int folderFd, const std::string& name, std::uint64_t byteLimit);

}  // namespace osmi::platform
