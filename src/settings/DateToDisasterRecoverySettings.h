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

  OSMI_RECORD_FLAG(reportToDR, ReportToDR, kReportToDR)
  // Plain text, whatever dataDRsiteWithEncrypt says.
  OSMI_RECORD_TEXT(dataToDRSite, DataToDRSite, kDataToDRSite)
  OSMI_RECORD_FLAG(dataDRsiteWithEncrypt, DataDRsiteWithEncrypt, kDataDRsiteWithEncrypt)
  // A text, not a flag.
  OSMI_RECORD_TEXT(checkForDR, CheckForDR, kCheckForDR)

  OSMI_RECORD_KEY_NAME(reportToDR, ReportToDR, kReportToDR)
  OSMI_RECORD_KEY_NAME(dataToDRSite, DataToDRSite, kDataToDRSite)
  OSMI_RECORD_KEY_NAME(dataDRsiteWithEncrypt, DataDRsiteWithEncrypt, kDataDRsiteWithEncrypt)
  OSMI_RECORD_KEY_NAME(checkForDR, CheckForDR, kCheckForDR)

 private:
  enum Field : std::size_t { kReportToDR, kDataToDRSite, kDataDRsiteWithEncrypt, kCheckForDR };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
