/*
 * Lays out the in-place "controllerinfo" section: four integer fields read as long values.
 */
#include "settings/ControllerInfoSettings.h"

namespace osmi {

const SettingsLayout& ControllerInfoSettings::sectionLayout() {
  using F = SettingsField;
  // Shared by every record; each key name sits at its field's index, as the enum order requires.
  static const SettingsLayout layout{
      "controllerinfo",
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,
      {"memberid", "siteid", "versionnumber", "minversion"},
      {F::integer(kMemberId), F::integer(kSiteId), F::integer(kVersionNumber),
       F::integer(kMinVersion)},
  };
  return layout;
}

ControllerInfoSettings::ControllerInfoSettings() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
