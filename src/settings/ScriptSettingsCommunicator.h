#pragma once

#include "settings/ScriptSitesRecord.h"

namespace osmi {

// Section "scriptsettingscommunicator": the script communicator's request and status sites, stored
// encrypted. Loaded in place.
class ScriptSettingsCommunicator : public ScriptSitesRecord {
 public:
  ScriptSettingsCommunicator();

 private:
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
