#pragma once

#include <cstdint>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "datapostsettings": how many files each execution sends and how
// many days pass before a move to error. Nil-when-missing: without the
// section the store drops the record.
class DataPostSettings : public SettingsRecord {
 public:
  DataPostSettings();

  int64_t numberOfFilesToSend() const { return integer(kNumberOfFilesToSend); }
  void setNumberOfFilesToSend(int64_t value) { setInteger(kNumberOfFilesToSend, value); }
  int64_t datesBeforeError() const { return integer(kDatesBeforeError); }
  void setDatesBeforeError(int64_t value) { setInteger(kDatesBeforeError, value); }

  std::string numberOfFilesToSendDictKey() const { return keyName(kNumberOfFilesToSend); }
  void setNumberOfFilesToSendDictKey(std::string key) {
    setKeyName(kNumberOfFilesToSend, std::move(key));
  }
  std::string datesBeforeErrorDictKey() const { return keyName(kDatesBeforeError); }
  void setDatesBeforeErrorDictKey(std::string key) {
    setKeyName(kDatesBeforeError, std::move(key));
  }

 private:
  enum Field : std::size_t { kNumberOfFilesToSend, kDatesBeforeError };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
