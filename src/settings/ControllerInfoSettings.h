#pragma once

#include <cstdint>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "controllerinfo": the member and site identifiers and two version
// numbers. Loaded in place.
class ControllerInfoSettings : public SettingsRecord {
 public:
  ControllerInfoSettings();

  OSMI_RECORD_INTEGER(memberId, MemberId, kMemberId)
  OSMI_RECORD_INTEGER(siteId, SiteId, kSiteId)
  OSMI_RECORD_INTEGER(versionNumber, VersionNumber, kVersionNumber)
  OSMI_RECORD_INTEGER(minVersion, MinVersion, kMinVersion)

  OSMI_RECORD_KEY_NAME(memberId, MemberId, kMemberId)
  OSMI_RECORD_KEY_NAME(siteId, SiteId, kSiteId)
  OSMI_RECORD_KEY_NAME(versionNumber, VersionNumber, kVersionNumber)
  OSMI_RECORD_KEY_NAME(minVersion, MinVersion, kMinVersion)

 private:
  // Each value's key name has the same index as the value.
  enum Field : std::size_t { kMemberId, kSiteId, kVersionNumber, kMinVersion };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
