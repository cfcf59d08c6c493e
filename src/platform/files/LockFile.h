#pragma once

#include <string>

namespace osmi::platform {

// Lock files whose mere existence is the lock (the logger's and the
// instance lock), in folders that others may write. Whatever is planted at
// the path, a link or a folder, is never followed and ends with the
// release, so it costs one wait only. The tools run on a lock are in
// process/LockTools.h.

// Creates an empty lock file unless anything, a link included, is at path.
// True when created; otherwise errno tells why (EEXIST: something is there).
bool createLockFile(const std::string& path);

// Removes whatever is at path as itself. What cannot be removed (a folder
// nested too deep to walk) is moved aside, in the same folder, to a fresh
// name that nobody could have planted in advance. Failures are ignored.
void clearLockFile(const std::string& path);

}  // namespace osmi::platform
