#include "platform/process/LockTools.h"

#include <vector>

#include "platform/files/LockFile.h"
#include "platform/process/Subprocess.h"

namespace osmi::platform {
namespace {

// Each lock costs two children per use; in the C locale they load no
// locale files, and they get nothing else of ours.
void runLockTool(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.environment = std::vector<std::string>{"LC_ALL=C"};
  runAndWait(argv, options);  // the result is not looked at
}

}  // namespace

void touchLockFile(const std::string& path) { runLockTool({"/usr/bin/touch", "-h", path}); }

void removeLockFile(const std::string& path) {
  clearLockFile(path);
  runLockTool({"/bin/rm", "-f", path});
}

}  // namespace osmi::platform
