/*
 * Describes the "macfolders" section: nine plain text fields, with the absolute install path first
 * and the eight relative sub-folders after it.
 */
#include "settings/MacFolderSettings.h"

namespace osmi {

const SettingsLayout& MacFolderSettings::sectionLayout() {
  using F = SettingsField;
  // Key names and fields pair by position, so both lists must follow the Field enum's order. The
  // static is built once and shared by every record.
  static const SettingsLayout layout{
      "macfolders",
      SettingsEntry::kFresh,
      SettingsNumbers::kLongValue,
      {"agentinstallpathabsolute", "configdirrelative", "downloaddirrelative",
       "executabledirrelative", "tempdirrelative", "datapostdirrelative", "datadirrelative",
       "libdirrelative", "logdirrelative"},
      {F::text(kAgentInstallPathAbs), F::text(kConfigDirectRelative), F::text(kDownloadDirRelative),
       F::text(kExecutableDirRelative), F::text(kTempDirRelative), F::text(kDataPostDirRelative),
       F::text(kDataDirRelative), F::text(kLibDirRelative), F::text(kLogDirRelative)},
  };
  return layout;
}

MacFolderSettings::MacFolderSettings() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
