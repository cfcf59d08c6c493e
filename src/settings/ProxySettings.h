#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "proxysettings": the HTTP proxy of the server posts. User name and
// password are stored encrypted; the record keeps only their plain texts and
// `dictionary` encrypts them afresh. Fresh load.
class ProxySettings : public SettingsRecord {
 public:
  ProxySettings();

  OSMI_RECORD_TEXT(proxyIP, ProxyIP, kProxyIP)
  OSMI_RECORD_INTEGER(proxyPort, ProxyPort, kProxyPort)
  OSMI_RECORD_TEXT(proxyUserName, ProxyUserName, kProxyUserName)
  OSMI_RECORD_TEXT(proxyPassword, ProxyPassword, kProxyPassword)

  OSMI_RECORD_KEY_NAME(proxyIP, ProxyIP, kProxyIP)
  OSMI_RECORD_KEY_NAME(proxyPort, ProxyPort, kProxyPort)
  OSMI_RECORD_KEY_NAME(proxyUserName, ProxyUserName, kProxyUserName)
  OSMI_RECORD_KEY_NAME(proxyPassword, ProxyPassword, kProxyPassword)

 private:
  enum Field : std::size_t { kProxyIP, kProxyPort, kProxyUserName, kProxyPassword };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
