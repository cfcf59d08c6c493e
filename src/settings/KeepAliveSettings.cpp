/*
 * Gives the keep-alive record the shared periodic-report layout, keyed "keepalive",
 * nil-when-missing, built once.
 */
#include "settings/KeepAliveSettings.h"

namespace osmi {

const SettingsLayout& KeepAliveSettings::sectionLayout() {
  static const SettingsLayout layout = layoutFor("keepalive", SettingsEntry::kNilWhenMissing);
  return layout;
}

KeepAliveSettings::KeepAliveSettings() : PeriodicReportRecord(sectionLayout()) {}

}  // namespace osmi
