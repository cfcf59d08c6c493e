// The XMPP account record and the XMPP registration endpoint record.
#include <gtest/gtest.h>

#include <string>

#include "platform/plist/PropertyList.h"
#include "settings/XmppRegURLSettings.h"
#include "settings/XmppRegisterInfo.h"
#include "support/SettingsFixture.h"

namespace osmi {
namespace {

using platform::PlistDictionary;
using platform::PlistValue;
using testing::encryptSettingsValue;

class XmppRecordsTest : public ::testing::Test {
 protected:
  // Each test runs under a settings password, so encryptSettingsValue ciphertexts decrypt in the
  // records.
  testing::ScopedSettingsPassword password_;
};

// Pins the default key name of every field of both records, so a changed default shows up here
// instead of as a value silently missing on load.
TEST_F(XmppRecordsTest, KeyNames) {
  XmppRegisterInfo info;
  XmppRegURLSettings url;
  // Each accessor's result is copied into the pair's std::string; the expected names stay
  // literals.
  const std::pair<std::string, const char*> cases[] = {
      {info.domainNameDictKey(), "domainname"},
      {info.passwordDictKey(), "passwd"},
      {info.primaryJidDictKey(), "primaryjid"},
      {info.primaryServerDictKey(), "primaryserver"},
      {info.primaryRetryCountDictKey(), "primaryretrycount"},
      {info.primaryXmppTimeOutDictKey(), "primaryxmpptimeout"},
      {info.primaryRetryDelayDictKey(), "primaryretrydelay"},
      {info.primaryXmppPortDictKey(), "primaryxmppport"},
      {info.primaryAgentStatusInfoUrlDictKey(), "primaryagentstatusinfourl"},
      {info.secondaryJidDictKey(), "secondaryjid"},
      {info.secondaryServerDictKey(), "secondaryserver"},
      {info.secondaryRetryCountDictKey(), "secondaryretrycount"},
      {info.secondaryXmppTimeOutDictKey(), "secondaryxmpptimeout"},
      {info.secondaryRetryDelayDictKey(), "secondaryretrydelay"},
      {info.secondaryXmppPortDictKey(), "secondaryxmppport"},
      {info.secondaryAgentStatusInfoUrlDictKey(), "secondaryagentstatusinfourl"},
      {url.primarySiteDictKey(), "primarysite"},
      {url.secondarySiteDictKey(), "secondarysite"},
      {url.encryptionDictKey(), "encryption"},
      {url.compressionDictKey(), "compression"},
      {url.getDataDictKey(), "getdata"},
      {url.memberIDDictKey(), "memberid"},
      {url.siteIDDictKey(), "siteid"},
      {url.agentTypeDictKey(), "agenttype"},
      {url.regIDDictKey(), "regid"},
  };
  // Each pair is compared on its own, so a failure shows the key involved.
  for (const auto& [actual, expected] : cases) {
    EXPECT_EQ(actual, expected);
  }
}

// A full XmppRegisterInfo section. Each integer differs from every other, so reading the wrong key
// shows up as a wrong number. Only the two status URLs are encrypted; "passwd" is plain text.
PlistDictionary registerInfoSection() {
  return {
      {"domainname", "xmpp.example"},
      {"passwd", "account password"},
      {"primaryjid", "agent@xmpp.example"},
      {"primaryserver", "xmpp1.example"},
      {"primaryretrycount", PlistValue::fromInteger(3)},
      {"primaryxmpptimeout", PlistValue::fromInteger(30)},
      {"primaryretrydelay", PlistValue::fromInteger(10)},
      {"primaryxmppport", PlistValue::fromInteger(5222)},
      {"primaryagentstatusinfourl", encryptSettingsValue("https://x/primary")},
      {"secondaryjid", "agent@backup.example"},
      {"secondaryserver", "xmpp2.example"},
      {"secondaryretrycount", PlistValue::fromInteger(5)},
      {"secondaryxmpptimeout", PlistValue::fromInteger(60)},
      {"secondaryretrydelay", PlistValue::fromInteger(20)},
      {"secondaryxmppport", PlistValue::fromInteger(5223)},
      {"secondaryagentstatusinfourl", encryptSettingsValue("https://x/secondary")},
  };
}

TEST_F(XmppRecordsTest, RegisterInfoLoadsEveryKeyAndWritesAllButTheRetryDelays) {
  const PlistDictionary stored = registerInfoSection();
  const PlistValue section(stored);
  XmppRegisterInfo record;
  ASSERT_TRUE(record.initWithDictionary(&section));
  EXPECT_EQ(record.domainName(), "xmpp.example");
  // "passwd" is not a protected value: password() returns the stored text unchanged.
  EXPECT_EQ(record.password(), "account password");
  EXPECT_EQ(record.primaryJid(), "agent@xmpp.example");
  EXPECT_EQ(record.primaryServer(), "xmpp1.example");
  EXPECT_EQ(record.primaryRetryCount(), 3);
  EXPECT_EQ(record.primaryXmppTimeOut(), 30);
  EXPECT_EQ(record.primaryRetryDelay(), 10);
  EXPECT_EQ(record.primaryXmppPort(), 5222);
  EXPECT_EQ(record.primaryAgentStatusInfoUrl(), "https://x/primary");
  // The Enryp accessor gives the stored ciphertext, the same text that sits in the section.
  EXPECT_EQ(record.primaryAgentStatusInfoUrlEnryp(),
            *stored.at("primaryagentstatusinfourl").asText());
  EXPECT_EQ(record.secondaryJid(), "agent@backup.example");
  EXPECT_EQ(record.secondaryServer(), "xmpp2.example");
  EXPECT_EQ(record.secondaryRetryCount(), 5);
  EXPECT_EQ(record.secondaryXmppTimeOut(), 60);
  EXPECT_EQ(record.secondaryRetryDelay(), 20);
  EXPECT_EQ(record.secondaryXmppPort(), 5223);
  EXPECT_EQ(record.secondaryAgentStatusInfoUrl(), "https://x/secondary");

  // Decrypted URLs changed in memory are not what gets written.
  record.setPrimaryAgentStatusInfoUrl("https://elsewhere");
  // What gets written is the loaded section less the two retry delays: they are read (10 and 20
  // above) but never written.
  PlistDictionary expected = stored;
  expected.erase("primaryretrydelay");
  expected.erase("secondaryretrydelay");
  EXPECT_EQ(record.dictionary(), expected);
}

TEST_F(XmppRecordsTest, RegisterInfoMissingAndOtherKinds) {
  XmppRegisterInfo record;
  const PlistValue first(registerInfoSection());
  // A full first load, so the second load below has earlier values it must not keep.
  record.initWithDictionary(&first);

  // A second load keeps nothing the new section lacks.
  PlistDictionary stored = registerInfoSection();
  // The erased keys cover a plain text, a protected value and an integer.
  stored.erase("passwd");
  stored.erase("secondaryserver");
  stored.erase("primaryagentstatusinfourl");
  stored.erase("secondaryxmppport");
  // A real, a text and a boolean in integer slots: 7.9 truncates to 7, the text "30" is not parsed
  // and gives 0, and true gives 1.
  stored.insert_or_assign("primaryretrycount", PlistValue::fromReal(7.9));
  stored.insert_or_assign("primaryxmpptimeout", "30");  // longValue has no text reading
  stored.insert_or_assign("secondaryretrycount", PlistValue::fromBool(true));
  const PlistValue second(stored);
  ASSERT_TRUE(record.initWithDictionary(&second));
  EXPECT_EQ(record.password(), std::nullopt);
  EXPECT_EQ(record.secondaryServer(), std::nullopt);
  EXPECT_EQ(record.primaryAgentStatusInfoUrlEnryp(), std::nullopt);
  EXPECT_EQ(record.primaryAgentStatusInfoUrl(), "");
  EXPECT_EQ(record.primaryRetryCount(), 7);
  EXPECT_EQ(record.primaryXmppTimeOut(), 0);
  EXPECT_EQ(record.secondaryRetryCount(), 1);
  // A missing integer reads as 0, not the 5223 kept from the first load.
  EXPECT_EQ(record.secondaryXmppPort(), 0);

  // Written: missing texts and protected values are left out, while every integer is written as an
  // integer with the value read, even 0. For example, "primaryxmpptimeout", stored as the text
  // "30", comes back as integer 0.
  const PlistDictionary written = record.dictionary();
  EXPECT_EQ(written.count("passwd"), 0u);
  EXPECT_EQ(written.count("secondaryserver"), 0u);
  EXPECT_EQ(written.count("primaryagentstatusinfourl"), 0u);
  EXPECT_EQ(written.at("primaryretrycount"), PlistValue::fromInteger(7));
  EXPECT_EQ(written.at("primaryxmpptimeout"), PlistValue::fromInteger(0));
  EXPECT_EQ(written.at("secondaryretrycount"), PlistValue::fromInteger(1));
  EXPECT_EQ(written.at("secondaryxmppport"), PlistValue::fromInteger(0));
}

TEST_F(XmppRecordsTest, RegisterInfoWithoutSection) {
  XmppRegisterInfo record;
  // A null section loads (returns true) and leaves every text empty.
  ASSERT_TRUE(record.initWithDictionary(nullptr));
  EXPECT_EQ(record.domainName(), std::nullopt);
  EXPECT_EQ(record.secondaryAgentStatusInfoUrl(), "");
  // Numbers are always written; the retry delays never.
  EXPECT_EQ(record.dictionary(), (PlistDictionary{
                                     {"primaryretrycount", PlistValue::fromInteger(0)},
                                     {"primaryxmpptimeout", PlistValue::fromInteger(0)},
                                     {"primaryxmppport", PlistValue::fromInteger(0)},
                                     {"secondaryretrycount", PlistValue::fromInteger(0)},
                                     {"secondaryxmpptimeout", PlistValue::fromInteger(0)},
                                     {"secondaryxmppport", PlistValue::fromInteger(0)},
                                 }));
}

TEST_F(XmppRecordsTest, RegUrlDecryptsSitesAndReadsNamesFromGetData) {
  // The names are read from inside "getdata". "extra" is no field, yet getData() still returns the
  // whole nested dictionary with it.
  const PlistDictionary getData{{"memberid", "mid"},
                                {"siteid", "sid"},
                                {"agenttype", "atype"},
                                {"regid", "rid"},
                                {"extra", "kept"}};
  const PlistDictionary stored{
      {"primarysite", encryptSettingsValue("https://reg/primary")},
      {"secondarysite", "not a ciphertext"},
      {"encryption", "yes"},
      {"compression", PlistValue::fromBool(false)},
      {"getdata", getData},
  };
  const PlistValue section(stored);
  XmppRegURLSettings record;
  ASSERT_TRUE(record.initWithDictionary(&section));
  EXPECT_EQ(record.primarySite(), "https://reg/primary");
  EXPECT_EQ(record.primarySiteEncryp(), *stored.at("primarysite").asText());
  // A site that does not decrypt gives "" while its Encryp accessor keeps the stored text.
  EXPECT_EQ(record.secondarySite(), "");
  EXPECT_EQ(record.secondarySiteEncryp(), "not a ciphertext");
  EXPECT_TRUE(record.encryption());
  EXPECT_FALSE(record.compression());
  EXPECT_EQ(record.getData(), getData);
  EXPECT_EQ(record.memberID(), "mid");
  EXPECT_EQ(record.siteID(), "sid");
  EXPECT_EQ(record.agentType(), "atype");
  EXPECT_EQ(record.regID(), "rid");

  // Names and sites changed in memory do not reach the section; flags are
  // written as booleans.
  record.setMemberID("changed");
  record.setPrimarySite("https://elsewhere");
  PlistDictionary expected = stored;
  // The only difference from the stored section is that "encryption" comes back as the boolean
  // true instead of the text "yes".
  expected.insert_or_assign("encryption", PlistValue::fromBool(true));
  EXPECT_EQ(record.dictionary(), expected);
}

TEST_F(XmppRecordsTest, RegUrlWithoutGetDataOrFlags) {
  XmppRegURLSettings record;
  const PlistValue first(PlistDictionary{
      {"getdata", PlistDictionary{{"memberid", "mid"}}},
      {"encryption", PlistValue::fromBool(true)},
  });
  // The first load sets getdata and a true encryption flag, so the assertions after the second
  // load show that both are cleared.
  record.initWithDictionary(&first);

  const PlistValue second(PlistDictionary{{"primarysite", encryptSettingsValue("https://p")}});
  ASSERT_TRUE(record.initWithDictionary(&second));
  // With no "getdata" key, getData and the names read from it go back to nullopt.
  EXPECT_EQ(record.getData(), std::nullopt);
  EXPECT_EQ(record.memberID(), std::nullopt);
  // A missing flag reads as false.
  EXPECT_FALSE(record.encryption());
  EXPECT_EQ(record.secondarySiteEncryp(), std::nullopt);
  EXPECT_EQ(record.secondarySite(), "");
  // Written: only the stored primary ciphertext, plus both flags as false. Flags are always
  // written; the absent getdata and secondary site are left out.
  EXPECT_EQ(record.dictionary(),
            (PlistDictionary{
                {"primarysite", *second.asDictionary()->at("primarysite").asText()},
                {"encryption", PlistValue::fromBool(false)},
                {"compression", PlistValue::fromBool(false)},
            }));
}

}  // namespace
}  // namespace osmi
