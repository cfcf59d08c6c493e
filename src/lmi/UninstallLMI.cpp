#include "lmi/UninstallLMI.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "foundation/CustomLogger.h"
#include "platform/files/FolderEntries.h"
#include "platform/files/NoFollowFolder.h"
#include "platform/files/SafeRemove.h"
#include "platform/process/Subprocess.h"
#include "platform/text/Wildcard.h"

namespace osmi {
namespace {

constexpr const char* kSignature = "-[UninstallLMI unInstall]";

const char* const kInstallerPatterns[] = {"log*me*in*.pkg", "LogMeIn*Installer*.app"};

bool isInstallerFile(const std::string& name) {
  for (const char* pattern : kInstallerPatterns) {
    if (platform::wildcardMatch(name, pattern)) {
      return true;
    }
  }
  return false;
}

// Any kind of item counts, a dangling link included.
bool itemExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

UninstallLMI::UninstallLMI() = default;

UninstallLMI::UninstallLMI(Paths paths) : paths_(std::move(paths)) {}

bool UninstallLMI::unInstall() {
  CustomLogger::MyCustomLog(kSignature, "Inside uninstall");

  // The script's status says little; the folder it leaves behind decides.
  int status = platform::runShellCommand(paths_.uninstallerCommand);
  bool success = !itemExists(paths_.supportFolder);
  CustomLogger::MyCustomLog(kSignature, "LMI uninstallStatus=" + std::to_string(status));

  removeInstallerFiles();

  if (itemExists(paths_.applicationPath)) {
    platform::removeTreeAt(AT_FDCWD, paths_.applicationPath);
  }
  return success;
}

void UninstallLMI::removeInstallerFiles() {
  // Others may write the downloads folder and the folders above it, so a
  // link anywhere on the way means there is nothing of ours to clear.
  // Every removal goes through the folder's descriptor, so an entry is
  // always removed where it was listed.
  const platform::UniqueFd downloads = platform::openFolderNoFollow(paths_.downloadsFolder);
  if (!downloads) {
    return;
  }
  for (const std::string& name : platform::folderEntries(downloads.get())) {
    if (isInstallerFile(name)) {
      CustomLogger::MyCustomLog(kSignature, "Removing install file");
      platform::removeTreeAt(downloads.get(), name);
    }
  }
}

}  // namespace osmi
