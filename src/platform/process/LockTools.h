#pragma once

#include <string>

namespace osmi::platform {

// The system tools' part of a lock file's use (see files/LockFile.h).

// Runs touch on the lock path without following a link there.
void touchLockFile(const std::string& path);

// clearLockFile, then runs rm -f on the path. Failures are ignored.
void removeLockFile(const std::string& path);

}  // namespace osmi::platform
