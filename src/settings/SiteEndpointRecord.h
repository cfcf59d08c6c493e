#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// The shape that the registration and setup version-check endpoints share:
// two sites stored encrypted, two flags and the member and site parameter
// names in "getdata". The two records differ only in their section key.
class SiteEndpointRecord : public SettingsRecord {
 public:
  // Decrypted URLs (the empty text when nothing decrypts) and their
  // ciphertexts as stored; the ciphertexts are what `dictionary` writes.
  OSMI_RECORD_SITE(primarySite, PrimarySite, Encrp, kPrimarySite)
  OSMI_RECORD_SITE(secondarySite, SecondarySite, Encrp, kSecondarySite)
  // Spelt as the agent names the property; its key is "encryption".
  OSMI_RECORD_KEYED_FLAG(encrytion, Encrytion, kEncrytion)
  OSMI_RECORD_KEYED_FLAG(compression, Compression, kCompression)

  // Names of query parameters, read from "getdata".
  OSMI_RECORD_GETDATA_IDS()

 protected:
  explicit SiteEndpointRecord(const SettingsLayout& layout) : SettingsRecord(layout) {}

  // The layout of either record: loaded in place.
  static SettingsLayout layoutFor(std::string dictKey);

 private:
  enum Field : std::size_t {
    kPrimarySite,
    kSecondarySite,
    kEncrytion,
    kCompression,
    kGetData,
    kMemberID,
    kSiteID,
  };
};

}  // namespace osmi
