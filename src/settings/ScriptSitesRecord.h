#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// What the two script records share: a request site and a status site, both
// stored encrypted, loaded in place. They differ only in their section.
class ScriptSitesRecord : public SettingsRecord {
 public:
  // Decrypted URLs; the empty text when nothing decrypts.
  OSMI_RECORD_TEXT(requestScript, RequestScript, kRequestScript)
  OSMI_RECORD_TEXT(statusSite, StatusSite, kStatusSite)

  // The ciphertexts as stored; these are what `dictionary` writes.
  OSMI_RECORD_CIPHER_TEXT(requestScriptEncrp, RequestScriptEncrp, kRequestScript)
  OSMI_RECORD_CIPHER_TEXT(statusSiteEncrp, StatusSiteEncrp, kStatusSite)

  // "requestsite" holds the value named requestScript.
  OSMI_RECORD_KEY_NAME(requestScript, RequestScript, kRequestScript)
  OSMI_RECORD_KEY_NAME(statusSite, StatusSite, kStatusSite)

 protected:
  explicit ScriptSitesRecord(const SettingsLayout& layout) : SettingsRecord(layout) {}

  // The layout of a script record whose section is `dictKey`.
  static SettingsLayout layoutFor(std::string dictKey);

 private:
  enum Field : std::size_t { kRequestScript, kStatusSite };
};

}  // namespace osmi
