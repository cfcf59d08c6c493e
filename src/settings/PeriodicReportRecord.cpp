/*
 * Builds the layout that the keep-alive and uptime records share; each caller supplies only the
 * section key and the entry behaviour.
 */
#include "settings/PeriodicReportRecord.h"

namespace osmi {

// Returns the layout by value, so KeepAliveSettings keeps it in a static. "regid" comes after
// "agenttype" in the key list, matching the order of the Field enum.
SettingsLayout PeriodicReportRecord::layoutFor(std::string dictKey, SettingsEntry entry) {
  using F = SettingsField;
  return SettingsLayout{
      std::move(dictKey),
      entry,
      SettingsNumbers::kLongValue,
      {"primarysite", "secondarysite", "datarecoverysite", "encryption", "compression", "interval",
       "getdata", "memberid", "siteid", "agenttype", "regid"},
      {F::protectedText(kPrimarySite), F::protectedText(kSecondarySite),
       F::text(kDataRecoverySite).notWritten(), F::flag(kEncrytion), F::flag(kCompression),
       F::integer(kInterval), F::dictionary(kGetData), F::textIn(kGetData, kMemberID),
       F::textIn(kGetData, kSiteID), F::textIn(kGetData, kAgentType), F::textIn(kGetData, kRegID)},
  };
}

}  // namespace osmi
