#pragma once

#include <string>

namespace osmi {

// Removes LogMeIn: runs its own uninstaller script, then clears the
// installer files and the application from their fixed places.
class UninstallLMI {
 public:
  // Where the uninstaller looks. The defaults are LogMeIn's fixed places;
  // tests hand in their own.
  struct Paths {
    // A shell command line, run through system().
    std::string uninstallerCommand = "/Library/Application\\ Support/LogMeIn/uninstaller.sh";
    // Its absence after the uninstaller means success.
    std::string supportFolder = "/Library/Application Support/LogMeIn";
    // Cleared of installer files; fixed, not the download folder of the settings.
    std::string downloadsFolder = "/opt/local/share/osmira_mac/downloads";
    std::string applicationPath = "/Applications/LogMeIn";
  };

  UninstallLMI();
  explicit UninstallLMI(Paths paths);

  // True when the support folder no longer exists after the uninstaller ran.
  bool unInstall();

 private:
  void removeInstallerFiles();

  Paths paths_;
};

}  // namespace osmi
