/*
 * Declares the record for the XMPP account and its two server entries: each macro line expands to
 * a getter and setter that forward a Field constant to the locked SettingsRecord accessors. Text,
 * integer and cipher-text accessors read the slot filled by the last load or set; key-name
 * accessors read and rename the key at the same index, and a renamed key is used by the next load
 * and write. The two agent-status-info URLs have both a decrypted text and a stored ciphertext;
 * setting only the text does not change what dictionary() writes, which is the ciphertext.
 */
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
  // Binds the record to its static layout and runs init, which also makes the cipher and fetches
  // the settings password since two fields are protected.
  XmppRegisterInfo();

  // Each text getter returns a copy of its slot, taken under the record's mutex.
  OSMI_RECORD_TEXT(domainName, DomainName, kDomainName)
  // Stored in plain text under "passwd".
  OSMI_RECORD_TEXT(password, Password, kPassword)

  OSMI_RECORD_TEXT(primaryJid, PrimaryJid, kPrimaryJid)
  OSMI_RECORD_TEXT(primaryServer, PrimaryServer, kPrimaryServer)
  OSMI_RECORD_INTEGER(primaryRetryCount, PrimaryRetryCount, kPrimaryRetryCount)
  OSMI_RECORD_INTEGER(primaryXmppTimeOut, PrimaryXmppTimeOut, kPrimaryXmppTimeOut)
  OSMI_RECORD_INTEGER(primaryRetryDelay, PrimaryRetryDelay, kPrimaryRetryDelay)
  OSMI_RECORD_INTEGER(primaryXmppPort, PrimaryXmppPort, kPrimaryXmppPort)
  // Decrypted; the empty text when nothing decrypts.
  OSMI_RECORD_TEXT(primaryAgentStatusInfoUrl, PrimaryAgentStatusInfoUrl, kPrimaryAgentStatusInfoUrl)
  // The ciphertext as stored; this is what `dictionary` writes. "Enryp" is
  // spelt as the agent names it.
  OSMI_RECORD_CIPHER_TEXT(primaryAgentStatusInfoUrlEnryp, PrimaryAgentStatusInfoUrlEnryp,
                          kPrimaryAgentStatusInfoUrl)

  OSMI_RECORD_TEXT(secondaryJid, SecondaryJid, kSecondaryJid)
  OSMI_RECORD_TEXT(secondaryServer, SecondaryServer, kSecondaryServer)
  OSMI_RECORD_INTEGER(secondaryRetryCount, SecondaryRetryCount, kSecondaryRetryCount)
  OSMI_RECORD_INTEGER(secondaryXmppTimeOut, SecondaryXmppTimeOut, kSecondaryXmppTimeOut)
  OSMI_RECORD_INTEGER(secondaryRetryDelay, SecondaryRetryDelay, kSecondaryRetryDelay)
  OSMI_RECORD_INTEGER(secondaryXmppPort, SecondaryXmppPort, kSecondaryXmppPort)
  OSMI_RECORD_TEXT(secondaryAgentStatusInfoUrl, SecondaryAgentStatusInfoUrl,
                   kSecondaryAgentStatusInfoUrl)
  OSMI_RECORD_CIPHER_TEXT(secondaryAgentStatusInfoUrlEnryp, SecondaryAgentStatusInfoUrlEnryp,
                          kSecondaryAgentStatusInfoUrl)

  OSMI_RECORD_KEY_NAME(domainName, DomainName, kDomainName)
  OSMI_RECORD_KEY_NAME(password, Password, kPassword)
  OSMI_RECORD_KEY_NAME(primaryJid, PrimaryJid, kPrimaryJid)
  OSMI_RECORD_KEY_NAME(primaryServer, PrimaryServer, kPrimaryServer)
  OSMI_RECORD_KEY_NAME(primaryRetryCount, PrimaryRetryCount, kPrimaryRetryCount)
  OSMI_RECORD_KEY_NAME(primaryXmppTimeOut, PrimaryXmppTimeOut, kPrimaryXmppTimeOut)
  OSMI_RECORD_KEY_NAME(primaryRetryDelay, PrimaryRetryDelay, kPrimaryRetryDelay)
  OSMI_RECORD_KEY_NAME(primaryXmppPort, PrimaryXmppPort, kPrimaryXmppPort)
  OSMI_RECORD_KEY_NAME(primaryAgentStatusInfoUrl, PrimaryAgentStatusInfoUrl,
                       kPrimaryAgentStatusInfoUrl)
  OSMI_RECORD_KEY_NAME(secondaryJid, SecondaryJid, kSecondaryJid)
  OSMI_RECORD_KEY_NAME(secondaryServer, SecondaryServer, kSecondaryServer)
  OSMI_RECORD_KEY_NAME(secondaryRetryCount, SecondaryRetryCount, kSecondaryRetryCount)
  OSMI_RECORD_KEY_NAME(secondaryXmppTimeOut, SecondaryXmppTimeOut, kSecondaryXmppTimeOut)
  OSMI_RECORD_KEY_NAME(secondaryRetryDelay, SecondaryRetryDelay, kSecondaryRetryDelay)
  OSMI_RECORD_KEY_NAME(secondaryXmppPort, SecondaryXmppPort, kSecondaryXmppPort)
  OSMI_RECORD_KEY_NAME(secondaryAgentStatusInfoUrl, SecondaryAgentStatusInfoUrl,
                       kSecondaryAgentStatusInfoUrl)

 private:
  // Each constant is both a field index and a key index, since the layout lists keys and fields in
  // this order; reordering one list without the other misreads values.
  enum Field : std::size_t {
    kDomainName,
    kPassword,
    kPrimaryJid,
    kPrimaryServer,
    kPrimaryRetryCount,
    kPrimaryXmppTimeOut,
    // Loaded from "primaryretrydelay" but never written back, so its setter changes only the
    // in-memory value.
    kPrimaryRetryDelay,
    kPrimaryXmppPort,
    // Protected: its slot holds both the stored ciphertext and its decryption.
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
