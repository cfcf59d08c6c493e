#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "datatodisasterrecovery": whether to report to disaster recovery,
// where to, and whether that site is used with encryption. Nothing is stored
// encrypted. Loaded in place.
class DateToDisasterRecoverySettings : public SettingsRecord {
 public:
  DateToDisasterRecoverySettings();

  bool reportToDR() const { return flag(kReportToDR); }
  void setReportToDR(bool value) { setFlag(kReportToDR, value); }
  // Plain text, whatever dataDRsiteWithEncrypt says.
  std::optional<std::string> dataToDRSite() const { return text(kDataToDRSite); }
  void setDataToDRSite(std::optional<std::string> value) {
    setText(kDataToDRSite, std::move(value));
  }
  bool dataDRsiteWithEncrypt() const { return flag(kDataDRsiteWithEncrypt); }
  void setDataDRsiteWithEncrypt(bool value) { setFlag(kDataDRsiteWithEncrypt, value); }
  // A text, not a flag.
  std::optional<std::string> checkForDR() const { return text(kCheckForDR); }
  void setCheckForDR(std::optional<std::string> value) { setText(kCheckForDR, std::move(value)); }

  std::string reportToDRDictKey() const { return keyName(kReportToDR); }
  void setReportToDRDictKey(std::string key) { setKeyName(kReportToDR, std::move(key)); }
  std::string dataToDRSiteDictKey() const { return keyName(kDataToDRSite); }
  void setDataToDRSiteDictKey(std::string key) { setKeyName(kDataToDRSite, std::move(key)); }
  std::string dataDRsiteWithEncryptDictKey() const { return keyName(kDataDRsiteWithEncrypt); }
  void setDataDRsiteWithEncryptDictKey(std::string key) {
    setKeyName(kDataDRsiteWithEncrypt, std::move(key));
  }
  std::string checkForDRDictKey() const { return keyName(kCheckForDR); }
  void setCheckForDRDictKey(std::string key) { setKeyName(kCheckForDR, std::move(key)); }

 private:
  enum Field : std::size_t { kReportToDR, kDataToDRSite, kDataDRsiteWithEncrypt, kCheckForDR };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
