#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/PlistReader.h"
#include "platform/PlistWriter.h"
#include "settings/GlobalPreferences.h"
#include "support/SettingsFixture.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

using platform::PlistDictionary;
using platform::PlistValue;
using testing::PlistEncoding;
using testing::sampleSettingsRoot;
using testing::writeSettingsFile;

class GlobalPreferencesTest : public ::testing::Test {
 protected:
  GlobalPreferencesTest() : path_(dir_.file("settings.plist")) {
    GlobalPreferences::useSettingsPlist(path_);
  }
  ~GlobalPreferencesTest() override {
    GlobalPreferences::useSettingsPlist(GlobalPreferences::kDefaultSettingsPath);
  }

  void write(const PlistDictionary& root, PlistEncoding encoding = PlistEncoding::kXml) {
    writeSettingsFile(path_, root, encoding);
  }
  PlistDictionary onDisk() const {
    std::optional<PlistValue> root = platform::readPlistFile(path_);
    return root && root->asDictionary() ? *root->asDictionary() : PlistDictionary{};
  }

  testing::ScopedSettingsPassword password_;
  testing::TempDir dir_;
  std::string path_;
};

void expectEmptyLoad(const GlobalPreferences& store) {
  EXPECT_EQ(store.allSettingsDict(), std::nullopt);
  EXPECT_EQ(store.machineInfo()->dcRegId(), 0);
  EXPECT_EQ(store.machineInfo()->agentType(), std::nullopt);
  EXPECT_EQ(store.controllerInfo()->memberId(), 0);
  EXPECT_EQ(store.macFodler()->agentInstallPathAbs(), std::nullopt);
  EXPECT_EQ(store.lmiInfo(), nullptr);
  EXPECT_EQ(store.proxySettings()->proxyIP(), std::nullopt);
  EXPECT_EQ(store.proxySettings()->proxyPassword(), "");
}

TEST_F(GlobalPreferencesTest, LoadsXmlAndBinaryFiles) {
  for (PlistEncoding encoding : {PlistEncoding::kXml, PlistEncoding::kBinary}) {
    SCOPED_TRACE(encoding == PlistEncoding::kXml ? "XML" : "binary");
    testing::SampleSettings values;
    values.proxyIP = "10.1.1.1";
    values.proxyUserName = "proxy-user";
    write(sampleSettingsRoot(values), encoding);
    GlobalPreferences store;
    GlobalPreferences::setStaticInstance(&store);
    EXPECT_EQ(store.controllerInfo()->memberId(), values.memberId);
    EXPECT_EQ(store.controllerInfo()->siteId(), values.siteId);
    EXPECT_EQ(store.machineInfo()->dcRegId(), values.dcRegId);
    EXPECT_EQ(store.machineInfo()->agentType(), values.agentType);
    EXPECT_EQ(store.macFodler()->agentInstallPathAbs(), values.agentInstallPathAbs);
    EXPECT_EQ(store.macFodler()->downloadDirRelative(), values.downloadDirRelative);
    ASSERT_NE(store.lmiInfo(), nullptr);
    EXPECT_EQ(store.lmiInfo()->registerationSite(), values.baseUrl + "/register");
    EXPECT_EQ(store.lmiInfo()->regID(), "regid");
    EXPECT_EQ(store.proxySettings()->proxyIP(), "10.1.1.1");
    EXPECT_EQ(store.proxySettings()->proxyUserName(), "proxy-user");
    ASSERT_TRUE(store.allSettingsDict());
    EXPECT_EQ(store.allSettingsDict()->size(), 5u);
  }
}

