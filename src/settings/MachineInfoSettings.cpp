/*
 * Describes the "machineinfo" section, eleven keys with two integers, and logs each time the
 * record is turned back into a dictionary.
 */
#include "settings/MachineInfoSettings.h"

#include "foundation/CustomLogger.h"

namespace osmi {

const SettingsLayout& MachineInfoSettings::sectionLayout() {
  using F = SettingsField;
  // Keys and fields pair by position with the Field enum; "HDpasswdupdatedon" keeps its capitals
  // in the file.
  static const SettingsLayout layout{
      "machineinfo",
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,
      {"machinename", "logonname", "dcregid", "keepaliveintervalminutes", "agenttype",
       "installdate", "sitename", "sitecode", "updatedon", "HDpasswdupdatedon", "membername"},
      {F::text(kMachineName), F::text(kLogonName), F::integer(kDcRegId),
       F::integer(kKeepAliveIntervalMinutes), F::text(kAgentType), F::text(kInstallDate),
       F::text(kSiteName), F::text(kSitecode), F::text(kUpdatedon), F::text(kHDpasswdupdatedon),
       F::text(kMemberName)},
  };
  return layout;
}

MachineInfoSettings::MachineInfoSettings() : SettingsRecord(sectionLayout()) {}

platform::PlistDictionary MachineInfoSettings::dictionary() {
  CustomLogger::MyCustomLog("-[MachineInfoSettings dictionary]", "In DICT");
  // The log line is the only addition; the section itself comes from the base class unchanged.
  return SettingsRecord::dictionary();
}

}  // namespace osmi
