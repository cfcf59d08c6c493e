#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "xmppreginfo": the XMPP account and a primary and a secondary XMPP
// server entry. Only the two agent-status-info URLs are stored encrypted.
// Loaded in place; `dictionary` leaves the two retry delays out.
class XmppRegisterInfo : public SettingsRecord {
 public:
  XmppRegisterInfo();

  std::optional<std::string> domainName() const { return text(kDomainName); }
  void setDomainName(std::optional<std::string> value) { setText(kDomainName, std::move(value)); }
  // Stored in plain text under "passwd".
  std::optional<std::string> password() const { return text(kPassword); }
  void setPassword(std::optional<std::string> value) { setText(kPassword, std::move(value)); }

  std::optional<std::string> primaryJid() const { return text(kPrimaryJid); }
  void setPrimaryJid(std::optional<std::string> value) { setText(kPrimaryJid, std::move(value)); }
  std::optional<std::string> primaryServer() const { return text(kPrimaryServer); }
  void setPrimaryServer(std::optional<std::string> value) {
    setText(kPrimaryServer, std::move(value));
  }
  int64_t primaryRetryCount() const { return integer(kPrimaryRetryCount); }
  void setPrimaryRetryCount(int64_t value) { setInteger(kPrimaryRetryCount, value); }
  int64_t primaryXmppTimeOut() const { return integer(kPrimaryXmppTimeOut); }
  void setPrimaryXmppTimeOut(int64_t value) { setInteger(kPrimaryXmppTimeOut, value); }
  int64_t primaryRetryDelay() const { return integer(kPrimaryRetryDelay); }
  void setPrimaryRetryDelay(int64_t value) { setInteger(kPrimaryRetryDelay, value); }
  int64_t primaryXmppPort() const { return integer(kPrimaryXmppPort); }
  void setPrimaryXmppPort(int64_t value) { setInteger(kPrimaryXmppPort, value); }
  // Decrypted; the empty text when nothing decrypts.
  std::optional<std::string> primaryAgentStatusInfoUrl() const {
    return text(kPrimaryAgentStatusInfoUrl);
  }
  void setPrimaryAgentStatusInfoUrl(std::optional<std::string> value) {
    setText(kPrimaryAgentStatusInfoUrl, std::move(value));
  }
  // The ciphertext as stored; this is what `dictionary` writes.
  std::optional<std::string> primaryAgentStatusInfoUrlEnryp() const {
    return cipherText(kPrimaryAgentStatusInfoUrl);
  }
  void setPrimaryAgentStatusInfoUrlEnryp(std::optional<std::string> value) {
    setCipherText(kPrimaryAgentStatusInfoUrl, std::move(value));
  }

  std::optional<std::string> secondaryJid() const { return text(kSecondaryJid); }
  void setSecondaryJid(std::optional<std::string> value) {
    setText(kSecondaryJid, std::move(value));
  }
  std::optional<std::string> secondaryServer() const { return text(kSecondaryServer); }
  void setSecondaryServer(std::optional<std::string> value) {
    setText(kSecondaryServer, std::move(value));
  }
  int64_t secondaryRetryCount() const { return integer(kSecondaryRetryCount); }
  void setSecondaryRetryCount(int64_t value) { setInteger(kSecondaryRetryCount, value); }
  int64_t secondaryXmppTimeOut() const { return integer(kSecondaryXmppTimeOut); }
  void setSecondaryXmppTimeOut(int64_t value) { setInteger(kSecondaryXmppTimeOut, value); }
  int64_t secondaryRetryDelay() const { return integer(kSecondaryRetryDelay); }
  void setSecondaryRetryDelay(int64_t value) { setInteger(kSecondaryRetryDelay, value); }
  int64_t secondaryXmppPort() const { return integer(kSecondaryXmppPort); }
  void setSecondaryXmppPort(int64_t value) { setInteger(kSecondaryXmppPort, value); }
  std::optional<std::string> secondaryAgentStatusInfoUrl() const {
    return text(kSecondaryAgentStatusInfoUrl);
  }
  void setSecondaryAgentStatusInfoUrl(std::optional<std::string> value) {
    setText(kSecondaryAgentStatusInfoUrl, std::move(value));
  }
  std::optional<std::string> secondaryAgentStatusInfoUrlEnryp() const {
    return cipherText(kSecondaryAgentStatusInfoUrl);
  }
  void setSecondaryAgentStatusInfoUrlEnryp(std::optional<std::string> value) {
    setCipherText(kSecondaryAgentStatusInfoUrl, std::move(value));
  }

