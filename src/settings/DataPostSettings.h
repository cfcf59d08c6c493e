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

  OSMI_RECORD_INTEGER(numberOfFilesToSend, NumberOfFilesToSend, kNumberOfFilesToSend)
  OSMI_RECORD_INTEGER(datesBeforeError, DatesBeforeError, kDatesBeforeError)

  OSMI_RECORD_KEY_NAME(numberOfFilesToSend, NumberOfFilesToSend, kNumberOfFilesToSend)
  OSMI_RECORD_KEY_NAME(datesBeforeError, DatesBeforeError, kDatesBeforeError)

 private:
  enum Field : std::size_t { kNumberOfFilesToSend, kDatesBeforeError };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
