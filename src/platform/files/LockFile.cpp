#include "platform/files/LockFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/NoReplaceRename.h"
#include "platform/files/SafeRemove.h"
#include "platform/files/SecureFile.h"
#include "platform/files/UnguessableName.h"

namespace osmi::platform {
namespace {

constexpr mode_t kLockFileMode = 0644;
// Fresh names tried before what is planted is left where it is.
constexpr int kAsideAttempts = 8;

bool somethingAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Moves what is at path out of the way, within its folder, without
// replacing anything. It stays there: what could not be removed is not
// tried again on every use of the lock.
void moveAside(const std::string& path) {
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
    const std::string aside = path + ".stale." + unguessableLetters(16);
    if (renameNoReplace(path, aside)) {
      return;
    }
    if (errno != EEXIST) {
      // A file system that cannot refuse to replace, and a folder, which
      // takes no hard link: the name is fresh, so a look first does.
      if (!somethingAt(aside)) {
        (void)::rename(path.c_str(), aside.c_str());
      }
      return;
    }
  }
}

}  // namespace

bool createLockFile(const std::string& path) {
  return createNewFile(path, O_WRONLY, kLockFileMode).valid();
}

void clearLockFile(const std::string& path) {
  if (!removeTreeAt(AT_FDCWD, path) && somethingAt(path)) {
    moveAside(path);
  }
}

}  // namespace osmi::platform
