// The shared record behaviour: the three entry behaviours, protected values,
// and what a record does with entries of the wrong kind.
#include <gtest/gtest.h>

#include "platform/plist/PropertyList.h"
#include "settings/ControllerInfoSettings.h"
#include "settings/LmiInfoSettings.h"
#include "settings/MacFolderSettings.h"
#include "settings/MachineInfoSettings.h"
#include "support/SettingsFixture.h"

namespace osmi {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using testing::encryptSettingsValue;

// Fixture for every test below: the member lives for the whole test, so values made by
// encryptSettingsValue without a password argument are read back under the same settings password.
class SettingsRecordTest : public ::testing::Test {
 protected:
  testing::ScopedSettingsPassword password_;
};

// MachineInfoSettings loads in place: each initWithDictionary call resets every value before
// reading, yet key names set through setters survive from one load to the next.
TEST_F(SettingsRecordTest, InPlaceLoadClearsValuesAndKeepsKeyNames) {
  MachineInfoSettings record;
  const PlistValue full(PlistDictionary{
      {"machinename", "mac-1"},
      {"dcregid", PlistValue::fromInteger(12345)},
      {"agenttype", "2"},
      {"membername", "member"},
  });
  ASSERT_TRUE(record.initWithDictionary(&full));
  EXPECT_EQ(record.machineName(), "mac-1");
  EXPECT_EQ(record.dcRegId(), 12345);
  EXPECT_EQ(record.agentType(), "2");

  // A null section still loads (returns true) and resets each value: texts go back to nullopt and
  // the integer dcRegId to 0, not to the earlier 12345.
  ASSERT_TRUE(record.initWithDictionary(nullptr));
  EXPECT_EQ(record.machineName(), std::nullopt);
  EXPECT_EQ(record.dcRegId(), 0);
  EXPECT_EQ(record.agentType(), std::nullopt);
  EXPECT_EQ(record.memberName(), std::nullopt);

  // In place: a key name changed through its setter stays changed.
  record.setDcRegIdDictKey("otherid");
  // Both keys are present so the result shows which name the load used: 7 comes from the renamed
  // "otherid", and the 8 under the default "dcregid" is ignored.
  const PlistValue renamed(PlistDictionary{{"otherid", PlistValue::fromInteger(7)},
                                           {"dcregid", PlistValue::fromInteger(8)}});
  record.initWithDictionary(&renamed);
  EXPECT_EQ(record.dcRegId(), 7);
  EXPECT_EQ(record.dcRegIdDictKey(), "otherid");
}

// MacFolderSettings loads fresh: each load first puts every key name back to its default, the
// record's own section key "macfolders" included, and then reads.
TEST_F(SettingsRecordTest, FreshLoadRestoresKeyNames) {
  MacFolderSettings record;
  record.setAgentInstallPathAbsDictKey("elsewhere");
  record.setDictKey("changed");
  // If the rename survived the load, "/wrong" would be read; the expected "/opt/agent" shows that
  // the default key "agentinstallpathabsolute" was used.
  const PlistValue section(
      PlistDictionary{{"agentinstallpathabsolute", "/opt/agent"}, {"elsewhere", "/wrong"}});
  record.initWithDictionary(&section);
  EXPECT_EQ(record.agentInstallPathAbsDictKey(), "agentinstallpathabsolute");
  EXPECT_EQ(record.dictKey(), "macfolders");
  EXPECT_EQ(record.agentInstallPathAbs(), "/opt/agent");
}

TEST_F(SettingsRecordTest, NilWhenMissingLoad) {
  LmiInfoSettings record;
  // LmiInfoSettings is nil when missing: a null section makes the load return false, unlike the
  // in-place record above.
  EXPECT_FALSE(record.initWithDictionary(nullptr));

  // A section without keys keeps the record, with every value empty and
  // every protected value the empty text.
  const PlistValue empty{PlistDictionary{}};
  ASSERT_TRUE(record.initWithDictionary(&empty));
  // A missing protected value has no ciphertext (nullopt), but its decrypted accessor gives ""
  // rather than nullopt.
  EXPECT_EQ(record.permissionReqSiteEncrp(), std::nullopt);
  EXPECT_EQ(record.permissionReqSite(), "");
  EXPECT_EQ(record.uninstallSite(), "");
  EXPECT_EQ(record.getData(), std::nullopt);
  EXPECT_EQ(record.memberID(), std::nullopt);
  // With no keys loaded, dictionary() writes nothing: an absent text is omitted, not written as
  // empty.
  EXPECT_TRUE(record.dictionary().empty());
}

TEST_F(SettingsRecordTest, ProtectedValueKeepsItsCiphertextAndDecrypts) {
  const std::string site = encryptSettingsValue("https://server.example/lmi/permission");
  const PlistValue section(PlistDictionary{
      {"permissionreqsite", site},
      {"installationstatussite", "not base64 at all"},
  });
  LmiInfoSettings record;
  ASSERT_TRUE(record.initWithDictionary(&section));
  // The Encrp accessor gives the ciphertext exactly as stored; the plain accessor gives its
  // decryption.
  EXPECT_EQ(record.permissionReqSiteEncrp(), site);
  EXPECT_EQ(record.permissionReqSite(), "https://server.example/lmi/permission");
  // Undecryptable: the ciphertext stays, the value is what the cipher gives.
  EXPECT_EQ(record.installStatusSiteEncrp(), "not base64 at all");
  EXPECT_EQ(record.installStatusSite(), "");
  // Written back as stored, not encrypted again.
  const PlistDictionary written = record.dictionary();
  // dictionary() writes the stored ciphertext itself, so the written text equals the loaded text
  // byte for byte.
  EXPECT_EQ(written.at("permissionreqsite"), PlistValue(site));
  EXPECT_EQ(written.at("installationstatussite"), PlistValue("not base64 at all"));
}

// A value encrypted under a different password must not come back as the plain text, which shows
// decryption uses the fixture's settings password.
TEST_F(SettingsRecordTest, RecordsDecryptWithTheSettingsPassword) {
  const std::string plain = "https://server.example/lmi/permission";
  const PlistValue section(
      PlistDictionary{{"permissionreqsite", encryptSettingsValue(plain, "another password")}});
  LmiInfoSettings record;
  record.initWithDictionary(&section);
  EXPECT_NE(record.permissionReqSite(), plain);
}

// Entries of the wrong kind: the load goes on and each reads as missing.
TEST_F(SettingsRecordTest, EntriesOfTheWrongKindReadAsMissing) {
  // Each case puts the wrong kind either at the whole section (a text, an array) or at every
  // value, so both levels of kind checking are exercised.
  struct Case {
    const char* what;
    PlistValue section;
  } cases[] = {
      {"section is a text", PlistValue("machineinfo")},
      {"section is an array", PlistValue(PlistArray{PlistValue::fromInteger(1)})},
      {"values of other kinds", PlistValue(PlistDictionary{
                                    {"machinename", PlistValue::fromInteger(3)},
                                    {"dcregid", "12345"},  // longValue has no text reading
                                    {"agenttype", PlistValue(PlistDictionary{})},
                                    {"membername", PlistValue::fromData({1})},
                                })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineInfoSettings record;
    // Stale values (99, "stale") set before the load show that the load clears them instead of
    // leaving them when nothing valid replaces them.
    record.setDcRegId(99);
    record.setMachineName("stale");
    // A section that is not a dictionary still loads (returns true); it reads as a section with no
    // keys.
    EXPECT_TRUE(record.initWithDictionary(&c.section));
    EXPECT_EQ(record.machineName(), std::nullopt);
    EXPECT_EQ(record.dcRegId(), 0);
    EXPECT_EQ(record.agentType(), std::nullopt);
    EXPECT_EQ(record.memberName(), std::nullopt);
  }
}

// "getdata" holding a text instead of a dictionary reads as missing, so the names read from it
// (memberID) are missing too, and dictionary() leaves "getdata" out.
TEST_F(SettingsRecordTest, GetDataThatIsNoDictionaryLeavesTheNamesAbsent) {
  const PlistValue section(PlistDictionary{{"getdata", "memberid"}});
  LmiInfoSettings record;
  ASSERT_TRUE(record.initWithDictionary(&section));
  EXPECT_EQ(record.getData(), std::nullopt);
  EXPECT_EQ(record.memberID(), std::nullopt);
  EXPECT_EQ(record.dictionary().count("getdata"), 0u);
}

// Integer values accept other number kinds: the real 7.9 truncates to 7 and the boolean true gives
// 1; the absent minimum version reads as 0.
TEST_F(SettingsRecordTest, IntegersReadWithLongValue) {
  const PlistValue section(PlistDictionary{
      {"memberid", PlistValue::fromReal(7.9)},
      {"siteid", PlistValue::fromBool(true)},
      {"versionnumber", PlistValue::fromInteger(-2)},
  });
  ControllerInfoSettings record;
  record.initWithDictionary(&section);
  EXPECT_EQ(record.memberId(), 7);
  EXPECT_EQ(record.siteId(), 1);
  EXPECT_EQ(record.versionNumber(), -2);
  EXPECT_EQ(record.minVersion(), 0);
}

}  // namespace
}  // namespace osmi
