/*
 * Uses renameat2 with RENAME_NOREPLACE where the headers define it; otherwise ENOSYS sends
 * renameNoReplace to its hard-link fallback.
 */
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "platform/files/NoReplaceRename.h"

namespace osmi::platform::detail {

int platformRenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                          : errno;
#else
  return ENOSYS;
#endif
}

}  // namespace osmi::platform::detail
