#pragma once

#include <string>

namespace osmi::platform {

// Lock files whose mere existence is the lock (the logger's and the
// instance lock), in folders that others may write. Whatever is planted at
// the path, a link or a folder, is never followed and ends with the
// release, so it costs one wait only.

// Creates an empty lock file unless anything, a link included, is at path.
// True when created; otherwise errno tells why (EEXIST: something is there).
bool createLockFile(const std::string& path);

// Runs touch on the lock path without following a link there.
void touchLockFile(const std::string& path);

// Removes whatever is at path as itself, then runs rm -f on it. What cannot
// be removed (a folder nested too deep to walk) is moved aside, in the same
// folder, to a fresh name that nobody could have planted in advance.
// Failures are ignored.
void removeLockFile(const std::string& path);

}  // namespace osmi::platform
