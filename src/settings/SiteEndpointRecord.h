#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// The shape that the registration and setup version-check endpoints share:
// two sites stored encrypted, two flags and the member and site parameter
// names in "getdata". The two records differ only in their section key.
class SiteEndpointRecord : public SettingsRecord {
 public:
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
  // The property is spelled so; its key is "encryption".
  bool encrytion() const { return flag(kEncrytion); }
  void setEncrytion(bool value) { setFlag(kEncrytion, value); }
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

  std::string primarySiteDictKey() const { return keyName(kPrimarySite); }
  void setPrimarySiteDictKey(std::string key) { setKeyName(kPrimarySite, std::move(key)); }
  std::string secondarySiteDictKey() const { return keyName(kSecondarySite); }
  void setSecondarySiteDictKey(std::string key) { setKeyName(kSecondarySite, std::move(key)); }
  std::string encrytionDictKey() const { return keyName(kEncrytion); }
  void setEncrytionDictKey(std::string key) { setKeyName(kEncrytion, std::move(key)); }
  std::string compressionDictKey() const { return keyName(kCompression); }
  void setCompressionDictKey(std::string key) { setKeyName(kCompression, std::move(key)); }
  std::string getDataDictKey() const { return keyName(kGetData); }
  void setGetDataDictKey(std::string key) { setKeyName(kGetData, std::move(key)); }
  std::string memberIDDictKey() const { return keyName(kMemberID); }
  void setMemberIDDictKey(std::string key) { setKeyName(kMemberID, std::move(key)); }
  std::string siteIDDictKey() const { return keyName(kSiteID); }
  void setSiteIDDictKey(std::string key) { setKeyName(kSiteID, std::move(key)); }

 protected:
  explicit SiteEndpointRecord(const SettingsLayout& layout) : SettingsRecord(layout) {}

  // The layout of either record: loaded in place.
  static SettingsLayout layoutFor(std::string dictKey);

 private:
  enum Field : std::size_t {
    kPrimarySite,
    kSecondarySite,
    kEncrytion,
    kCompression,
    kGetData,
    kMemberID,
    kSiteID,
  };
};

}  // namespace osmi
