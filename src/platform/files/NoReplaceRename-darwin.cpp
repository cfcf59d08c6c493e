/*
 * On macOS, renamex_np with RENAME_EXCL refuses an existing destination and leaves its errno.
 */
#include <stdio.h>

#include <cerrno>

#include "platform/files/NoReplaceRename.h"

namespace osmi::platform::detail {

int platformRenameNoReplace(const std::string& from, const std::string& to) {
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0 ? 0 : errno;
}

}  // namespace osmi::platform::detail
