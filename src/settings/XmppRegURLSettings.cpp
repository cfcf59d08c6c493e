/*
 * Builds the XMPP registration record's layout once, in place, with the same shape as the
 * uninstall layout minus its two plain texts. Field constants double as key indexes: kMemberID (5)
 * reads the section's "getdata" then its "memberid".
 */
#include "settings/XmppRegURLSettings.h"

namespace osmi {

const SettingsLayout& XmppRegURLSettings::sectionLayout() {
  using F = SettingsField;
  static const SettingsLayout layout{
      "xmppregurl",
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,
      {"primarysite", "secondarysite", "encryption", "compression", "getdata", "memberid", "siteid",
       "agenttype", "regid"},
      {F::protectedText(kPrimarySite), F::protectedText(kSecondarySite), F::flag(kEncryption),
       F::flag(kCompression), F::dictionary(kGetData), F::textIn(kGetData, kMemberID),
       F::textIn(kGetData, kSiteID), F::textIn(kGetData, kAgentType), F::textIn(kGetData, kRegID)},
  };
  return layout;
}

XmppRegURLSettings::XmppRegURLSettings() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
