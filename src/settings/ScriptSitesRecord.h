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
  std::optional<std::string> requestScript() const { return text(kRequestScript); }
  void setRequestScript(std::optional<std::string> value) {
    setText(kRequestScript, std::move(value));
  }
  std::optional<std::string> statusSite() const { return text(kStatusSite); }
  void setStatusSite(std::optional<std::string> value) { setText(kStatusSite, std::move(value)); }

  // The ciphertexts as stored; these are what `dictionary` writes.
  std::optional<std::string> requestScriptEncrp() const { return cipherText(kRequestScript); }
  void setRequestScriptEncrp(std::optional<std::string> value) {
    setCipherText(kRequestScript, std::move(value));
  }
  std::optional<std::string> statusSiteEncrp() const { return cipherText(kStatusSite); }
  void setStatusSiteEncrp(std::optional<std::string> value) {
    setCipherText(kStatusSite, std::move(value));
  }

  // "requestsite" holds the value named requestScript.
  std::string requestScriptDictKey() const { return keyName(kRequestScript); }
  void setRequestScriptDictKey(std::string key) { setKeyName(kRequestScript, std::move(key)); }
  std::string statusSiteDictKey() const { return keyName(kStatusSite); }
  void setStatusSiteDictKey(std::string key) { setKeyName(kStatusSite, std::move(key)); }

 protected:
  explicit ScriptSitesRecord(const SettingsLayout& layout) : SettingsRecord(layout) {}

  // The layout of a script record whose section is `dictKey`.
  static SettingsLayout layoutFor(std::string dictKey);

 private:
  enum Field : std::size_t { kRequestScript, kStatusSite };
};

}  // namespace osmi
