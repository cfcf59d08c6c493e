#include "lmi/InstallSequence.h"

#include <chrono>
#include <optional>
#include <string>

#include "foundation/CustomLogger.h"
#include "lmi/InstallLMI.h"
#include "lmi/LMICommunications.h"
#include "lmi/LMIInfo.h"
#include "platform/process/Sleeper.h"
#include "platform/text/Wildcard.h"

namespace osmi {
namespace {

constexpr const char* kSignature = "int main(int, const char **)";
// LogMeIn writes its NumHostID a while after the installer ends: read it at
// most this many times, a second apart.
constexpr int kNumHostIDReads = 121;
constexpr auto kNumHostIDPause = std::chrono::seconds(1);

constexpr int kInstalled = 0;
constexpr int kInstallFailed = 1;
constexpr int kNotAllowed = 2;

void logMain(const std::string& text) { CustomLogger::MyCustomLog(kSignature, text); }

// The reply allows the installation when all of it ends in "install" or
// "overwrite", in any letter case.
bool allowsInstallation(const std::optional<std::string>& reply) {
  return reply && (platform::wildcardMatch(*reply, "*install") ||
                   platform::wildcardMatch(*reply, "*overwrite"));
}

}  // namespace

int runInstallSequence(LMICommunications& communications, LMIInfo& info, int64_t numHostID) {
  InstallLMI installer;
  return runInstallSequence(communications, info, numHostID, installer);
}

int runInstallSequence(LMICommunications& communications, LMIInfo& info, int64_t numHostID,
                       InstallLMI& installer) {
  // Another run may be staging still, past the instance lock's wait: only
  // folders that no live run holds go.
  installer.removeLeftoverStaging();
  logMain("Installing LogMeIn");
  if (!allowsInstallation(communications.shouldInstallNumHostID(numHostID))) {
    logMain("Skipping installation");
    return kNotAllowed;
  }

  // The uninstall step clears installer files from the download folder:
  // the one to install is copied aside first.
  installer.stageInstaller();
  communications.unInstallLMI(numHostID);
  installer.setPermission(installer.downloadFolder());
  const bool installed = installer.install();
  const int status = installed ? kInstalled : kInstallFailed;

  int64_t current = info.numHostID();
  logMain("Num host Id " + std::to_string(current));
  for (int read = 0; read < kNumHostIDReads; ++read) {
    current = info.numHostID();
    platform::sleeper().sleepFor(kNumHostIDPause);
    if (current != 0) {
      break;
    }
    logMain("Waiting for LMI to populate NumHostID");
  }

  if (current != 0) {
    communications.sendInstallaionStatus(installed, info.numHostID());
  } else {
    logMain("NumHostID is still 0. Webpost not sent");
  }
  return status;
}

}  // namespace osmi
