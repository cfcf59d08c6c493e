#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// One web post of the web-post table: its endpoint URLs (stored encrypted),
// how it is sent, and the names of the query parameters that identify the
// machine, nested in "getdata". Nil-when-missing: initWithDictionary without
// a section gives no record. No section key: the table's entry names it.
class WebPostSetting : public SettingsRecord {
 public:
  WebPostSetting();

  // Rebuilt from the record; the five parameter names go both inside
  // "getdata" (as read) and once more at the top level.
  platform::PlistDictionary dictionary() override;

  // The post's query from the parameter names and the settings store's
  // identities: "?name=value&...", "ec=256" when encryption is on, then
  // `other` as it stands; the empty text when nothing is set. Nothing is
  // escaped.
  std::string GETDataURLSubString() const;

  // Decrypted URLs (the empty text when nothing decrypts) and their
  // ciphertexts as stored; the ciphertexts are what `dictionary` writes.
  OSMI_RECORD_SITE(primarySite, PrimarySite, Encrp, kPrimarySite)
  OSMI_RECORD_SITE(secondarySite, SecondarySite, Encrp, kSecondarySite)
  OSMI_RECORD_SITE(disasterRecovery, DisasterRecovery, Encrp, kDisasterRecovery)

  OSMI_RECORD_KEYED_FLAG(compression, Compression, kCompression)
  // On: the query carries "ec=256".
  OSMI_RECORD_KEYED_FLAG(encryption, Encryption, kEncryption)
  OSMI_RECORD_KEYED_FLAG(encryptXMLRootTag, EncryptXMLRootTag, kEncryptXMLRootTag)

  // Names of query parameters, read from "getdata" only.
  OSMI_RECORD_GETDATA()
  // Further query text, appended unchanged.
  OSMI_RECORD_KEYED_TEXT(other, Other, kOther)

 private:
  enum Field : std::size_t {
    kPrimarySite,
    kSecondarySite,
    kDisasterRecovery,
    kCompression,
    kEncryption,
    kEncryptXMLRootTag,
    kGetData,
    kMemberID,
    kSiteID,
    kRegID,
    kAgentType,
    kOther,
  };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
