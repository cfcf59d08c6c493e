/*
 * Lays out the nil-when-missing "datapostsettings" section: two integers, read under
 * "filestosendatexec" and "movetoerrordays" in field order.
 */
#include "settings/DataPostSettings.h"

namespace osmi {

const SettingsLayout& DataPostSettings::sectionLayout() {
  using F = SettingsField;
  static const SettingsLayout layout{
      "datapostsettings",
      SettingsEntry::kNilWhenMissing,
      SettingsNumbers::kIntegerValue,
      {"filestosendatexec", "movetoerrordays"},
      {F::integer(kNumberOfFilesToSend), F::integer(kDatesBeforeError)},
  };
  return layout;
}

DataPostSettings::DataPostSettings() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
