/*
 * Builds the shared script-site layout once, under section "scriptsettingscommunicator", and hands
 * it to the communicator record.
 */
#include "settings/ScriptSettingsCommunicator.h"

namespace osmi {

const SettingsLayout& ScriptSettingsCommunicator::sectionLayout() {
  static const SettingsLayout layout = layoutFor("scriptsettingscommunicator");
  return layout;
}

ScriptSettingsCommunicator::ScriptSettingsCommunicator() : ScriptSitesRecord(sectionLayout()) {}

}  // namespace osmi
