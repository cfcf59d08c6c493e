#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "xmppregurl": the XMPP registration endpoint, two sites stored
// encrypted, the encryption and compression flags, and the names of its
// query parameters in the nested "getdata". Loaded in place.
class XmppRegURLSettings : public SettingsRecord {
 public:
  XmppRegURLSettings();

  // Decrypted URLs; the empty text when nothing decrypts.
  std::optional<std::string> primarySite() const { return text(kPrimarySite); }
  void setPrimarySite(std::optional<std::string> value) { setText(kPrimarySite, std::move(value)); }
  std::optional<std::string> secondarySite() const { return text(kSecondarySite); }
  void setSecondarySite(std::optional<std::string> value) {
    setText(kSecondarySite, std::move(value));
  }

  // The ciphertexts as stored; these are what `dictionary` writes.
  std::optional<std::string> primarySiteEncryp() const { return cipherText(kPrimarySite); }
  void setPrimarySiteEncryp(std::optional<std::string> value) {
    setCipherText(kPrimarySite, std::move(value));
  }
  std::optional<std::string> secondarySiteEncryp() const { return cipherText(kSecondarySite); }
  void setSecondarySiteEncryp(std::optional<std::string> value) {
    setCipherText(kSecondarySite, std::move(value));
  }

  bool encryption() const { return flag(kEncryption); }
  void setEncryption(bool value) { setFlag(kEncryption, value); }
  bool compression() const { return flag(kCompression); }
  void setCompression(bool value) { setFlag(kCompression, value); }

  // Written back as held; the names below are read from it and never
  // written on their own.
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
