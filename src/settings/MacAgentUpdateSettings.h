#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "macagentupdate": the agent-update endpoints, stored encrypted,
// and how often to check for updates. Loaded in place.
class MacAgentUpdateSettings : public SettingsRecord {
 public:
  MacAgentUpdateSettings();

  // Decrypted URLs; the empty text when nothing decrypts.
  std::optional<std::string> primarySite() const { return text(kPrimarySite); }
  void setPrimarySite(std::optional<std::string> value) { setText(kPrimarySite, std::move(value)); }
  std::optional<std::string> statusSite() const { return text(kStatusSite); }
  void setStatusSite(std::optional<std::string> value) { setText(kStatusSite, std::move(value)); }
  std::optional<std::string> downloadsite() const { return text(kDownloadsite); }
  void setDownloadsite(std::optional<std::string> value) {
    setText(kDownloadsite, std::move(value));
  }
  // The ciphertexts as stored; these are what `dictionary` writes.
  std::optional<std::string> primarySiteEncrp() const { return cipherText(kPrimarySite); }
  void setPrimarySiteEncrp(std::optional<std::string> value) {
    setCipherText(kPrimarySite, std::move(value));
  }
  std::optional<std::string> statusSiteEncrp() const { return cipherText(kStatusSite); }
  void setStatusSiteEncrp(std::optional<std::string> value) {
    setCipherText(kStatusSite, std::move(value));
  }
  std::optional<std::string> downloadsiteEncrp() const { return cipherText(kDownloadsite); }
  void setDownloadsiteEncrp(std::optional<std::string> value) {
    setCipherText(kDownloadsite, std::move(value));
  }
  int64_t checkforUpdates() const { return integer(kCheckforUpdates); }
  void setCheckforUpdates(int64_t value) { setInteger(kCheckforUpdates, value); }

  std::string primarySiteDictKey() const { return keyName(kPrimarySite); }
  void setPrimarySiteDictKey(std::string key) { setKeyName(kPrimarySite, std::move(key)); }
  std::string statusSiteDictKey() const { return keyName(kStatusSite); }
  void setStatusSiteDictKey(std::string key) { setKeyName(kStatusSite, std::move(key)); }
  // These two are not named after their values.
  std::string CheckforupdateDictKey() const { return keyName(kCheckforUpdates); }
  void setCheckforupdateDictKey(std::string key) { setKeyName(kCheckforUpdates, std::move(key)); }
  std::string DownLoadSiteDictKey() const { return keyName(kDownloadsite); }
  void setDownLoadSiteDictKey(std::string key) { setKeyName(kDownloadsite, std::move(key)); }

 private:
  enum Field : std::size_t { kPrimarySite, kStatusSite, kCheckforUpdates, kDownloadsite };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
