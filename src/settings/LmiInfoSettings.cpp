#include "settings/LmiInfoSettings.h"

namespace osmi {

const SettingsLayout& LmiInfoSettings::sectionLayout() {
  using F = SettingsField;
  static const SettingsLayout layout{
      "lmiinfo",
      SettingsEntry::kNilWhenMissing,
      SettingsNumbers::kLongValue,
      // "installationstatussite" and "registerid" do not repeat their
      // properties' names; the other sections say "regid". "registerationsite"
      // is spelt as the settings file stores it.
      {"permissionreqsite", "installationstatussite", "registerationsite", "uninstallsite",
       "getdata", "memberid", "siteid", "registerid", "agenttype"},
      {F::protectedText(kPermissionReqSite), F::protectedText(kInstallStatusSite),
       F::protectedText(kRegisterationSite), F::protectedText(kUninstallSite),
       F::dictionary(kGetData), F::textIn(kGetData, kMemberID), F::textIn(kGetData, kSiteID),
       F::textIn(kGetData, kRegID), F::textIn(kGetData, kAgentType)},
  };
  return layout;
}

LmiInfoSettings::LmiInfoSettings() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
