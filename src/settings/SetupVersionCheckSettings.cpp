#include "settings/SetupVersionCheckSettings.h"

namespace osmi {

const SettingsLayout& SetupVersionCheckSettings::sectionLayout() {
  static const SettingsLayout layout = layoutFor("setupversionckeckurl");
  return layout;
}

SetupVersionCheckSettings::SetupVersionCheckSettings() : SiteEndpointRecord(sectionLayout()) {}

}  // namespace osmi
