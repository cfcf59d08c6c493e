#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "macagentupdate": the agent-update endpoints, stored encrypted,
// and how often to check for updates. Loaded in place.
class MacAgentUpdateSettings : public SettingsRecord {
 public:
  MacAgentUpdateSettings();

  // Decrypted URLs; the empty text when nothing decrypts.
  OSMI_RECORD_TEXT(primarySite, PrimarySite, kPrimarySite)
  OSMI_RECORD_TEXT(statusSite, StatusSite, kStatusSite)
  OSMI_RECORD_TEXT(downloadsite, Downloadsite, kDownloadsite)
  // The ciphertexts as stored; these are what `dictionary` writes.
  OSMI_RECORD_CIPHER_TEXT(primarySiteEncrp, PrimarySiteEncrp, kPrimarySite)
  OSMI_RECORD_CIPHER_TEXT(statusSiteEncrp, StatusSiteEncrp, kStatusSite)
  OSMI_RECORD_CIPHER_TEXT(downloadsiteEncrp, DownloadsiteEncrp, kDownloadsite)
  OSMI_RECORD_INTEGER(checkforUpdates, CheckforUpdates, kCheckforUpdates)

  OSMI_RECORD_KEY_NAME(primarySite, PrimarySite, kPrimarySite)
  OSMI_RECORD_KEY_NAME(statusSite, StatusSite, kStatusSite)
  // These two are not named after their values.
  OSMI_RECORD_KEY_NAME(Checkforupdate, Checkforupdate, kCheckforUpdates)
  OSMI_RECORD_KEY_NAME(DownLoadSite, DownLoadSite, kDownloadsite)

 private:
  enum Field : std::size_t { kPrimarySite, kStatusSite, kCheckforUpdates, kDownloadsite };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
