#pragma once

#include <sys/types.h>

#include <string>

#include "platform/files/UniqueFd.h"

namespace osmi::platform {

// Opens for the files this root process writes in folders that others may
// write as well ("/tmp", the log folder): the last path component is never
// followed when it is a symbolic link, and only a regular file with one link
// is accepted (the "Owned" forms: that the effective user owns, too).
// Nothing is changed on a file that is refused. `flags` is O_RDONLY,
// O_WRONLY or O_RDWR, optionally with O_APPEND.

// Opens the file at path if it is acceptable; invalid otherwise.
UniqueFd openOwnedFile(const std::string& path, int flags);
UniqueFd openRegularFile(const std::string& path, int flags);

// Creates a new file at path with `mode` (less the umask). Fails when
// anything, a link included, is already there.
UniqueFd createNewFile(const std::string& path, int flags, mode_t mode);

// openOwnedFile or openRegularFile, creating the file first when nothing is
// at path.
UniqueFd openOrCreateOwnedFile(const std::string& path, int flags, mode_t mode);
UniqueFd openOrCreateRegularFile(const std::string& path, int flags, mode_t mode);

}  // namespace osmi::platform
