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

  std::optional<std::string> machineName() const { return text(kMachineName); }
  void setMachineName(std::optional<std::string> value) { setText(kMachineName, std::move(value)); }
  std::optional<std::string> logonName() const { return text(kLogonName); }
  void setLogonName(std::optional<std::string> value) { setText(kLogonName, std::move(value)); }
  // 0 while the machine is not registered.
  int64_t dcRegId() const { return integer(kDcRegId); }
  void setDcRegId(int64_t value) { setInteger(kDcRegId, value); }
  int64_t keepAliveIntervalMinutes() const { return integer(kKeepAliveIntervalMinutes); }
  void setKeepAliveIntervalMinutes(int64_t value) { setInteger(kKeepAliveIntervalMinutes, value); }
  std::optional<std::string> agentType() const { return text(kAgentType); }
  void setAgentType(std::optional<std::string> value) { setText(kAgentType, std::move(value)); }
  std::optional<std::string> installDate() const { return text(kInstallDate); }
  void setInstallDate(std::optional<std::string> value) { setText(kInstallDate, std::move(value)); }
  std::optional<std::string> siteName() const { return text(kSiteName); }
  void setSiteName(std::optional<std::string> value) { setText(kSiteName, std::move(value)); }
  std::optional<std::string> sitecode() const { return text(kSitecode); }
  void setSitecode(std::optional<std::string> value) { setText(kSitecode, std::move(value)); }
  std::optional<std::string> updatedon() const { return text(kUpdatedon); }
  void setUpdatedon(std::optional<std::string> value) { setText(kUpdatedon, std::move(value)); }
  std::optional<std::string> HDpasswdupdatedon() const { return text(kHDpasswdupdatedon); }
  void setHDpasswdupdatedon(std::optional<std::string> value) {
    setText(kHDpasswdupdatedon, std::move(value));
  }
  std::optional<std::string> memberName() const { return text(kMemberName); }
  void setMemberName(std::optional<std::string> value) { setText(kMemberName, std::move(value)); }

  // Six of the key-name properties end in "Dictkey".
  std::string machineNameDictKey() const { return keyName(kMachineName); }
  void setMachineNameDictKey(std::string key) { setKeyName(kMachineName, std::move(key)); }
  std::string logonNameDictkey() const { return keyName(kLogonName); }
  void setLogonNameDictkey(std::string key) { setKeyName(kLogonName, std::move(key)); }
  std::string dcRegIdDictKey() const { return keyName(kDcRegId); }
  void setDcRegIdDictKey(std::string key) { setKeyName(kDcRegId, std::move(key)); }
  std::string keepAliveIntervalMinutesDictKey() const { return keyName(kKeepAliveIntervalMinutes); }
  void setKeepAliveIntervalMinutesDictKey(std::string key) {
    setKeyName(kKeepAliveIntervalMinutes, std::move(key));
  }
  std::string agentTypeDictKey() const { return keyName(kAgentType); }
  void setAgentTypeDictKey(std::string key) { setKeyName(kAgentType, std::move(key)); }
  std::string installDateDictKey() const { return keyName(kInstallDate); }
  void setInstallDateDictKey(std::string key) { setKeyName(kInstallDate, std::move(key)); }
  std::string siteNameDictkey() const { return keyName(kSiteName); }
  void setSiteNameDictkey(std::string key) { setKeyName(kSiteName, std::move(key)); }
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
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
