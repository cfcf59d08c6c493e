#pragma once

#include <cstdint>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "cleanupsettings": two retention periods in days and two size
// limits in megabytes. Nil-when-missing: without the section the store drops
// the record.
class CleanupSettings : public SettingsRecord {
 public:
  CleanupSettings();

  OSMI_RECORD_INTEGER(daysToDeleteData, DaysToDeleteData, kDaysToDeleteData)
  // Read under "daystodeletedatapost". "Datpost" is spelt as the agent names it.
  OSMI_RECORD_INTEGER(daysToDeleteDatpostError, DaysToDeleteDatpostError, kDaysToDeleteDatpostError)
  OSMI_RECORD_INTEGER(logFileSizeLimitMB, LogFileSizeLimitMB, kLogFileSizeLimitMB)
  OSMI_RECORD_INTEGER(rssDBFileSizeLimitMB, RssDBFileSizeLimitMB, kRssDBFileSizeLimitMB)

  OSMI_RECORD_KEY_NAME(daysToDeleteData, DaysToDeleteData, kDaysToDeleteData)
  OSMI_RECORD_KEY_NAME(daysToDeleteDatpostError, DaysToDeleteDatpostError,
                       kDaysToDeleteDatpostError)
  OSMI_RECORD_KEY_NAME(logFileSizeLimitMB, LogFileSizeLimitMB, kLogFileSizeLimitMB)
  OSMI_RECORD_KEY_NAME(rssDBFileSizeLimitMB, RssDBFileSizeLimitMB, kRssDBFileSizeLimitMB)

 private:
  enum Field : std::size_t {
    kDaysToDeleteData,
    kDaysToDeleteDatpostError,
    kLogFileSizeLimitMB,
    kRssDBFileSizeLimitMB,
  };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
