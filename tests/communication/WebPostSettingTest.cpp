/*
 * Checks WebPostSetting, the record of one web-post section: loading it from a dictionary, writing
 * it back with dictionary(), and building the query string for GET requests. The record's name
 * fields (memberID, siteID, regID, agentType) hold parameter names taken from the section's
 * "getdata" dictionary. The values sent under those names come from GlobalPreferences' shared
 * store at each call. For that reason the fixture points the store at a temporary settings file
 * and resets those four identities before and after every test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "communication/WebPostSetting.h"
#include "platform/plist/PropertyList.h"
#include "settings/GlobalPreferences.h"
#include "support/SettingsFixture.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

using platform::PlistDictionary;
using platform::PlistValue;
using testing::encryptSettingsValue;
using testing::ScopedSettingsPassword;
using testing::TempDir;

// Identities in the shared settings store, put back to nothing afterwards.
class WebPostSettingTest : public ::testing::Test {
 protected:
  // The store must use this test's file before its shared instance is first touched here.
  void SetUp() override {
    GlobalPreferences::useSettingsPlist(dir_.file("settings.plist"));
    setIdentities(0, 0, 0, std::nullopt);
  }
  void TearDown() override { setIdentities(0, 0, 0, std::nullopt); }

  // Sets the four store values the query reads. A null agentType leaves the store's agent type
  // missing.
  static void setIdentities(int64_t memberId, int64_t siteId, int64_t regId,
                            std::optional<std::string> agentType) {
    GlobalPreferences* store = GlobalPreferences::getSharedInstance();
    store->controllerInfo()->setMemberId(memberId);
    store->controllerInfo()->setSiteId(siteId);
    store->machineInfo()->setDcRegId(regId);
    store->machineInfo()->setAgentType(std::move(agentType));
  }

  // A post's section as the table holds it.
  static PlistDictionary section() {
    // The URLs are encrypted as a real table holds them, while "disasterrecovery" is plain text
    // that will not decrypt. The flags use a text "YES" and an integer 0 to show that both read as
    // booleans.
    return {
        {"primarysite", encryptSettingsValue("https://primary.example/post.do")},
        {"secondarysite", encryptSettingsValue("https://secondary.example/post.do")},
        {"disasterrecovery", "not a ciphertext"},
        {"compression", PlistValue::fromBool(true)},
        {"encryption", "YES"},
        {"encryptxmlroottag", PlistValue::fromInteger(0)},
        {"getdata", PlistDictionary{{"memberid", "mid"},
                                    {"siteid", "sid"},
                                    {"regid", "rid"},
                                    {"agenttype", "at"},
                                    {"other", "v=2"}}},
        {"memberid", "top-level copy"},  // a reader never looks here
    };
  }

  ScopedSettingsPassword password_;
  TempDir dir_;
};

// Each of the names comes from "getdata"; the encrypted sites are decrypted, and their ciphertexts
// are kept as read.
TEST_F(WebPostSettingTest, LoadDecryptsTheUrlsAndReadsNamesFromGetData) {
  const PlistDictionary stored = section();
  const PlistValue value(stored);
  WebPostSetting record;
  ASSERT_TRUE(record.initWithDictionary(&value));

  EXPECT_EQ(record.primarySite(), "https://primary.example/post.do");
  EXPECT_EQ(record.secondarySite(), "https://secondary.example/post.do");
  EXPECT_EQ(record.disasterRecovery(), "");  // does not decrypt
  // The encrypted form is kept exactly as stored, next to the decrypted one.
  EXPECT_EQ(record.primarySiteEncrp(), *stored.at("primarysite").asText());
  EXPECT_EQ(record.disasterRecoveryEncrp(), "not a ciphertext");
  EXPECT_TRUE(record.compression());
  EXPECT_TRUE(record.encryption());
  EXPECT_FALSE(record.encryptXMLRootTag());
  EXPECT_EQ(record.memberID(), "mid");
  EXPECT_EQ(record.siteID(), "sid");
  EXPECT_EQ(record.regID(), "rid");
  EXPECT_EQ(record.agentType(), "at");
  EXPECT_EQ(record.other(), "v=2");
  // This is the key under which the registration id's name is stored.
  EXPECT_EQ(record.regIDDictKey(), "regid");
}

// Each case loads successfully but yields no values. Only a null pointer makes initWithDictionary
// fail.
TEST_F(WebPostSettingTest, SectionsWithoutValuesLoadEmpty) {
  struct Case {
    const char* name;
    PlistValue section;
  };
  const Case cases[] = {
      {"empty section", PlistDictionary{}},
      {"section that is no dictionary", "just a text"},
      {"getdata that is no dictionary", PlistDictionary{{"getdata", "memberid"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebPostSetting record;
    ASSERT_TRUE(record.initWithDictionary(&c.section));
    EXPECT_EQ(record.primarySite(), "");
    EXPECT_EQ(record.secondarySite(), "");
    EXPECT_EQ(record.disasterRecovery(), "");
    // The decrypted sites read as "", but the encrypted copies and the names read as absent.
    EXPECT_FALSE(record.primarySiteEncrp());
    EXPECT_FALSE(record.encryption());
    EXPECT_FALSE(record.memberID());
    EXPECT_FALSE(record.other());
    // With no name set and encryption off, the query is the empty string, without even a "?".
    EXPECT_EQ(record.GETDataURLSubString(), "");
  }
  WebPostSetting record;
  EXPECT_FALSE(record.initWithDictionary(nullptr));
}

// dictionary() starts from the loaded section, turns the flags into booleans and copies each
// getdata name to the top level. The getdata dictionary itself is left as loaded.
TEST_F(WebPostSettingTest, DictionaryRepeatsTheNamesAtTheTopLevel) {
  const PlistDictionary stored = section();
  const PlistValue value(stored);
  WebPostSetting record;
  ASSERT_TRUE(record.initWithDictionary(&value));

  PlistDictionary expected = stored;
  // "YES" is written back as true and the integer 0 as false.
  expected["encryption"] = PlistValue::fromBool(true);
  expected["encryptxmlroottag"] = PlistValue::fromBool(false);
  expected["memberid"] = "mid";
  expected["siteid"] = "sid";
  expected["regid"] = "rid";
  expected["agenttype"] = "at";
  expected["other"] = "v=2";
  EXPECT_EQ(record.dictionary(), expected);

  // A name changed through its setter reaches only the top-level copy,
  // which the next load ignores.
  record.setMemberID("changed");
  // Wrapped as a value so the rewritten dictionary can be loaded again like a stored section.
  const PlistValue rewritten(record.dictionary());
  EXPECT_EQ(*rewritten.asDictionary()->at("memberid").asText(), "changed");
  WebPostSetting reloaded;
  ASSERT_TRUE(reloaded.initWithDictionary(&rewritten));
  // The reload reads "getdata", which still says "mid".
  EXPECT_EQ(reloaded.memberID(), "mid");

  // Absent values leave their keys out; flags are always written.
  EXPECT_EQ(WebPostSetting().dictionary(), (PlistDictionary{
                                               {"compression", PlistValue::fromBool(false)},
                                               {"encryption", PlistValue::fromBool(false)},
                                               {"encryptxmlroottag", PlistValue::fromBool(false)},
                                           }));
}

// The query puts the parameters in a fixed order: memberID, siteID, regID, agentType, then
// "ec=256" when encryption is on, then other as is. Example "everything": the names mid, sid, rid
// and at get the store's -7, 22, 333 and "mac", then ec=256, then "v=2&w=3". Empty names are
// skipped, the first parameter gets "?", a missing store agent type prints "(null)", and nothing
// is escaped.
TEST_F(WebPostSettingTest, QueryJoinsTheSetNamesInTheirOrder) {
  using Text = std::optional<std::string>;
  struct Case {
    const char* name;
    Text memberID, siteID, regID, agentType, other;
    bool encryption;
    Text storeAgentType;
    std::string query;
  };
  const Case cases[] = {
      {"everything", "mid", "sid", "rid", "at", "v=2&w=3", true, "mac",
       "?mid=-7&sid=22&rid=333&at=mac&ec=256&v=2&w=3"},
      {"site id alone opens with ?", {}, "sid", {}, {}, {}, false, "mac", "?sid=22"},
      {"empty member id is skipped", "", {}, "rid", {}, {}, false, "mac", "?rid=333"},
      {"other alone", {}, {}, {}, {}, "v=2", false, "mac", "?v=2"},
      {"encryption alone", {}, {}, {}, {}, {}, true, "mac", "?ec=256"},
      {"empty other is skipped", {}, {}, {}, {}, "", true, "mac", "?ec=256"},
      {"nothing set", {}, {}, {}, {}, {}, false, "mac", ""},
      {"agent type missing in the store", {}, {}, {}, "at", {}, false, {}, "?at=(null)"},
      {"nothing escaped", "m id", {}, {}, "a&t", {}, false, "m=c", "?m id=-7&a&t=m=c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets the same ids and only the store's agent type changes, so each query string
    // differs only in the record's names.
    setIdentities(-7, 22, 333, c.storeAgentType);
    WebPostSetting record;
    record.setMemberID(c.memberID);
    record.setSiteID(c.siteID);
    record.setRegID(c.regID);
    record.setAgentType(c.agentType);
    record.setOther(c.other);
    record.setEncryption(c.encryption);
    EXPECT_EQ(record.GETDataURLSubString(), c.query);
  }
}

// The store is read at every call, and 64-bit ids print in full, including the most negative one.
TEST_F(WebPostSettingTest, QueryReadsTheStoreAtEachCall) {
  WebPostSetting record;
  record.setMemberID("mid");
  setIdentities(1, 0, 0, std::nullopt);
  EXPECT_EQ(record.GETDataURLSubString(), "?mid=1");
  setIdentities(INT64_MIN, 0, 0, std::nullopt);
  EXPECT_EQ(record.GETDataURLSubString(), "?mid=-9223372036854775808");
}

}  // namespace
}  // namespace osmi
