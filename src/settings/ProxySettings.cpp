/*
 * Builds the proxy record's single shared layout: loaded fresh, address as text, port as an
 * integer, user name and password decrypted on load and re-encrypted on write.
 */
#include "settings/ProxySettings.h"

namespace osmi {

const SettingsLayout& ProxySettings::sectionLayout() {
  using F = SettingsField;
  static const SettingsLayout layout{
      "proxysettings",
      SettingsEntry::kFresh,
      SettingsNumbers::kLongValue,
      {"proxyip", "proxyport", "proxyusername", "proxypassword"},
      {F::text(kProxyIP), F::integer(kProxyPort), F::reEncrypted(kProxyUserName),
       F::reEncrypted(kProxyPassword)},
  };
  return layout;
}

ProxySettings::ProxySettings() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
