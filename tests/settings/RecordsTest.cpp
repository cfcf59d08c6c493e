// What each of the five records reads and writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/EncryptionAES.h"
#include "platform/plist/PropertyList.h"
#include "settings/ControllerInfoSettings.h"
#include "settings/LmiInfoSettings.h"
#include "settings/MacFolderSettings.h"
#include "settings/MachineInfoSettings.h"
#include "settings/ProxySettings.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

namespace osmi {
namespace {

using platform::PlistDictionary;
using platform::PlistValue;
using testing::encryptSettingsValue;
using testing::kTestSettingsPassword;

// Checks five settings records. Each one is loaded from a hand-made section with
// initWithDictionary, then read back through its getters and through dictionary, whose result is
// compared with what was stored. The records differ in what dictionary writes. Controller info
// writes every integer, even missing ones, and machine info leaves absent texts out and logs. The
// folder and LMI results equal the loaded section, and proxy writes its texts encrypted again from
// their plain values. The fixture holds only a ScopedSettingsPassword, so the settings password is
// in place for each test.
class RecordsTest : public ::testing::Test {
 protected:
  testing::ScopedSettingsPassword password_;
};

// Key names are compared as literal strings, so a renamed or misspelt key fails here.
TEST_F(RecordsTest, KeyNamesAndSectionKeys) {
  MachineInfoSettings machine;
  EXPECT_EQ(machine.dictKey(), "machineinfo");
  EXPECT_EQ(machine.machineNameDictKey(), "machinename");
  EXPECT_EQ(machine.logonNameDictkey(), "logonname");
  EXPECT_EQ(machine.dcRegIdDictKey(), "dcregid");
  EXPECT_EQ(machine.keepAliveIntervalMinutesDictKey(), "keepaliveintervalminutes");
  EXPECT_EQ(machine.agentTypeDictKey(), "agenttype");
  EXPECT_EQ(machine.installDateDictKey(), "installdate");
  EXPECT_EQ(machine.siteNameDictkey(), "sitename");
  EXPECT_EQ(machine.siteCodeDictkey(), "sitecode");
  EXPECT_EQ(machine.updatedOnDictkey(), "updatedon");
  EXPECT_EQ(machine.HDpasswdupdatedOnDictkey(), "HDpasswdupdatedon");
  EXPECT_EQ(machine.memberNameDictkey(), "membername");

  ControllerInfoSettings controller;
  EXPECT_EQ(controller.dictKey(), "controllerinfo");
  EXPECT_EQ(controller.minVersionDictKey(), "minversion");

  MacFolderSettings folders;
  EXPECT_EQ(folders.dictKey(), "macfolders");
  EXPECT_EQ(folders.agentInstallPathAbsDictKey(), "agentinstallpathabsolute");
  EXPECT_EQ(folders.configDirectRelativeDictKey(), "configdirrelative");
  EXPECT_EQ(folders.logDirRelativeDictKey(), "logdirrelative");

  LmiInfoSettings lmi;
  EXPECT_EQ(lmi.dictKey(), "lmiinfo");
  EXPECT_EQ(lmi.installStatusSiteDictKey(), "installationstatussite");
  EXPECT_EQ(lmi.registerationSiteDictKey(), "registerationsite");
  EXPECT_EQ(lmi.regIDDictKey(), "registerid");

  ProxySettings proxy;
  EXPECT_EQ(proxy.dictKey(), "proxysettings");
  EXPECT_EQ(proxy.proxyIPDictKey(), "proxyip");
  EXPECT_EQ(proxy.proxyPasswordDictKey(), "proxypassword");
}

TEST_F(RecordsTest, ControllerInfoWritesEveryIntegerEvenWhenMissing) {
  ControllerInfoSettings record;
  // Only memberid is given; siteid, versionnumber and minversion are missing.
  const PlistValue section(PlistDictionary{{"memberid", PlistValue::fromInteger(42)}});
  record.initWithDictionary(&section);
  EXPECT_EQ(record.memberId(), 42);
  EXPECT_EQ(record.siteId(), 0);
  // All four integers are written, missing ones as 0, so this result is built from the values
  // rather than copied from the section.
  EXPECT_EQ(record.dictionary(), (PlistDictionary{
                                     {"memberid", PlistValue::fromInteger(42)},
                                     {"siteid", PlistValue::fromInteger(0)},
                                     {"versionnumber", PlistValue::fromInteger(0)},
                                     {"minversion", PlistValue::fromInteger(0)},
                                 }));
}

TEST_F(RecordsTest, MachineInfoDictionaryLogsAndLeavesAbsentTextsOut) {
  MachineInfoSettings record;
  // dcregid is stored as an integer and agenttype as a text, and both come back in those forms.
  const PlistValue section(PlistDictionary{
      {"dcregid", PlistValue::fromInteger(12345)},
      {"agenttype", "2"},
      {"hdpasswdupdatedon", "lower case only"},
  });
  record.initWithDictionary(&section);
  EXPECT_EQ(record.HDpasswdupdatedon(), std::nullopt);  // the key has capitals

  // LogCapture collects log output written while dictionary runs, and take returns it.
  testing::LogCapture logs;
  const PlistDictionary written = record.dictionary();
  const std::string output = logs.take();
  EXPECT_THAT(output, ::testing::HasSubstr("-[MachineInfoSettings dictionary]:In DICT"));
  // Absent texts such as machinename are left out, while keepaliveintervalminutes is written as 0
  // though it was never stored.
  EXPECT_EQ(written, (PlistDictionary{
                         {"dcregid", PlistValue::fromInteger(12345)},
                         {"keepaliveintervalminutes", PlistValue::fromInteger(0)},
                         {"agenttype", "2"},
                     }));
}

// Each of the nine folders under its own key: every value names its key,
// so a key read for another or misspelt shows.
TEST_F(RecordsTest, MacFolderReadsEachFolderOnItsOwn) {
  using Read = std::optional<std::string> (MacFolderSettings::*)() const;
  // Pairs each stored key with the getter that must read it.
  const struct {
    const char* key;
    Read read;
  } folders[] = {
      {"agentinstallpathabsolute", &MacFolderSettings::agentInstallPathAbs},
      {"configdirrelative", &MacFolderSettings::configDirectRelative},
      {"downloaddirrelative", &MacFolderSettings::downloadDirRelative},
      {"executabledirrelative", &MacFolderSettings::executableDirRelative},
      {"tempdirrelative", &MacFolderSettings::tempDirRelative},
      {"datapostdirrelative", &MacFolderSettings::dataPostDirRelative},
      {"datadirrelative", &MacFolderSettings::dataDirRelative},
      {"libdirrelative", &MacFolderSettings::libDirRelative},
      {"logdirrelative", &MacFolderSettings::logDirRelative},
  };
  PlistDictionary all;
  for (const auto& folder : folders) {
    // Each value names its key, for example "value of tempdirrelative".
    all.emplace(folder.key, std::string("value of ") + folder.key);
  }
  const PlistValue section(all);
  MacFolderSettings record;
  record.initWithDictionary(&section);
  for (const auto& folder : folders) {
    EXPECT_EQ((record.*folder.read)(), std::string("value of ") + folder.key);
  }
  // All nine folders come back from dictionary with nothing added.
  EXPECT_EQ(record.dictionary(), all);

  // One folder missing leaves only that one absent.
  all.erase("downloaddirrelative");
  const PlistValue withoutDownloads(all);
  // Loading into the same record replaces every folder, so the earlier download folder does not
  // survive.
  record.initWithDictionary(&withoutDownloads);
  EXPECT_EQ(record.downloadDirRelative(), std::nullopt);
  EXPECT_EQ(record.executableDirRelative(), "value of executabledirrelative");
}

// Builds an LMI section with three encrypted sites and a getdata dictionary. getDataRegKey sets
// the key the registration name is stored under, so one test can store it under the wrong key. The
// extra getdata entry must come back from dictionary.
PlistValue lmiSection(const std::string& getDataRegKey = "registerid") {
  return PlistValue(PlistDictionary{
      {"permissionreqsite", encryptSettingsValue("https://s/permission")},
      {"installationstatussite", encryptSettingsValue("https://s/status")},
      {"registerationsite", encryptSettingsValue("https://s/register")},
      {"getdata", PlistDictionary{{"memberid", "mid"},
                                  {"siteid", "sid"},
                                  {getDataRegKey, "rid"},
                                  {"agenttype", "atype"},
                                  {"extra", "kept"}}},
  });
}

TEST_F(RecordsTest, LmiInfoDecryptsSitesAndReadsNamesFromGetData) {
  LmiInfoSettings record;
  const PlistValue section = lmiSection();
  ASSERT_TRUE(record.initWithDictionary(&section));
  // Sites are decrypted on load.
  EXPECT_EQ(record.permissionReqSite(), "https://s/permission");
  EXPECT_EQ(record.installStatusSite(), "https://s/status");
  EXPECT_EQ(record.registerationSite(), "https://s/register");
  // No "uninstallsite": no ciphertext, the empty text, and no entry written.
  EXPECT_EQ(record.uninstallSiteEncrp(), std::nullopt);
  EXPECT_EQ(record.uninstallSite(), "");
  // The four names come from inside getdata, not from the top level.
  EXPECT_EQ(record.memberID(), "mid");
  EXPECT_EQ(record.siteID(), "sid");
  EXPECT_EQ(record.regID(), "rid");
  EXPECT_EQ(record.agentType(), "atype");

  // Plain values and names changed in memory are not what gets written.
  record.setPermissionReqSite("https://elsewhere");
  record.setMemberID("changed");
  PlistDictionary expected = *section.asDictionary();
  // dictionary equals the loaded section, extra getdata entry included, so neither setter reaches
  // it.
  EXPECT_EQ(record.dictionary(), expected);
}

TEST_F(RecordsTest, LmiInfoReadsTheRegistrationNameOnlyUnderRegisterid) {
  LmiInfoSettings record;
  const PlistValue section = lmiSection("regid");
  record.initWithDictionary(&section);
  // Stored under regid, the name reads as missing, while the other getdata names are still read.
  EXPECT_EQ(record.regID(), std::nullopt);
  EXPECT_EQ(record.memberID(), "mid");
}

TEST_F(RecordsTest, ProxyWithoutSection) {
  ProxySettings record;
  // Values set before the load must not survive it.
  record.setProxyIP("stale");
  record.setProxyPort(8080);
  // A null section loads successfully and resets every value.
  ASSERT_TRUE(record.initWithDictionary(nullptr));
  EXPECT_EQ(record.proxyIP(), std::nullopt);
  EXPECT_EQ(record.proxyPort(), 0);
  // An absent user name and password read as the empty text, unlike proxyIP, which reads as
  // nullopt.
  EXPECT_EQ(record.proxyUserName(), "");
  EXPECT_EQ(record.proxyPassword(), "");
  // The encryption of the empty text is the empty text.
  EXPECT_EQ(record.dictionary(), (PlistDictionary{
                                     {"proxyport", PlistValue::fromInteger(0)},
                                     {"proxyusername", ""},
                                     {"proxypassword", ""},
                                 }));
}

TEST_F(RecordsTest, ProxyDecryptsAndEncryptsAfresh) {
  ProxySettings record;
  const PlistValue section(PlistDictionary{
      {"proxyip", "10.0.0.1"},
      {"proxyport", PlistValue::fromInteger(3128)},
      {"proxyusername", encryptSettingsValue("user")},
      // Decrypts with a padding the agent would not write; written back as
      // the agent would write the text.
      {"proxypassword", encryptSettingsValue("secret") + "  "},
  });
  record.initWithDictionary(&section);
  EXPECT_EQ(record.proxyIP(), "10.0.0.1");
  EXPECT_EQ(record.proxyPort(), 3128);
  EXPECT_EQ(record.proxyUserName(), "user");
  EXPECT_EQ(record.proxyPassword(), "secret");

  // Each text is written as a new encryption of its plain value, so the password comes back
  // without the blanks that were stored.
  PlistDictionary written = record.dictionary();
  EXPECT_EQ(written.at("proxyip"), PlistValue("10.0.0.1"));
  EXPECT_EQ(written.at("proxyport"), PlistValue::fromInteger(3128));
  EXPECT_EQ(written.at("proxyusername"), PlistValue(encryptSettingsValue("user")));
  EXPECT_EQ(written.at("proxypassword"), PlistValue(encryptSettingsValue("secret")));

  // A changed password is written encrypted from its new value.
  record.setProxyPassword("new secret");
  EXPECT_EQ(record.dictionary().at("proxypassword"),
            PlistValue(encryptSettingsValue("new secret")));
  // A text the cipher cannot encrypt leaves its entry out.
  record.setProxyUserName("\xE2\x82\xAC");  // the euro sign has no byte in the code page
  // A count of 0 means the key is absent, not written as an empty text.
  EXPECT_EQ(record.dictionary().count("proxyusername"), 0u);
}

TEST_F(RecordsTest, ProxyWithoutPortOrHost) {
  ProxySettings record;
  // Only a user name is stored: there is no host and no port.
  const PlistValue section(PlistDictionary{{"proxyusername", encryptSettingsValue("user")}});
  record.initWithDictionary(&section);
  EXPECT_EQ(record.proxyIP(), std::nullopt);
  EXPECT_EQ(record.proxyPort(), 0);
  const PlistDictionary written = record.dictionary();
  // A missing host is left out, while a missing port is written as 0.
  EXPECT_EQ(written.count("proxyip"), 0u);
  EXPECT_EQ(written.at("proxyport"), PlistValue::fromInteger(0));
}

}  // namespace
}  // namespace osmi
