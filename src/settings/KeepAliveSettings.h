#pragma once

#include "settings/PeriodicReportRecord.h"

namespace osmi {

// Section "keepalive": the endpoint of the agent's keep-alive messages.
// Nil-when-missing: without the section the store drops the record.
class KeepAliveSettings : public PeriodicReportRecord {
 public:
  KeepAliveSettings();

 private:
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
