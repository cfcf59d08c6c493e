#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "lmiinfo": the four endpoint URLs of the LogMeIn handler's web
// posts, stored encrypted, and the names of their query parameters in the
// nested "getdata". Nil-when-missing: without the section the store drops
// the record.
class LmiInfoSettings : public SettingsRecord {
 public:
  LmiInfoSettings();

  // Decrypted URLs; the empty text when nothing decrypts.
  std::optional<std::string> permissionReqSite() const { return text(kPermissionReqSite); }
  void setPermissionReqSite(std::optional<std::string> value) {
    setText(kPermissionReqSite, std::move(value));
  }
  std::optional<std::string> installStatusSite() const { return text(kInstallStatusSite); }
  void setInstallStatusSite(std::optional<std::string> value) {
    setText(kInstallStatusSite, std::move(value));
  }
  std::optional<std::string> registerationSite() const { return text(kRegisterationSite); }
  void setRegisterationSite(std::optional<std::string> value) {
    setText(kRegisterationSite, std::move(value));
  }
  std::optional<std::string> uninstallSite() const { return text(kUninstallSite); }
  void setUninstallSite(std::optional<std::string> value) {
    setText(kUninstallSite, std::move(value));
  }

  // The ciphertexts as stored; these are what `dictionary` writes.
  std::optional<std::string> permissionReqSiteEncrp() const {
    return cipherText(kPermissionReqSite);
  }
  void setPermissionReqSiteEncrp(std::optional<std::string> value) {
    setCipherText(kPermissionReqSite, std::move(value));
  }
  std::optional<std::string> installStatusSiteEncrp() const {
    return cipherText(kInstallStatusSite);
  }
  void setInstallStatusSiteEncrp(std::optional<std::string> value) {
    setCipherText(kInstallStatusSite, std::move(value));
  }
  std::optional<std::string> registerationSiteEncrp() const {
    return cipherText(kRegisterationSite);
  }
  void setRegisterationSiteEncrp(std::optional<std::string> value) {
    setCipherText(kRegisterationSite, std::move(value));
  }
  std::optional<std::string> uninstallSiteEncrp() const { return cipherText(kUninstallSite); }
  void setUninstallSiteEncrp(std::optional<std::string> value) {
    setCipherText(kUninstallSite, std::move(value));
  }

  std::optional<platform::PlistDictionary> getData() const { return dictionaryValue(kGetData); }
  void setGetData(std::optional<platform::PlistDictionary> value) {
    setDictionaryValue(kGetData, std::move(value));
  }
  // Names of query parameters, read from "getdata".
  std::optional<std::string> memberID() const { return text(kMemberID); }
  void setMemberID(std::optional<std::string> value) { setText(kMemberID, std::move(value)); }
  std::optional<std::string> siteID() const { return text(kSiteID); }
  void setSiteID(std::optional<std::string> value) { setText(kSiteID, std::move(value)); }
  std::optional<std::string> regID() const { return text(kRegID); }
  void setRegID(std::optional<std::string> value) { setText(kRegID, std::move(value)); }
  std::optional<std::string> agentType() const { return text(kAgentType); }
  void setAgentType(std::optional<std::string> value) { setText(kAgentType, std::move(value)); }

  std::string permissionReqSiteDictKey() const { return keyName(kPermissionReqSite); }
  void setPermissionReqSiteDictKey(std::string key) {
    setKeyName(kPermissionReqSite, std::move(key));
  }
  std::string installStatusSiteDictKey() const { return keyName(kInstallStatusSite); }
  void setInstallStatusSiteDictKey(std::string key) {
    setKeyName(kInstallStatusSite, std::move(key));
  }
  std::string registerationSiteDictKey() const { return keyName(kRegisterationSite); }
  void setRegisterationSiteDictKey(std::string key) {
    setKeyName(kRegisterationSite, std::move(key));
  }
  std::string uninstallSiteDictKey() const { return keyName(kUninstallSite); }
  void setUninstallSiteDictKey(std::string key) { setKeyName(kUninstallSite, std::move(key)); }
  std::string getDataDictKey() const { return keyName(kGetData); }
  void setGetDataDictKey(std::string key) { setKeyName(kGetData, std::move(key)); }
  std::string memberIDDictKey() const { return keyName(kMemberID); }
  void setMemberIDDictKey(std::string key) { setKeyName(kMemberID, std::move(key)); }
  std::string siteIDDictKey() const { return keyName(kSiteID); }
  void setSiteIDDictKey(std::string key) { setKeyName(kSiteID, std::move(key)); }
  std::string regIDDictKey() const { return keyName(kRegID); }
  void setRegIDDictKey(std::string key) { setKeyName(kRegID, std::move(key)); }
  std::string agentTypeDictKey() const { return keyName(kAgentType); }
  void setAgentTypeDictKey(std::string key) { setKeyName(kAgentType, std::move(key)); }

 private:
  enum Field : std::size_t {
    kPermissionReqSite,
    kInstallStatusSite,
    kRegisterationSite,
    kUninstallSite,
    kGetData,
    kMemberID,
    kSiteID,
    kRegID,
    kAgentType,
  };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
