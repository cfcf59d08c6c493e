/*
 * Declares the "macfolders" record. For each folder it has value accessors and key-name accessors,
 * and all of them are indexed by the private Field enum. The layout in MacFolderSettings.cpp pairs
 * each Field value with its key and field by position, so that enum order is what ties each
 * accessor to the key it reads.
 */
#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "macfolders": the agent's install folder and its sub-folders,
// relative to it. Fresh load: key names return to their constants at every
// load.
class MacFolderSettings : public SettingsRecord {
 public:
  MacFolderSettings();

  // Texts as last loaded or set; the relative folders are kept exactly as stored and are not
  // joined to the install path here.
  OSMI_RECORD_TEXT(agentInstallPathAbs, AgentInstallPathAbs, kAgentInstallPathAbs)
  OSMI_RECORD_TEXT(configDirectRelative, ConfigDirectRelative, kConfigDirectRelative)
  OSMI_RECORD_TEXT(downloadDirRelative, DownloadDirRelative, kDownloadDirRelative)
  OSMI_RECORD_TEXT(executableDirRelative, ExecutableDirRelative, kExecutableDirRelative)
  OSMI_RECORD_TEXT(tempDirRelative, TempDirRelative, kTempDirRelative)
  OSMI_RECORD_TEXT(dataPostDirRelative, DataPostDirRelative, kDataPostDirRelative)
  OSMI_RECORD_TEXT(dataDirRelative, DataDirRelative, kDataDirRelative)
  OSMI_RECORD_TEXT(libDirRelative, LibDirRelative, kLibDirRelative)
  OSMI_RECORD_TEXT(logDirRelative, LogDirRelative, kLogDirRelative)

  OSMI_RECORD_KEY_NAME(agentInstallPathAbs, AgentInstallPathAbs, kAgentInstallPathAbs)
  OSMI_RECORD_KEY_NAME(configDirectRelative, ConfigDirectRelative, kConfigDirectRelative)
  OSMI_RECORD_KEY_NAME(downloadDirRelative, DownloadDirRelative, kDownloadDirRelative)
  OSMI_RECORD_KEY_NAME(executableDirRelative, ExecutableDirRelative, kExecutableDirRelative)
  OSMI_RECORD_KEY_NAME(tempDirRelative, TempDirRelative, kTempDirRelative)
  OSMI_RECORD_KEY_NAME(dataPostDirRelative, DataPostDirRelative, kDataPostDirRelative)
  OSMI_RECORD_KEY_NAME(dataDirRelative, DataDirRelative, kDataDirRelative)
  OSMI_RECORD_KEY_NAME(libDirRelative, LibDirRelative, kLibDirRelative)
  OSMI_RECORD_KEY_NAME(logDirRelative, LogDirRelative, kLogDirRelative)

 private:
  // Indexes both of the layout's lists. Inserting or reordering a value moves every later accessor
  // onto a different key unless the lists in the .cpp change with it.
  enum Field : std::size_t {
    kAgentInstallPathAbs,
    kConfigDirectRelative,
    kDownloadDirRelative,
    kExecutableDirRelative,
    kTempDirRelative,
    kDataPostDirRelative,
    kDataDirRelative,
    kLibDirRelative,
    kLogDirRelative,
  };
  // Built once in the .cpp and shared by every instance.
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
