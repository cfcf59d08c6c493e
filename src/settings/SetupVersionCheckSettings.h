#pragma once

#include "settings/SiteEndpointRecord.h"

namespace osmi {

// Section "setupversionckeckurl" (spelt as the settings file stores it):
// the endpoint of the setup version check. The store never writes it back.
class SetupVersionCheckSettings : public SiteEndpointRecord {
 public:
  SetupVersionCheckSettings();

 private:
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
