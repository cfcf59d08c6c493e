#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/install/CodeSignature.h"
#include "platform/process/BoundedRun.h"
#include "platform/process/Subprocess.h"

namespace osmi {

// Installs LogMeIn from the installer files the agent downloaded into its
// download folder. The folder is writable by others than root, so nothing
// is checked or run where it lies: the installer (or the archive, which is
// unpacked there) is copied into a staging folder that only root can reach,
// and only that copy is checked, edited and run. The installer file is
// removed after a successful run; the staging folder always goes.
class InstallLMI {
 public:
  // In the range Debian keeps free (65000-65533), far above the ids macOS
  // gives accounts (system ones below 500, people from 501); a few
  // processes are plenty for ditto.
  static constexpr platform::ChildCredentials kUnpackUser{65287, 65287, 64};

  // The system tools install runs, at their fixed places; tests hand in
  // stand-ins.
  struct Tools {
    std::string ditto = "/usr/bin/ditto";
    std::string defaults = "/usr/bin/defaults";
    std::string xattr = "/usr/bin/xattr";
    std::string installer = "/usr/sbin/installer";
    std::string assessment = platform::kAssessmentTool;
    std::string pkgutil = platform::kPackageSignatureTool;
    std::string codesign = platform::kCodeSignatureTool;
    // Only installers signed with this team's Developer ID run; none when
    // it is no team identifier.
    std::string installerTeam = platform::builtInInstallerTeam();
    // Where the staging folders are made: created 0700 when missing, and
    // refused unless it and every folder above are closed to other users.
    std::string stagingParent = "/var/db/osmi_lmi";
    // What one copy or unpacking may write, and for how long it may run.
    platform::RunLimits copyLimits;
    // Who unpacks the archive: a uid and gid that no account, group or
    // process of the machine has (checked before each unpacking), so that
    // whatever the archive's names say, the unpacker can write only into
    // its own folder and where anyone may write.
    platform::ChildCredentials unpackUser = kUnpackUser;
    // How long each run of spctl, pkgutil and codesign may take.
    std::chrono::milliseconds signatureDeadline = platform::kSignatureToolDeadline;
    // The clock that deadline is measured on; empty: the steady clock.
    platform::DeadlineClock signatureClock;
  };

  // The download folder is read from the shared settings store each time
  // it is needed.
  InstallLMI();
  // A download folder (and tools) of the caller's choosing.
  explicit InstallLMI(std::string downloadFolder);
  InstallLMI(std::string downloadFolder, Tools tools);
  ~InstallLMI();
  InstallLMI(InstallLMI&&) noexcept;
  InstallLMI& operator=(InstallLMI&&) noexcept;

  // The given folder, else agentInstallPathAbs + "/" + downloadDirRelative
  // as the settings hold them now.
  std::string downloadFolder() const;

  // Mode 0775 on the folder; search permission for group and others added
  // on every folder above it, "/" excluded. A link on the way is logged and
  // never followed: it and what lies below it stay as they are.
  void setPermission(const std::string& path);

  // Removes the staging folders that an earlier run, ended before it could
  // remove them, left behind; those of a run still going stay.
  void removeLeftoverStaging() const;

  // Copies the installer file of the download folder (a package or an
  // application, not the archive) into staging now, so that clearing the
  // folder before install() (the uninstall step) cannot lose it. install()
  // does this itself when it was not done.
  void stageInstaller();

  // True when the installer ran and exited 0. False when there is no
  // installer file, when staging, unpacking or the signature check failed,
  // and when the installer failed.
  bool install();

  // True when "/Applications/LogMeIn.app" exists.
  bool isAlreadyInstalled() const;

 private:
  struct StagedInstaller;
  // The installer file of the download folder, staged.
  std::unique_ptr<StagedInstaller> stage(const std::string& installPath) const;

  std::optional<std::string> downloadFolder_;
  Tools tools_;
  // From stageInstaller() until install() takes it.
  std::unique_ptr<StagedInstaller> staged_;
};

}  // namespace osmi
