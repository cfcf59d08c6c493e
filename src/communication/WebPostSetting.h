#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// One web post of the web-post table: its endpoint URLs (stored encrypted),
// how it is sent, and the names of the query parameters that identify the
// machine, nested in "getdata". Nil-when-missing: initWithDictionary without
// a section gives no record. No section key: the table's entry names it.
class WebPostSetting : public SettingsRecord {
 public:
  WebPostSetting();

  // Rebuilt from the record; the five parameter names go both inside
  // "getdata" (as read) and once more at the top level.
  platform::PlistDictionary dictionary() override;

  // The post's query from the parameter names and the settings store's
  // identities: "?name=value&...", "ec=256" when encryption is on, then
  // `other` as it stands; the empty text when nothing is set. Nothing is
  // escaped.
  std::string GETDataURLSubString() const;

  // Decrypted URLs; the empty text when nothing decrypts.
  std::optional<std::string> primarySite() const { return text(kPrimarySite); }
  void setPrimarySite(std::optional<std::string> value) { setText(kPrimarySite, std::move(value)); }
  std::optional<std::string> secondarySite() const { return text(kSecondarySite); }
  void setSecondarySite(std::optional<std::string> value) {
    setText(kSecondarySite, std::move(value));
  }
  std::optional<std::string> disasterRecovery() const { return text(kDisasterRecovery); }
  void setDisasterRecovery(std::optional<std::string> value) {
    setText(kDisasterRecovery, std::move(value));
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
  std::optional<std::string> disasterRecoveryEncrp() const { return cipherText(kDisasterRecovery); }
  void setDisasterRecoveryEncrp(std::optional<std::string> value) {
    setCipherText(kDisasterRecovery, std::move(value));
  }

  bool compression() const { return flag(kCompression); }
  void setCompression(bool value) { setFlag(kCompression, value); }
  // On: the query carries "ec=256".
  bool encryption() const { return flag(kEncryption); }
  void setEncryption(bool value) { setFlag(kEncryption, value); }
  bool encryptXMLRootTag() const { return flag(kEncryptXMLRootTag); }
  void setEncryptXMLRootTag(bool value) { setFlag(kEncryptXMLRootTag, value); }

  std::optional<platform::PlistDictionary> getData() const { return dictionaryValue(kGetData); }
  void setGetData(std::optional<platform::PlistDictionary> value) {
    setDictionaryValue(kGetData, std::move(value));
  }
  // Names of query parameters, read from "getdata" only.
  std::optional<std::string> memberID() const { return text(kMemberID); }
  void setMemberID(std::optional<std::string> value) { setText(kMemberID, std::move(value)); }
  std::optional<std::string> siteID() const { return text(kSiteID); }
  void setSiteID(std::optional<std::string> value) { setText(kSiteID, std::move(value)); }
  std::optional<std::string> regID() const { return text(kRegID); }
  void setRegID(std::optional<std::string> value) { setText(kRegID, std::move(value)); }
  std::optional<std::string> agentType() const { return text(kAgentType); }
  void setAgentType(std::optional<std::string> value) { setText(kAgentType, std::move(value)); }
  // Further query text, appended unchanged.
  std::optional<std::string> other() const { return text(kOther); }
  void setOther(std::optional<std::string> value) { setText(kOther, std::move(value)); }

  std::string primarySiteDictKey() const { return keyName(kPrimarySite); }
  void setPrimarySiteDictKey(std::string key) { setKeyName(kPrimarySite, std::move(key)); }
  std::string secondarySiteDictKey() const { return keyName(kSecondarySite); }
  void setSecondarySiteDictKey(std::string key) { setKeyName(kSecondarySite, std::move(key)); }
  std::string disasterRecoveryDictKey() const { return keyName(kDisasterRecovery); }
  void setDisasterRecoveryDictKey(std::string key) {
    setKeyName(kDisasterRecovery, std::move(key));
  }
  std::string compressionDictKey() const { return keyName(kCompression); }
  void setCompressionDictKey(std::string key) { setKeyName(kCompression, std::move(key)); }
  std::string encryptionDictKey() const { return keyName(kEncryption); }
  void setEncryptionDictKey(std::string key) { setKeyName(kEncryption, std::move(key)); }
  std::string encryptXMLRootTagDictKey() const { return keyName(kEncryptXMLRootTag); }
  void setEncryptXMLRootTagDictKey(std::string key) {
    setKeyName(kEncryptXMLRootTag, std::move(key));
  }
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
  std::string otherDictKey() const { return keyName(kOther); }
  void setOtherDictKey(std::string key) { setKeyName(kOther, std::move(key)); }

 private:
  enum Field : std::size_t {
    kPrimarySite,
    kSecondarySite,
    kDisasterRecovery,
    kCompression,
    kEncryption,
    kEncryptXMLRootTag,
    kGetData,
    kMemberID,
    kSiteID,
    kRegID,
    kAgentType,
    kOther,
  };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
