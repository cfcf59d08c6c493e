#pragma once

#include <optional>
#include <string>

#include "platform/CodeSignature.h"

namespace osmi {

// Installs LogMeIn from the installer files the agent downloaded into its
// download folder: unpacks the installer archive when there is one, checks
// the installer's signature, runs it and removes it after a successful run.
class InstallLMI {
 public:
  // The system tools install runs, at their fixed places; tests hand in
  // stand-ins.
  struct Tools {
    std::string ditto = "/usr/bin/ditto";
    std::string defaults = "/usr/bin/defaults";
    std::string xattr = "/usr/bin/xattr";
    std::string installer = "/usr/sbin/installer";
    std::string assessment = platform::kAssessmentTool;
  };

  // The download folder is read from the shared settings store each time
  // it is needed.
  InstallLMI();
  // A download folder (and tools) of the caller's choosing.
  explicit InstallLMI(std::string downloadFolder);
  InstallLMI(std::string downloadFolder, Tools tools);

  // The given folder, else agentInstallPathAbs + "/" + downloadDirRelative
  // as the settings hold them now.
  std::string downloadFolder() const;

  // Mode 0775 on the folder; search permission for group and others added
  // on every folder above it, "/" excluded. A link on the way is logged and
  // never followed: it and what lies below it stay as they are.
  void setPermission(const std::string& path);

  // True when the installer ran and exited 0, and when there was nothing to
  // install; false when unpacking, the signature check or the installer
  // failed.
  bool install();

  // True when "/Applications/LogMeIn.app" exists.
  bool isAlreadyInstalled() const;

 private:
  std::optional<std::string> downloadFolder_;
  Tools tools_;
};

}  // namespace osmi
