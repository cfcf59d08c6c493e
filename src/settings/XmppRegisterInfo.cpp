/*
 * Builds the XMPP account record's layout once: sixteen keys and sixteen fields in the same order,
 * so each Field constant indexes both; ports, counts, timeouts and delays are integers read as
 * long values.
 */
#include "settings/XmppRegisterInfo.h"

namespace osmi {

const SettingsLayout& XmppRegisterInfo::sectionLayout() {
  using F = SettingsField;
  // notWritten() copies the field with written cleared, so dictionary() skips both retry delays,
  // yet readSection still loads them.
  static const SettingsLayout layout{
      "xmppreginfo",
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,
      {"domainname", "passwd", "primaryjid", "primaryserver", "primaryretrycount",
       "primaryxmpptimeout", "primaryretrydelay", "primaryxmppport", "primaryagentstatusinfourl",
       "secondaryjid", "secondaryserver", "secondaryretrycount", "secondaryxmpptimeout",
       "secondaryretrydelay", "secondaryxmppport", "secondaryagentstatusinfourl"},
      {F::text(kDomainName), F::text(kPassword), F::text(kPrimaryJid), F::text(kPrimaryServer),
       F::integer(kPrimaryRetryCount), F::integer(kPrimaryXmppTimeOut),
       F::integer(kPrimaryRetryDelay).notWritten(), F::integer(kPrimaryXmppPort),
       F::protectedText(kPrimaryAgentStatusInfoUrl), F::text(kSecondaryJid),
       F::text(kSecondaryServer), F::integer(kSecondaryRetryCount),
       F::integer(kSecondaryXmppTimeOut), F::integer(kSecondaryRetryDelay).notWritten(),
       F::integer(kSecondaryXmppPort), F::protectedText(kSecondaryAgentStatusInfoUrl)},
  };
  return layout;
}

XmppRegisterInfo::XmppRegisterInfo() : SettingsRecord(sectionLayout()) {}

}  // namespace osmi
