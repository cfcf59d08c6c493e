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

  std::optional<std::string> proxyIP() const { return text(kProxyIP); }
  void setProxyIP(std::optional<std::string> value) { setText(kProxyIP, std::move(value)); }
  int64_t proxyPort() const { return integer(kProxyPort); }
  void setProxyPort(int64_t value) { setInteger(kProxyPort, value); }
  std::optional<std::string> proxyUserName() const { return text(kProxyUserName); }
  void setProxyUserName(std::optional<std::string> value) {
    setText(kProxyUserName, std::move(value));
  }
  std::optional<std::string> proxyPassword() const { return text(kProxyPassword); }
  void setProxyPassword(std::optional<std::string> value) {
    setText(kProxyPassword, std::move(value));
  }

  std::string proxyIPDictKey() const { return keyName(kProxyIP); }
  void setProxyIPDictKey(std::string key) { setKeyName(kProxyIP, std::move(key)); }
  std::string proxyPortDictKey() const { return keyName(kProxyPort); }
  void setProxyPortDictKey(std::string key) { setKeyName(kProxyPort, std::move(key)); }
  std::string proxyUserNameDictKey() const { return keyName(kProxyUserName); }
  void setProxyUserNameDictKey(std::string key) { setKeyName(kProxyUserName, std::move(key)); }
  std::string proxyPasswordDictKey() const { return keyName(kProxyPassword); }
  void setProxyPasswordDictKey(std::string key) { setKeyName(kProxyPassword, std::move(key)); }

 private:
  enum Field : std::size_t { kProxyIP, kProxyPort, kProxyUserName, kProxyPassword };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
