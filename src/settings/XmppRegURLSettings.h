#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "xmppregurl": the XMPP registration endpoint, two sites stored
// encrypted, the encryption and compression flags, and the names of its
// query parameters in the nested "getdata". Loaded in place.
class XmppRegURLSettings : public SettingsRecord {
 public:
  XmppRegURLSettings();

  // Decrypted URLs (the empty text when nothing decrypts) and their
  // ciphertexts as stored; the ciphertexts are what `dictionary` writes.
  OSMI_RECORD_SITE(primarySite, PrimarySite, Encryp, kPrimarySite)
  OSMI_RECORD_SITE(secondarySite, SecondarySite, Encryp, kSecondarySite)

  OSMI_RECORD_KEYED_FLAG(encryption, Encryption, kEncryption)
  OSMI_RECORD_KEYED_FLAG(compression, Compression, kCompression)

  // "getdata" is written back as held; the names of query parameters are
  // read from it and never written on their own.
  OSMI_RECORD_GETDATA()

 private:
  enum Field : std::size_t {
    kPrimarySite,
    kSecondarySite,
    kEncryption,
    kCompression,
    kGetData,
    kMemberID,
    kSiteID,
    kAgentType,
    kRegID,
  };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
