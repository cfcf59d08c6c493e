/*
 * Builds a new script-site layout per call; each subclass stores its copy in a static, because
 * records only reference it.
 */
#include "settings/ScriptSitesRecord.h"

namespace osmi {

SettingsLayout ScriptSitesRecord::layoutFor(std::string dictKey) {
  using F = SettingsField;
  return SettingsLayout{
      std::move(dictKey),
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,
      {"requestsite", "statussite"},
      {F::protectedText(kRequestScript), F::protectedText(kStatusSite)},
  };
}

}  // namespace osmi
