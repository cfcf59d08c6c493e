#include "platform/LockFile.h"

#include <fcntl.h>

#include "platform/SafeRemove.h"
#include "platform/SecureFile.h"
#include "platform/Subprocess.h"

namespace osmi::platform {
namespace {

constexpr mode_t kLockFileMode = 0644;

// Each lock costs two children per use; in the C locale they load no
// locale files, and they get nothing else of ours.
void runLockTool(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.environment = std::vector<std::string>{"LC_ALL=C"};
  runAndWait(argv, options);  // the result is not looked at
}

}  // namespace

bool createLockFile(const std::string& path) {
  return createNewFile(path, O_WRONLY, kLockFileMode).valid();
}

void touchLockFile(const std::string& path) { runLockTool({"/usr/bin/touch", "-h", path}); }

void removeLockFile(const std::string& path) {
  removeTreeAt(AT_FDCWD, path);
  runLockTool({"/bin/rm", "-f", path});
}

}  // namespace osmi::platform
