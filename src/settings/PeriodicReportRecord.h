#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// The shape that the keep-alive and uptime endpoints share: two sites stored
// encrypted, a plain data-recovery site that is never written back, two
// flags, an interval and the names of the query parameters in "getdata".
// The two records differ only in their section key and entry behaviour.
class PeriodicReportRecord : public SettingsRecord {
 public:
  // Decrypted URLs (the empty text when nothing decrypts) and their
  // ciphertexts as stored; the ciphertexts are what `dictionary` writes.
  OSMI_RECORD_SITE(primarySite, PrimarySite, Encrp, kPrimarySite)
  OSMI_RECORD_SITE(secondarySite, SecondarySite, Encrp, kSecondarySite)
  // Read, never decrypted, never written back.
  OSMI_RECORD_KEYED_TEXT(dataRecoverySite, DataRecoverySite, kDataRecoverySite)
  // Spelt as the agent names the property; its key is "encryption".
  OSMI_RECORD_KEYED_FLAG(encrytion, Encrytion, kEncrytion)
  OSMI_RECORD_KEYED_FLAG(compression, Compression, kCompression)
  OSMI_RECORD_KEYED_INTEGER(interval, Interval, kInterval)

  // Names of query parameters, read from "getdata".
  OSMI_RECORD_GETDATA()

 protected:
  explicit PeriodicReportRecord(const SettingsLayout& layout) : SettingsRecord(layout) {}

  // The layout of either record.
  static SettingsLayout layoutFor(std::string dictKey, SettingsEntry entry);

 private:
  enum Field : std::size_t {
    kPrimarySite,
    kSecondarySite,
    kDataRecoverySite,
    kEncrytion,
    kCompression,
    kInterval,
    kGetData,
    kMemberID,
    kSiteID,
    kAgentType,
    kRegID,
  };
};

}  // namespace osmi
