/*
 * Builds the endpoint layout for a given section key: two protected sites, two flags, and
 * "getdata" kept whole, with member and site IDs read from inside it. Field and key indexes
 * coincide.
 */
#include "settings/SiteEndpointRecord.h"

namespace osmi {

SettingsLayout SiteEndpointRecord::layoutFor(std::string dictKey) {
  using F = SettingsField;
  return SettingsLayout{
      std::move(dictKey),
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,  // no integers
      {"primarysite", "secondarysite", "encryption", "compression", "getdata", "memberid",
       "siteid"},
      {F::protectedText(kPrimarySite), F::protectedText(kSecondarySite), F::flag(kEncrytion),
       F::flag(kCompression), F::dictionary(kGetData), F::textIn(kGetData, kMemberID),
       F::textIn(kGetData, kSiteID)},
  };
}

}  // namespace osmi