TEST_F(GlobalPreferencesTest, UnusableFileLoadsAsNoFile) {
  const std::string binary = platform::plistToBinary(PlistValue(sampleSettingsRoot())).value();
  struct Case {
    const char* what;
    std::optional<std::string> content;  // absent: no file
  } cases[] = {
      {"no file", std::nullopt},
      {"empty file", ""},
      {"garbage", "\x01\x02 garbage"},
      {"root is an array", platform::plistToXml(PlistValue(platform::PlistArray{"a"})).value()},
      {"root is a text", platform::plistToXml(PlistValue("text")).value()},
      {"truncated binary", binary.substr(0, binary.size() - 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path_);
    if (c.content) {
      testing::writeFile(path_, *c.content);
    }
    GlobalPreferences store;
    GlobalPreferences::setStaticInstance(&store);
    expectEmptyLoad(store);
  }
}

TEST_F(GlobalPreferencesTest, ReloadKeepsRecordObjectsAndEmptiedProperties) {
  PlistDictionary root = sampleSettingsRoot();
  root.erase("lmiinfo");
  write(root);
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  EXPECT_EQ(store.lmiInfo(), nullptr);
  const std::shared_ptr<MachineInfoSettings> machine = store.machineInfo();
  const std::shared_ptr<ProxySettings> proxy = store.proxySettings();
  EXPECT_EQ(machine->dcRegId(), 12345);

  // "lmiinfo" comes back, "machineinfo" goes.
  root = sampleSettingsRoot();
  root.erase("machineinfo");
  testing::SampleSettings other;
  other.memberId = 77;
  root["controllerinfo"] = sampleSettingsRoot(other).at("controllerinfo");
  write(root);
  GlobalPreferences::setStaticInstance(&store);
  EXPECT_EQ(store.lmiInfo(), nullptr);
  EXPECT_EQ(store.machineInfo(), machine);
  EXPECT_EQ(machine->dcRegId(), 0);
  EXPECT_EQ(machine->agentType(), std::nullopt);
  EXPECT_EQ(store.proxySettings(), proxy);
  EXPECT_EQ(store.controllerInfo()->memberId(), 77);
}

TEST_F(GlobalPreferencesTest, PathChangeTakesEffectAtTheNextLoad) {
  write(sampleSettingsRoot());
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  GlobalPreferences::useSettingsPlist(dir_.file("other.plist"));
  EXPECT_EQ(store.machineInfo()->dcRegId(), 12345);
  GlobalPreferences::useSettingsPlist("");  // ignored
  GlobalPreferences::setStaticInstance(&store);
  EXPECT_EQ(store.machineInfo()->dcRegId(), 0);
}

TEST_F(GlobalPreferencesTest, SaveWritesRecordsAndKeepsWhatNoRecordOwns) {
  PlistDictionary root = sampleSettingsRoot();
  root["unknownsection"] = PlistDictionary{{"anything", PlistValue::fromInteger(5)}};
  root["setupversionckeckurl"] = PlistDictionary{{"primarysite", "stored as is"}};
  root["toplevel"] = PlistValue::fromReal(1.5);
  // A key of another program inside a record's section.
  root["machineinfo"].asDictionary()->emplace("otherprogramskey", "kept");
  write(root);
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);

  store.macFodler()->setAgentInstallPathAbs("/changed/in/memory");
  store.machineInfo()->setDcRegId(999);
  store.proxySettings()->setProxyPassword("new password");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(GlobalPreferences::saveGlobalPreferences(&store));
  ::testing::internal::GetCapturedStdout();

  PlistDictionary saved = onDisk();
  EXPECT_EQ(saved.at("unknownsection"), root.at("unknownsection"));
  EXPECT_EQ(saved.at("setupversionckeckurl"), root.at("setupversionckeckurl"));
  EXPECT_EQ(saved.at("toplevel"), root.at("toplevel"));
  EXPECT_EQ(saved.at("macfolders"), root.at("macfolders"));
  EXPECT_EQ(saved.at("lmiinfo"), root.at("lmiinfo"));
  const PlistValue& machine = saved.at("machineinfo");
  EXPECT_EQ(platform::longValue(platform::valueForKey(&machine, "dcregid")), 999);
  EXPECT_EQ(platform::textValue(platform::valueForKey(&machine, "otherprogramskey")), "kept");
  const PlistValue& proxy = saved.at("proxysettings");
  EXPECT_EQ(platform::textValue(platform::valueForKey(&proxy, "proxypassword")),
            testing::encryptSettingsValue("new password"));
  EXPECT_EQ(store.allSettingsDict(), saved);
}

TEST_F(GlobalPreferencesTest, SaveWithoutLoadedFileFailsAndCreatesNothing) {
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  EXPECT_FALSE(GlobalPreferences::saveGlobalPreferences(&store));
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(GlobalPreferencesTest, FailedSaveLeavesTheFileAsItWas) {
  write(sampleSettingsRoot());
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  const std::string before = testing::readFile(path_);
  GlobalPreferences::useSettingsPlist(dir_.file("missing-folder/settings.plist"));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(GlobalPreferences::saveGlobalPreferences(&store));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::readFile(path_), before);
}

TEST_F(GlobalPreferencesTest, SavedFileReadsBackAsTheSameSettings) {
  write(sampleSettingsRoot(), PlistEncoding::kBinary);
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(GlobalPreferences::saveGlobalPreferences(&store));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::readFile(path_).substr(0, 5), "<?xml");
  // The sections the file had read back as they were; the records of the
  // other sections add what they write when they hold nothing.
  const auto saved = onDisk();
  for (const auto& [key, section] : sampleSettingsRoot()) {
    ASSERT_EQ(saved.count(key), 1u) << key;
    EXPECT_EQ(saved.at(key), section) << key;
  }
  for (const char* neverWritten :
       {"setupversionckeckurl", "keepalive", "datapostsettings", "cleanupsettings"}) {
    EXPECT_EQ(saved.count(neverWritten), 0u) << neverWritten;
  }
  EXPECT_EQ(saved.count("job"), 1u);
}

// The shared store is once per process, so these run in a child process of
// their own.
TEST_F(GlobalPreferencesTest, SharedInstanceIsCreatedAndLoadedOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        write(sampleSettingsRoot());
        GlobalPreferences* first = GlobalPreferences::getSharedInstance();
        if (first == nullptr || first->machineInfo()->dcRegId() != 12345) {
          std::_Exit(1);
        }
        testing::SampleSettings changed;
        changed.dcRegId = 54321;
        write(sampleSettingsRoot(changed));
        GlobalPreferences* second = GlobalPreferences::getSharedInstance();
        if (second != first || second->machineInfo()->dcRegId() != 12345) {
          std::_Exit(2);
        }
        GlobalPreferences::setStaticInstance(second);
        std::_Exit(second->machineInfo()->dcRegId() == 54321 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(GlobalPreferencesTest, SharedInstanceWithoutFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        GlobalPreferences* store = GlobalPreferences::getSharedInstance();
        const bool empty = store->machineInfo()->dcRegId() == 0 &&
                           !store->macFodler()->agentInstallPathAbs() && !store->lmiInfo();
        std::_Exit(empty ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace osmi
