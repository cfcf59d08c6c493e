/*
 * Builds the shared script-site layout once, under section "scriptsettings", for the script-engine
 * record.
 */
#include "settings/ScriptEngineSettings.h"

namespace osmi {

const SettingsLayout& ScriptEngineSettings::sectionLayout() {
  static const SettingsLayout layout = layoutFor("scriptsettings");
  return layout;
}

ScriptEngineSettings::ScriptEngineSettings() : ScriptSitesRecord(sectionLayout()) {}

}  // namespace osmi
