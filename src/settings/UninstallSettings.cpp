/*
 * Builds the uninstall record's layout once: protected sites, two plain texts, two flags, and
 * "getdata" written back whole, while its four parameter names are only read from it. Each field
 * constant also indexes its key, e.g. kRegID 10 reads getdata/"regid".
 */
#include "settings/UninstallSettings.h"

namespace osmi {

const SettingsLayout& UninstallSettings::sectionLayout() {
  using F = SettingsField;
  static const SettingsLayout layout{
      "uninstall",
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,  // no integers
      {"primarysite", "secondarysite", "executablepathrelative", "silentcommandlineargument",
       "encryption", "compression", "getdata", "memberid", "siteid", "agenttype", "regid"},
      {F::protectedText(kPrimarySite), F::protectedText(kSecondarySite),
       F::text(kExecutePathRelative), F::text(kSilentCommandLineArg), F::flag(kEncryption),
       F::flag(kCompression), F::dictionary(kGetData), F::textIn(kGetData, kMemberID),
       F::textIn(kGetData, kSiteID), F::textIn(kGetData, kAgentType), F::textIn(kGetData, kRegID)},
  };
  return layout;
}

UninstallSettings::UninstallSettings() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
