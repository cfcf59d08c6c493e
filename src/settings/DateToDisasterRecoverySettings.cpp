/*
 * Lays out the in-place section keyed "datatodisasterrecovery", mixing two flags and two texts.
 */
#include "settings/DateToDisasterRecoverySettings.h"

namespace osmi {

const SettingsLayout& DateToDisasterRecoverySettings::sectionLayout() {
  using F = SettingsField;
  // Each key name pairs by position with the field at the same index, so "checkfordr" is read as
  // text.
  static const SettingsLayout layout{
      "datatodisasterrecovery",
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,
      {"reporttodr", "datadrsite", "datadrsitewithencryption", "checkfordr"},
      {F::flag(kReportToDR), F::text(kDataToDRSite), F::flag(kDataDRsiteWithEncrypt),
       F::text(kCheckForDR)},
  };
  return layout;
}

DateToDisasterRecoverySettings::DateToDisasterRecoverySettings()
    : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
