/*
 * Declares the "machineinfo" record, with text and integer accessors for each identity value plus
 * accessors for the key name of each field. Every accessor indexes the private Field enum, whose
 * order must match the key and field lists in MachineInfoSettings.cpp. The dictionary override
 * only adds a log line to what the base class builds.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "machineinfo": the machine's registration with the agent's server
// and further identity texts. Loaded in place.
class MachineInfoSettings : public SettingsRecord {
 public:
  MachineInfoSettings();

  // Logs "-[MachineInfoSettings dictionary]:In DICT" first.
  platform::PlistDictionary dictionary() override;

  // updatedon, installDate and HDpasswdupdatedon are kept as text, not parsed into dates.
  OSMI_RECORD_TEXT(machineName, MachineName, kMachineName)
  OSMI_RECORD_TEXT(logonName, LogonName, kLogonName)
  // 0 while the machine is not registered.
  OSMI_RECORD_INTEGER(dcRegId, DcRegId, kDcRegId)
  OSMI_RECORD_INTEGER(keepAliveIntervalMinutes, KeepAliveIntervalMinutes, kKeepAliveIntervalMinutes)
  OSMI_RECORD_TEXT(agentType, AgentType, kAgentType)
  OSMI_RECORD_TEXT(installDate, InstallDate, kInstallDate)
  OSMI_RECORD_TEXT(siteName, SiteName, kSiteName)
  OSMI_RECORD_TEXT(sitecode, Sitecode, kSitecode)
  OSMI_RECORD_TEXT(updatedon, Updatedon, kUpdatedon)
  OSMI_RECORD_TEXT(HDpasswdupdatedon, HDpasswdupdatedon, kHDpasswdupdatedon)
  OSMI_RECORD_TEXT(memberName, MemberName, kMemberName)

  // Six of the key-name properties end in "Dictkey", as the agent names them.
  OSMI_RECORD_KEY_NAME(machineName, MachineName, kMachineName)
  std::string logonNameDictkey() const { return keyName(kLogonName); }
  // These pairs are written out by hand so their names end in Dictkey; each one reads or replaces
  // the key name of one Field through keyName and setKeyName.
  void setLogonNameDictkey(std::string key) { setKeyName(kLogonName, std::move(key)); }
  OSMI_RECORD_KEY_NAME(dcRegId, DcRegId, kDcRegId)
  OSMI_RECORD_KEY_NAME(keepAliveIntervalMinutes, KeepAliveIntervalMinutes,
                       kKeepAliveIntervalMinutes)
  OSMI_RECORD_KEY_NAME(agentType, AgentType, kAgentType)
  OSMI_RECORD_KEY_NAME(installDate, InstallDate, kInstallDate)
  std::string siteNameDictkey() const { return keyName(kSiteName); }
  void setSiteNameDictkey(std::string key) { setKeyName(kSiteName, std::move(key)); }
  // siteCode and updatedOn are capitalised here, though the accessors of their values are sitecode
  // and updatedon.
  std::string siteCodeDictkey() const { return keyName(kSitecode); }
  void setSiteCodeDictkey(std::string key) { setKeyName(kSitecode, std::move(key)); }
  std::string updatedOnDictkey() const { return keyName(kUpdatedon); }
  void setUpdatedOnDictkey(std::string key) { setKeyName(kUpdatedon, std::move(key)); }
  std::string HDpasswdupdatedOnDictkey() const { return keyName(kHDpasswdupdatedon); }
  void setHDpasswdupdatedOnDictkey(std::string key) {
    setKeyName(kHDpasswdupdatedon, std::move(key));
  }
  std::string memberNameDictkey() const { return keyName(kMemberName); }
  void setMemberNameDictkey(std::string key) { setKeyName(kMemberName, std::move(key)); }

 private:
  // Indexes the layout's key and field lists by position, so this order must match
  // MachineInfoSettings.cpp; kDcRegId and kKeepAliveIntervalMinutes are the two integer fields.
  enum Field : std::size_t {
    kMachineName,
    kLogonName,
    kDcRegId,
    kKeepAliveIntervalMinutes,
    kAgentType,
    kInstallDate,
    kSiteName,
    kSitecode,
    kUpdatedon,
    kHDpasswdupdatedon,
    kMemberName,
  };
  // Built once, in MachineInfoSettings.cpp, and shared by every instance.
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
