/*
 * Gives the "dcregurl" section its layout, built once through layoutFor.
 */
#include "settings/DCRegURLSettings.h"

namespace osmi {

const SettingsLayout& DCRegURLSettings::sectionLayout() {
  static const SettingsLayout layout = layoutFor("dcregurl");
  return layout;
}

DCRegURLSettings::DCRegURLSettings() : SiteEndpointRecord(sectionLayout()) {}

}  // namespace osmi
