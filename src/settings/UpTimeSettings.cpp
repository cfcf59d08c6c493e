/*
 * Builds the periodic-report layout once for section "uptime", loaded in place.
 */
#include "settings/UpTimeSettings.h"

namespace osmi {

const SettingsLayout& UpTimeSettings::sectionLayout() {
  static const SettingsLayout layout = layoutFor("uptime", SettingsEntry::kInPlace);
  return layout;
}

UpTimeSettings::UpTimeSettings() : PeriodicReportRecord(sectionLayout()) {}

}  // namespace osmi
