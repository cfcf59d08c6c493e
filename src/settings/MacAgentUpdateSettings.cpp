/*
 * Describes the "macagentupdate" section for the generic record: four keys, three encrypted sites
 * and one integer, read with SettingsNumbers::kLongValue.
 */
#include "settings/MacAgentUpdateSettings.h"

namespace osmi {

const SettingsLayout& MacAgentUpdateSettings::sectionLayout() {
  using F = SettingsField;
  // Built on the first call and shared by every record after that.
  static const SettingsLayout layout{
      "macagentupdate",
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,
      // Only "downloadSite" with its capital S is read.
      {"primarysite", "statussite", "checkforupdates", "downloadSite"},
      {F::protectedText(kPrimarySite), F::protectedText(kStatusSite), F::integer(kCheckforUpdates),
       F::protectedText(kDownloadsite)},
  };
  return layout;
}

MacAgentUpdateSettings::MacAgentUpdateSettings() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
