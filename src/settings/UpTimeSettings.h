#pragma once

#include "settings/PeriodicReportRecord.h"

namespace osmi {

// Section "uptime": the endpoint of the agent's uptime messages. Loaded in
// place: without the section the same record holds no values.
class UpTimeSettings : public PeriodicReportRecord {
 public:
  UpTimeSettings();

 private:
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
