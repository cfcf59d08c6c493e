#pragma once

#include "settings/SiteEndpointRecord.h"

namespace osmi {

// Section "dcregurl": the endpoint at which the agent registers the machine.
class DCRegURLSettings : public SiteEndpointRecord {
 public:
  DCRegURLSettings();

 private:
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