  std::string domainNameDictKey() const { return keyName(kDomainName); }
  void setDomainNameDictKey(std::string key) { setKeyName(kDomainName, std::move(key)); }
  std::string passwordDictKey() const { return keyName(kPassword); }
  void setPasswordDictKey(std::string key) { setKeyName(kPassword, std::move(key)); }
  std::string primaryJidDictKey() const { return keyName(kPrimaryJid); }
  void setPrimaryJidDictKey(std::string key) { setKeyName(kPrimaryJid, std::move(key)); }
  std::string primaryServerDictKey() const { return keyName(kPrimaryServer); }
  void setPrimaryServerDictKey(std::string key) { setKeyName(kPrimaryServer, std::move(key)); }
  std::string primaryRetryCountDictKey() const { return keyName(kPrimaryRetryCount); }
  void setPrimaryRetryCountDictKey(std::string key) {
    setKeyName(kPrimaryRetryCount, std::move(key));
  }
  std::string primaryXmppTimeOutDictKey() const { return keyName(kPrimaryXmppTimeOut); }
  void setPrimaryXmppTimeOutDictKey(std::string key) {
    setKeyName(kPrimaryXmppTimeOut, std::move(key));
  }
  std::string primaryRetryDelayDictKey() const { return keyName(kPrimaryRetryDelay); }
  void setPrimaryRetryDelayDictKey(std::string key) {
    setKeyName(kPrimaryRetryDelay, std::move(key));
  }
  std::string primaryXmppPortDictKey() const { return keyName(kPrimaryXmppPort); }
  void setPrimaryXmppPortDictKey(std::string key) { setKeyName(kPrimaryXmppPort, std::move(key)); }
  std::string primaryAgentStatusInfoUrlDictKey() const {
    return keyName(kPrimaryAgentStatusInfoUrl);
  }
  void setPrimaryAgentStatusInfoUrlDictKey(std::string key) {
    setKeyName(kPrimaryAgentStatusInfoUrl, std::move(key));
  }
  std::string secondaryJidDictKey() const { return keyName(kSecondaryJid); }
  void setSecondaryJidDictKey(std::string key) { setKeyName(kSecondaryJid, std::move(key)); }
  std::string secondaryServerDictKey() const { return keyName(kSecondaryServer); }
  void setSecondaryServerDictKey(std::string key) { setKeyName(kSecondaryServer, std::move(key)); }
  std::string secondaryRetryCountDictKey() const { return keyName(kSecondaryRetryCount); }
  void setSecondaryRetryCountDictKey(std::string key) {
    setKeyName(kSecondaryRetryCount, std::move(key));
  }
  std::string secondaryXmppTimeOutDictKey() const { return keyName(kSecondaryXmppTimeOut); }
  void setSecondaryXmppTimeOutDictKey(std::string key) {
    setKeyName(kSecondaryXmppTimeOut, std::move(key));
  }
  std::string secondaryRetryDelayDictKey() const { return keyName(kSecondaryRetryDelay); }
  void setSecondaryRetryDelayDictKey(std::string key) {
    setKeyName(kSecondaryRetryDelay, std::move(key));
  }
  std::string secondaryXmppPortDictKey() const { return keyName(kSecondaryXmppPort); }
  void setSecondaryXmppPortDictKey(std::string key) {
    setKeyName(kSecondaryXmppPort, std::move(key));
  }
  std::string secondaryAgentStatusInfoUrlDictKey() const {
    return keyName(kSecondaryAgentStatusInfoUrl);
  }
  void setSecondaryAgentStatusInfoUrlDictKey(std::string key) {
    setKeyName(kSecondaryAgentStatusInfoUrl, std::move(key));
  }

 private:
  enum Field : std::size_t {
    kDomainName,
    kPassword,
    kPrimaryJid,
    kPrimaryServer,
    kPrimaryRetryCount,
    kPrimaryXmppTimeOut,
    kPrimaryRetryDelay,
    kPrimaryXmppPort,
    kPrimaryAgentStatusInfoUrl,
    kSecondaryJid,
    kSecondaryServer,
    kSecondaryRetryCount,
    kSecondaryXmppTimeOut,
    kSecondaryRetryDelay,
    kSecondaryXmppPort,
    kSecondaryAgentStatusInfoUrl,
  };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
