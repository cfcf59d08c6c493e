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

  int64_t daysToDeleteData() const { return integer(kDaysToDeleteData); }
  void setDaysToDeleteData(int64_t value) { setInteger(kDaysToDeleteData, value); }
  // Read under "daystodeletedatapost".
  int64_t daysToDeleteDatpostError() const { return integer(kDaysToDeleteDatpostError); }
  void setDaysToDeleteDatpostError(int64_t value) { setInteger(kDaysToDeleteDatpostError, value); }
  int64_t logFileSizeLimitMB() const { return integer(kLogFileSizeLimitMB); }
  void setLogFileSizeLimitMB(int64_t value) { setInteger(kLogFileSizeLimitMB, value); }
  int64_t rssDBFileSizeLimitMB() const { return integer(kRssDBFileSizeLimitMB); }
  void setRssDBFileSizeLimitMB(int64_t value) { setInteger(kRssDBFileSizeLimitMB, value); }

  std::string daysToDeleteDataDictKey() const { return keyName(kDaysToDeleteData); }
  void setDaysToDeleteDataDictKey(std::string key) {
    setKeyName(kDaysToDeleteData, std::move(key));
  }
  std::string daysToDeleteDatpostErrorDictKey() const { return keyName(kDaysToDeleteDatpostError); }
  void setDaysToDeleteDatpostErrorDictKey(std::string key) {
    setKeyName(kDaysToDeleteDatpostError, std::move(key));
  }
  std::string logFileSizeLimitMBDictKey() const { return keyName(kLogFileSizeLimitMB); }
  void setLogFileSizeLimitMBDictKey(std::string key) {
    setKeyName(kLogFileSizeLimitMB, std::move(key));
  }
  std::string rssDBFileSizeLimitMBDictKey() const { return keyName(kRssDBFileSizeLimitMB); }
  void setRssDBFileSizeLimitMBDictKey(std::string key) {
    setKeyName(kRssDBFileSizeLimitMB, std::move(key));
  }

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
