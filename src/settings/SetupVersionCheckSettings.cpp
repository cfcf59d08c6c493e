#include "settings/SetupVersionCheckSettings.h"

namespace osmi {

const SettingsLayout& SetupVersionCheckSettings::sectionLayout() {
  // Spelt as the settings file stores it.
  static const SettingsLayout layout = layoutFor("setupversionckeckurl");
  return layout;
}

SetupVersionCheckSettings::SetupVersionCheckSettings() : SiteEndpointRecord(sectionLayout()) {}

}  // namespace osmi
