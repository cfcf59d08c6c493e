#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "uninstall": the agent's own uninstall endpoint (not LogMeIn's),
// with the uninstaller's relative path and its silent argument. Loaded in
// place.
class UninstallSettings : public SettingsRecord {
 public:
  UninstallSettings();

  // Decrypted URLs (the empty text when nothing decrypts) and their
  // ciphertexts as stored; the ciphertexts are what `dictionary` writes.
  OSMI_RECORD_SITE(primarySite, PrimarySite, Encrp, kPrimarySite)
  OSMI_RECORD_SITE(secondarySite, SecondarySite, Encrp, kSecondarySite)
  OSMI_RECORD_KEYED_TEXT(executePathRelative, ExecutePathRelative, kExecutePathRelative)
  OSMI_RECORD_KEYED_TEXT(silentCommandLineArg, SilentCommandLineArg, kSilentCommandLineArg)
  // Spelled correctly here, unlike the other endpoint records' `encrytion`.
  OSMI_RECORD_KEYED_FLAG(encryption, Encryption, kEncryption)
  OSMI_RECORD_KEYED_FLAG(compression, Compression, kCompression)

  // Names of query parameters, read from "getdata".
  OSMI_RECORD_GETDATA()

 private:
  enum Field : std::size_t {
    kPrimarySite,
    kSecondarySite,
    kExecutePathRelative,
    kSilentCommandLineArg,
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
