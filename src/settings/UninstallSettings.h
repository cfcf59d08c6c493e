#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "uninstall": the agent's own uninstall endpoint (not LogMeIn's),
// with the uninstaller's relative path and its silent argument. Loaded in
// place.
class UninstallSettings : public SettingsRecord {
 public:
  UninstallSettings();

  // Decrypted URLs; the empty text when nothing decrypts.
  std::optional<std::string> primarySite() const { return text(kPrimarySite); }
  void setPrimarySite(std::optional<std::string> value) { setText(kPrimarySite, std::move(value)); }
  std::optional<std::string> secondarySite() const { return text(kSecondarySite); }
  void setSecondarySite(std::optional<std::string> value) {
    setText(kSecondarySite, std::move(value));
  }
  // The ciphertexts as stored; these are what `dictionary` writes.
  std::optional<std::string> primarySiteEncrp() const { return cipherText(kPrimarySite); }
  void setPrimarySiteEncrp(std::optional<std::string> value) {
    setCipherText(kPrimarySite, std::move(value));
  }
  std::optional<std::string> secondarySiteEncrp() const { return cipherText(kSecondarySite); }
  void setSecondarySiteEncrp(std::optional<std::string> value) {
    setCipherText(kSecondarySite, std::move(value));
  }
  std::optional<std::string> executePathRelative() const { return text(kExecutePathRelative); }
  void setExecutePathRelative(std::optional<std::string> value) {
    setText(kExecutePathRelative, std::move(value));
  }
  std::optional<std::string> silentCommandLineArg() const { return text(kSilentCommandLineArg); }
  void setSilentCommandLineArg(std::optional<std::string> value) {
    setText(kSilentCommandLineArg, std::move(value));
  }
  // Spelled correctly here, unlike the other endpoint records' `encrytion`.
  bool encryption() const { return flag(kEncryption); }
  void setEncryption(bool value) { setFlag(kEncryption, value); }
  bool compression() const { return flag(kCompression); }
  void setCompression(bool value) { setFlag(kCompression, value); }

  std::optional<platform::PlistDictionary> getData() const { return dictionaryValue(kGetData); }
  void setGetData(std::optional<platform::PlistDictionary> value) {
    setDictionaryValue(kGetData, std::move(value));
  }
  // Names of query parameters, read from "getdata".
  std::optional<std::string> memberID() const { return text(kMemberID); }
  void setMemberID(std::optional<std::string> value) { setText(kMemberID, std::move(value)); }
  std::optional<std::string> siteID() const { return text(kSiteID); }
  void setSiteID(std::optional<std::string> value) { setText(kSiteID, std::move(value)); }
  std::optional<std::string> agentType() const { return text(kAgentType); }
  void setAgentType(std::optional<std::string> value) { setText(kAgentType, std::move(value)); }
  std::optional<std::string> regID() const { return text(kRegID); }
  void setRegID(std::optional<std::string> value) { setText(kRegID, std::move(value)); }

  std::string primarySiteDictKey() const { return keyName(kPrimarySite); }
  void setPrimarySiteDictKey(std::string key) { setKeyName(kPrimarySite, std::move(key)); }
  std::string secondarySiteDictKey() const { return keyName(kSecondarySite); }
  void setSecondarySiteDictKey(std::string key) { setKeyName(kSecondarySite, std::move(key)); }
  std::string executePathRelativeDictKey() const { return keyName(kExecutePathRelative); }
  void setExecutePathRelativeDictKey(std::string key) {
    setKeyName(kExecutePathRelative, std::move(key));
  }
  std::string silentCommandLineArgDictKey() const { return keyName(kSilentCommandLineArg); }
  void setSilentCommandLineArgDictKey(std::string key) {
    setKeyName(kSilentCommandLineArg, std::move(key));
  }
  std::string encryptionDictKey() const { return keyName(kEncryption); }
  void setEncryptionDictKey(std::string key) { setKeyName(kEncryption, std::move(key)); }
  std::string compressionDictKey() const { return keyName(kCompression); }
  void setCompressionDictKey(std::string key) { setKeyName(kCompression, std::move(key)); }
  std::string getDataDictKey() const { return keyName(kGetData); }
  void setGetDataDictKey(std::string key) { setKeyName(kGetData, std::move(key)); }
  std::string memberIDDictKey() const { return keyName(kMemberID); }
  void setMemberIDDictKey(std::string key) { setKeyName(kMemberID, std::move(key)); }
  std::string siteIDDictKey() const { return keyName(kSiteID); }
  void setSiteIDDictKey(std::string key) { setKeyName(kSiteID, std::move(key)); }
  std::string agentTypeDictKey() const { return keyName(kAgentType); }
  void setAgentTypeDictKey(std::string key) { setKeyName(kAgentType, std::move(key)); }
  std::string regIDDictKey() const { return keyName(kRegID); }
  void setRegIDDictKey(std::string key) { setKeyName(kRegID, std::move(key)); }

 private:
  enum Field : std::size_t {
    kPrimarySite,
    kSecondarySite,
    kExecutePathRelative,
    kSilentCommandLineArg,
    kEncryption,
    kCompression,
    kGetData,
    kMemberID,
    kSiteID,
    kAgentType,
    kRegID,
  };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
