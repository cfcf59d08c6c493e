#pragma once

#include "settings/ScriptSitesRecord.h"

namespace osmi {

// Section "scriptsettings": the script engine's request and status sites, stored
// encrypted. Loaded in place.
class ScriptEngineSettings : public ScriptSitesRecord {
 public:
  ScriptEngineSettings();

 private:
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
