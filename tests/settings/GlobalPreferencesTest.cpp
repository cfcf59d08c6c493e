/*
 * Tests the settings store, where a GlobalPreferences object loads its sections from a settings
 * plist when it is passed to setStaticInstance, and saveGlobalPreferences writes its records back
 * to that file. The fixture points the store at a file in a temporary folder and puts the default
 * path back afterwards. Each test writes a root dictionary, loads it, and then checks either the
 * record properties or the saved file as onDisk reads it back. A table of twenty sections drives
 * the tests that cover every record; each row gives the section's key, its entry behaviour, its
 * write-back flag and its expected reading. The shared-instance tests run in child processes
 * because that instance is made only once per process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/plist/PlistReader.h"
#include "platform/plist/PlistWriter.h"
#include "platform/text/Describe.h"
#include "settings/GlobalPreferences.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

using platform::PlistDictionary;
using platform::PlistValue;
using testing::PlistEncoding;
using testing::sampleSettingsRoot;
using testing::writeSettingsFile;

// The settings path is static state shared by every store, so each test sets it on construction
// and restores it on destruction; a test that changes it affects only itself.
class GlobalPreferencesTest : public ::testing::Test {
 protected:
  // path_ is built from dir_, which works only because dir_ is declared before path_ and so is
  // constructed first.
  GlobalPreferencesTest() : path_(dir_.file("settings.plist")) {
    GlobalPreferences::useSettingsPlist(path_);
  }
  // Without this reset, later tests in the same process would load and save through a folder that
  // no longer exists once dir_ is destroyed.
  ~GlobalPreferencesTest() override {
    GlobalPreferences::useSettingsPlist(GlobalPreferences::kDefaultSettingsPath);
  }

  // XML by default; tests that must show binary loading pass kBinary.
  void write(const PlistDictionary& root, PlistEncoding encoding = PlistEncoding::kXml) {
    writeSettingsFile(path_, root, encoding);
  }
  // An unreadable file and a root that is not a dictionary both give an empty dictionary, so a
  // failed save shows up as missing keys rather than a crash.
  PlistDictionary onDisk() const {
    std::optional<PlistValue> root = platform::readPlistFile(path_);
    return root && root->asDictionary() ? *root->asDictionary() : PlistDictionary{};
  }

  // Declared first, so it is constructed before the folder and path and destroyed after them.
  testing::ScopedSettingsPassword password_;
  testing::TempDir dir_;
  // Declaration order matters: it must come after dir_ for the constructor's initializer to be
  // valid.
  std::string path_;
};

// The state of a store loaded with no usable file: the records still exist, but numbers read 0 and
// texts read as absent, except the proxy password, which reads as an empty string. lmiInfo is null
// because its section is nil-when-missing.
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

// Every section of the settings file, with values that name their section
// and, under integer keys, values that tell the two number readings apart:
// a text of digits reads as its number only with integerValue, and a real
// past 2^31 must keep all its integral digits.
struct StoreSection {
  // Top-level key of the section in the settings root; each row's key is different.
  const char* dictKey;
  // How the record loads: kInPlace keeps its current key, kFresh and kNilWhenMissing run init
  // again, and only kNilWhenMissing leaves the store without the record when its section is
  // absent.
  SettingsEntry entry;
  // Whether a save writes the record's dictionary under the record's current key; false for
  // "macfolders" and "setupversionckeckurl".
  bool writtenBack;
  // The dictionary written under dictKey by allSectionsRoot.
  PlistDictionary section;
  // Reaches the store's record for this section; used both for identity checks and for renaming.
  std::function<std::shared_ptr<SettingsRecord>(const GlobalPreferences&)> record;
  // The section's values as the store's record holds them, in one line.
  std::function<std::string(const GlobalPreferences&)> read;
  std::string loaded;  // read() after a load of `section`
};

// Joins with single spaces; an empty list gives "". Because the test is on joined being empty, an
// empty first value makes the next value start without a space.
std::string line(std::initializer_list<std::string> values) {
  std::string joined;
  for (const std::string& value : values) {
    joined += (joined.empty() ? "" : " ") + value;
  }
  return joined;
}
std::string text(const std::optional<std::string>& value) { return platform::describe(value); }
std::string number(int64_t value) { return std::to_string(value); }

// Placed under keys whose readers differ: "versionnumber" expects 0 while "checkforjobinterval"
// expects 8443.
const PlistValue kDigits("8443");                                  // integerValue 8443, longValue 0
const PlistValue kPast2To31 = PlistValue::fromReal(3000000000.9);  // 3000000000 either way

// The expected lines show which reading each field uses. For example, controllerinfo gives
// "3000000000 1 0": memberid takes the real's integral part, siteid takes 1, and versionnumber
// reads the digit text as 0.
std::vector<StoreSection> storeSections() {
  using testing::encryptSettingsValue;
  using E = SettingsEntry;
  // Named flags keep the long row initializers readable.
  constexpr bool kWritten = true;
  constexpr bool kKept = false;  // written back as last loaded
  // clang-format off
  return {
      {"controllerinfo", E::kInPlace, kWritten,
       {{"memberid", kPast2To31}, {"siteid", PlistValue::fromInteger(1)}, {"versionnumber", kDigits}},
       [](auto& s) { return s.controllerInfo(); },
       [](auto& s) { auto r = s.controllerInfo(); return line({number(r->memberId()), number(r->siteId()), number(r->versionNumber())}); },
       "3000000000 1 0"},
      {"dcregurl", E::kInPlace, kWritten, {{"primarysite", encryptSettingsValue("dcregurl")}},
       [](auto& s) { return s.dcRegURL(); },
       [](auto& s) { return text(s.dcRegURL()->primarySite()); }, "dcregurl"},
      {"machineinfo", E::kInPlace, kWritten,
       {{"machinename", "machineinfo"}, {"dcregid", kPast2To31}, {"keepaliveintervalminutes", kDigits}},
       [](auto& s) { return s.machineInfo(); },
       [](auto& s) { auto r = s.machineInfo(); return line({text(r->machineName()), number(r->dcRegId()), number(r->keepAliveIntervalMinutes())}); },
       "machineinfo 3000000000 0"},
      {"datatodisasterrecovery", E::kInPlace, kWritten, {{"datadrsite", "datatodisasterrecovery"}},
       [](auto& s) { return s.disasterInfo(); },
       [](auto& s) { return text(s.disasterInfo()->dataToDRSite()); }, "datatodisasterrecovery"},
      {"job", E::kFresh, kWritten, {{"checkforjobinterval", kDigits}},
       [](auto& s) { return s.job(); },
       [](auto& s) { return number(s.job()->checkForJobIntervalInMinutes()); }, "8443"},
      {"xmppregurl", E::kInPlace, kWritten, {{"primarysite", encryptSettingsValue("xmppregurl")}},
       [](auto& s) { return s.xmppRegURL(); },
       [](auto& s) { return text(s.xmppRegURL()->primarySite()); }, "xmppregurl"},
      {"macfolders", E::kFresh, kKept, {{"agentinstallpathabsolute", "macfolders"}},
       [](auto& s) { return s.macFodler(); },
       [](auto& s) { return text(s.macFodler()->agentInstallPathAbs()); }, "macfolders"},
      {"uninstall", E::kInPlace, kWritten, {{"executablepathrelative", "uninstall"}},
       [](auto& s) { return s.uninstallInfo(); },
       [](auto& s) { return text(s.uninstallInfo()->executePathRelative()); }, "uninstall"},
      {"xmppreginfo", E::kInPlace, kWritten,
       {{"domainname", "xmppreginfo"}, {"primaryxmppport", kDigits}, {"primaryretrycount", kPast2To31}},
       [](auto& s) { return s.xmppRegInfo(); },
       [](auto& s) { auto r = s.xmppRegInfo(); return line({text(r->domainName()), number(r->primaryXmppPort()), number(r->primaryRetryCount())}); },
       "xmppreginfo 0 3000000000"},
      {"lmiinfo", E::kNilWhenMissing, kWritten, {{"permissionreqsite", encryptSettingsValue("lmiinfo")}},
       [](auto& s) { return s.lmiInfo(); },
       [](auto& s) { return text(s.lmiInfo()->permissionReqSite()); }, "lmiinfo"},
      {"macagentupdate", E::kInPlace, kWritten,
       {{"primarysite", encryptSettingsValue("macagentupdate")}, {"checkforupdates", kDigits}},
       [](auto& s) { return s.macagentupdate(); },
       [](auto& s) { auto r = s.macagentupdate(); return line({text(r->primarySite()), number(r->checkforUpdates())}); },
       "macagentupdate 0"},
      {"proxysettings", E::kFresh, kWritten, {{"proxyip", "proxysettings"}, {"proxyport", kDigits}},
       [](auto& s) { return s.proxySettings(); },
       [](auto& s) { auto r = s.proxySettings(); return line({text(r->proxyIP()), number(r->proxyPort())}); },
       "proxysettings 0"},
      {"keepalive", E::kNilWhenMissing, kWritten,
       {{"primarysite", encryptSettingsValue("keepalive")}, {"interval", kDigits}},
       [](auto& s) { return s.keepAliveSettings(); },
       [](auto& s) { auto r = s.keepAliveSettings(); return line({text(r->primarySite()), number(r->interval())}); },
       "keepalive 0"},
      {"uptime", E::kInPlace, kWritten,
       {{"primarysite", encryptSettingsValue("uptime")}, {"interval", kDigits}},
       [](auto& s) { return s.upTimeSettings(); },
       [](auto& s) { auto r = s.upTimeSettings(); return line({text(r->primarySite()), number(r->interval())}); },
       "uptime 0"},
      {"setupversionckeckurl", E::kInPlace, kKept,
       {{"primarysite", encryptSettingsValue("setupversionckeckurl")}},
       [](auto& s) { return s.setupVerCheckSettings(); },
       [](auto& s) { return text(s.setupVerCheckSettings()->primarySite()); }, "setupversionckeckurl"},
      {"datapostsettings", E::kNilWhenMissing, kWritten,
       {{"filestosendatexec", kDigits}, {"movetoerrordays", kPast2To31}},
       [](auto& s) { return s.dataPostSettings(); },
       [](auto& s) { auto r = s.dataPostSettings(); return line({number(r->numberOfFilesToSend()), number(r->datesBeforeError())}); },
       "8443 3000000000"},
      {"cleanupsettings", E::kNilWhenMissing, kWritten,
       {{"daystodeletedata", kDigits}, {"logfilemaxsizeinmb", PlistValue::fromInteger(17)}},
       [](auto& s) { return s.cleanupSettings(); },
       [](auto& s) { auto r = s.cleanupSettings(); return line({number(r->daysToDeleteData()), number(r->logFileSizeLimitMB())}); },
       "8443 17"},
      {"scriptsettings", E::kInPlace, kWritten, {{"requestsite", encryptSettingsValue("scriptsettings")}},
       [](auto& s) { return s.scriptEngineSettings(); },
       [](auto& s) { return text(s.scriptEngineSettings()->requestScript()); }, "scriptsettings"},
      {"scriptsettingscommunicator", E::kInPlace, kWritten,
       {{"requestsite", encryptSettingsValue("scriptsettingscommunicator")}},
       [](auto& s) { return s.scriptSettingsCommunicator(); },
       [](auto& s) { return text(s.scriptSettingsCommunicator()->requestScript()); }, "scriptsettingscommunicator"},
      {"gatewaysettings", E::kInPlace, kWritten,
       {{"ipaddress", "gatewaysettings"}, {"portnumber", kDigits}},
       [](auto& s) { return s.gatewaySettings(); },
       [](auto& s) { auto r = s.gatewaySettings(); return line({text(r->ipAddress()), number(r->portNumber())}); },
       "gatewaysettings 0"},
  };
  // clang-format on
}

// True for exactly four rows: lmiinfo, keepalive, datapostsettings and cleanupsettings.
bool nilWhenMissing(const StoreSection& s) { return s.entry == SettingsEntry::kNilWhenMissing; }

// Every section under its own key; twenty distinct keys give a root of twenty entries.
PlistDictionary allSectionsRoot() {
  PlistDictionary root;
  for (const StoreSection& s : storeSections()) {
    root.emplace(s.dictKey, s.section);
  }
  return root;
}

// Checks that each property returns a record keyed by its section with the expected values, and
// how a reload treats records whose sections vanish and then return.
TEST_F(GlobalPreferencesTest, EveryStorePropertyHoldsItsSection) {
  const std::vector<StoreSection> sections = storeSections();
  // The later counts, such as 20 + 18 in the save test, depend on this table size.
  ASSERT_EQ(sections.size(), 20u);
  write(allSectionsRoot());
  GlobalPreferences store;
  // Loading happens here, not in the constructor.
  GlobalPreferences::setStaticInstance(&store);
  // Pointers are kept so that a later reload can be checked for reusing the same objects.
  std::vector<std::shared_ptr<SettingsRecord>> records;
  for (const StoreSection& s : sections) {
    SCOPED_TRACE(s.dictKey);
    ASSERT_NE(s.record(store), nullptr);
    EXPECT_EQ(s.record(store)->dictKey(), s.dictKey);
    EXPECT_EQ(s.read(store), s.loaded);
    records.push_back(s.record(store));
  }

  // Without the four nil-when-missing sections their properties empty; the
  // other records are the same objects, loaded from the new file.
  PlistDictionary root = allSectionsRoot();
  // Only the nil-when-missing sections are removed, so the other sixteen still load normally.
  for (const StoreSection& s : sections) {
    if (nilWhenMissing(s)) {
      root.erase(s.dictKey);
    }
  }
  write(root);
  // Reloads the same store from the new file.
  GlobalPreferences::setStaticInstance(&store);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    SCOPED_TRACE(sections[i].dictKey);
    if (nilWhenMissing(sections[i])) {
      EXPECT_EQ(sections[i].record(store), nullptr);
    } else {
      // The same object, refilled from the file: a reload does not replace records.
      EXPECT_EQ(sections[i].record(store), records[i]);
      EXPECT_EQ(sections[i].read(store), sections[i].loaded);
    }
  }

  // The sections come back; the emptied properties stay empty.
  write(allSectionsRoot());
  // Even with their sections present again, the four nil-when-missing properties stay null, so a
  // reload never recreates a dropped record.
  GlobalPreferences::setStaticInstance(&store);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    SCOPED_TRACE(sections[i].dictKey);
    EXPECT_EQ(sections[i].record(store), nilWhenMissing(sections[i]) ? nullptr : records[i]);
  }
}

// A record asked for its key under another name shows what its load does
// first: an in-place load keeps the name it was given, the two others run
// `init` again; only a nil-when-missing load leaves the store without a
// section.
TEST_F(GlobalPreferencesTest, EntryBehaviourOfEveryRecord) {
  // An empty dictionary wrapped as a value, so every init receives a dictionary that holds no
  // keys.
  const PlistValue emptySection{PlistDictionary{}};
  write(allSectionsRoot());
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  for (const StoreSection& s : storeSections()) {
    SCOPED_TRACE(s.dictKey);
    std::shared_ptr<SettingsRecord> record = s.record(store);
    ASSERT_NE(record, nullptr);
    // A distinct name reveals whether init resets the key to the section's own name.
    record->setDictKey("renamed");
    // Every record accepts an empty section.
    EXPECT_TRUE(record->initWithDictionary(&emptySection));
    EXPECT_EQ(record->dictKey(), s.entry == SettingsEntry::kInPlace ? "renamed" : s.dictKey);
    // A null dictionary fails only for nil-when-missing records; the others accept it.
    EXPECT_EQ(record->initWithDictionary(nullptr), !nilWhenMissing(s));
  }
}

// The save asks each record for its section key and its section; only
// "macfolders" and "setupversionckeckurl" stay as the file had them.
TEST_F(GlobalPreferencesTest, SaveWritesBackEveryRecordButTwo) {
  // Loads all twenty sections so that every record exists before the save.
  write(allSectionsRoot());
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  const std::vector<StoreSection> sections = storeSections();
  for (const StoreSection& s : sections) {
    // Each record writes under its current key, so renaming separates what the save adds from what
    // the file already had.
    s.record(store)->setDictKey(std::string("saved.") + s.dictKey);
  }
  ASSERT_TRUE(GlobalPreferences::saveGlobalPreferences(&store));
  const PlistDictionary saved = onDisk();
  for (const StoreSection& s : sections) {
    SCOPED_TRACE(s.dictKey);
    // The original keys keep exactly the written sections, because records now write under
    // "saved." keys.
    EXPECT_EQ(saved.at(s.dictKey), PlistValue(s.section));
    const std::string renamed = std::string("saved.") + s.dictKey;
    // 18 records add a "saved." entry; the two kept ones add none.
    ASSERT_EQ(saved.count(renamed), s.writtenBack ? 1u : 0u);
    if (s.writtenBack) {
      EXPECT_EQ(saved.at(renamed), PlistValue(s.record(store)->dictionary()));
    }
  }
  // 20 original sections plus 18 renamed copies gives 38.
  EXPECT_EQ(saved.size(), 20u + 18u);
}

TEST_F(GlobalPreferencesTest, LoadsXmlAndBinaryFiles) {
  // A fresh store for each encoding shows that both formats load to the same values.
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
    // The sample root has lmiinfo, so this nil-when-missing record exists.
    ASSERT_NE(store.lmiInfo(), nullptr);
    EXPECT_EQ(store.lmiInfo()->registerationSite(), values.baseUrl + "/register");
    EXPECT_EQ(store.lmiInfo()->regID(), "regid");
    EXPECT_EQ(store.proxySettings()->proxyIP(), "10.1.1.1");
    EXPECT_EQ(store.proxySettings()->proxyUserName(), "proxy-user");
    ASSERT_TRUE(store.allSettingsDict());
    // The loaded root is kept whole: the sample's five top-level entries.
    EXPECT_EQ(store.allSettingsDict()->size(), 5u);
  }
}

TEST_F(GlobalPreferencesTest, UnusableFileLoadsAsNoFile) {
  // value() throws if the conversion fails, which stops the test instead of testing an empty
  // string.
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
    // Removed every time so the "no file" case really has none; removing a missing path does not
    // throw.
    std::filesystem::remove(path_);
    if (c.content) {
      testing::writeFile(path_, *c.content);
    }
    GlobalPreferences store;
    GlobalPreferences::setStaticInstance(&store);
    expectEmptyLoad(store);
  }
}

// The settings pick what root runs: a file that another user could have
// put or changed on its way loads as no file, with a line naming why.
TEST_F(GlobalPreferencesTest, FileOthersCouldChangeLoadsAsNoFile) {
  // Captures log output so the reason for each rejection can be compared exactly.
  testing::LogCapture logs;
  const std::string folder = dir_.file("config");
  const std::string inFolder = folder + "/settings.plist";
  struct Case {
    const char* what;
    std::string path;
    std::function<void()> open;
    std::string why;
  } cases[] = {
      {"file writable by the group", path_, [&] { ::chmod(path_.c_str(), 0664); },
       path_ + " is a file that others can change"},
      {"file of another user", path_, [&] { ::chown(path_.c_str(), 65534, 65534); },
       path_ + " is a file that is not root's"},
      {"file with another hard link", path_,
       [&] { std::filesystem::create_hard_link(path_, dir_.file("other")); },
       path_ + " is a file with another hard link"},
      {"folder open to others", inFolder, [&] { ::chmod(folder.c_str(), 0777); },
       folder + " is a folder that others can change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Recreated each round because the end of the round removes it.
    std::filesystem::create_directories(folder);
    writeSettingsFile(c.path, sampleSettingsRoot());
    // Applied after writing, so the content itself is valid and only the ownership or permissions
    // cause the rejection.
    c.open();
    // In the folder case the file lives in the subfolder, so the store must point there rather
    // than at path_.
    GlobalPreferences::useSettingsPlist(c.path);
    GlobalPreferences store;
    // Discards anything logged before the load, so output holds only the load's line.
    logs.take();
    GlobalPreferences::setStaticInstance(&store);
    const std::string output = logs.take();
    expectEmptyLoad(store);
    // Exactly one line naming the path and the reason, with the shown prefix.
    EXPECT_EQ(output, "+[GlobalPreferences setStaticInstance:]:settings file " + c.path +
                          " treated as missing: " + c.why + "\n");
    // Removing the folder, the file and the extra link lets the next case start from nothing; a
    // leftover link would give path_ a second hard link.
    std::filesystem::remove_all(folder);
    std::filesystem::remove(path_);
    std::filesystem::remove(dir_.file("other"));
  }
}

TEST_F(GlobalPreferencesTest, ReloadKeepsRecordObjectsAndEmptiedProperties) {
  PlistDictionary root = sampleSettingsRoot();
  // With lmiinfo absent the nil-when-missing record is never made.
  root.erase("lmiinfo");
  write(root);
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  EXPECT_EQ(store.lmiInfo(), nullptr);
  const std::shared_ptr<MachineInfoSettings> machine = store.machineInfo();
  const std::shared_ptr<ProxySettings> proxy = store.proxySettings();
  // 12345 is the sample's default dcRegId.
  EXPECT_EQ(machine->dcRegId(), 12345);

  // "lmiinfo" comes back, "machineinfo" goes.
  root = sampleSettingsRoot();
  // machineinfo is removed and controllerinfo gets memberId 77, to show both emptying and
  // refilling on one reload.
  root.erase("machineinfo");
  testing::SampleSettings other;
  other.memberId = 77;
  root["controllerinfo"] = sampleSettingsRoot(other).at("controllerinfo");
  write(root);
  GlobalPreferences::setStaticInstance(&store);
  // The returned section does not bring the null record back.
  EXPECT_EQ(store.lmiInfo(), nullptr);
  // The same object, now emptied: its number is 0 and its text is absent.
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
  // Changing the path does not reload; the store still holds the values from the first file.
  GlobalPreferences::useSettingsPlist(dir_.file("other.plist"));
  EXPECT_EQ(store.machineInfo()->dcRegId(), 12345);
  // An empty path leaves the path at other.plist.
  GlobalPreferences::useSettingsPlist("");  // ignored
  // other.plist was never written, so this load is the no-file case and dcRegId is 0.
  GlobalPreferences::setStaticInstance(&store);
  EXPECT_EQ(store.machineInfo()->dcRegId(), 0);
}

TEST_F(GlobalPreferencesTest, SaveWritesRecordsAndKeepsWhatNoRecordOwns) {
  PlistDictionary root = sampleSettingsRoot();
  // An unknown section, a kept section with plain text and a top-level real: none of these is
  // written by a record.
  root["unknownsection"] = PlistDictionary{{"anything", PlistValue::fromInteger(5)}};
  root["setupversionckeckurl"] = PlistDictionary{{"primarysite", "stored as is"}};
  root["toplevel"] = PlistValue::fromReal(1.5);
  // A key of another program inside a record's section.
  root["machineinfo"].asDictionary()->emplace("otherprogramskey", "kept");
  write(root);
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);

  // macfolders is never written back, so this change stays in memory only.
  store.macFodler()->setAgentInstallPathAbs("/changed/in/memory");
  store.machineInfo()->setDcRegId(999);
  // The file holds the password in the same form encryptSettingsValue gives.
  store.proxySettings()->setProxyPassword("new password");
  ASSERT_TRUE(GlobalPreferences::saveGlobalPreferences(&store));

  PlistDictionary saved = onDisk();
  EXPECT_EQ(saved.at("unknownsection"), root.at("unknownsection"));
  EXPECT_EQ(saved.at("setupversionckeckurl"), root.at("setupversionckeckurl"));
  EXPECT_EQ(saved.at("toplevel"), root.at("toplevel"));
  // Unchanged despite the in-memory edit, because the record is kept.
  EXPECT_EQ(saved.at("macfolders"), root.at("macfolders"));
  EXPECT_EQ(saved.at("lmiinfo"), root.at("lmiinfo"));
  const PlistValue& machine = saved.at("machineinfo");
  EXPECT_EQ(platform::longValue(platform::valueForKey(&machine, "dcregid")), 999);
  // The section written by the record still has the foreign key.
  EXPECT_EQ(platform::textValue(platform::valueForKey(&machine, "otherprogramskey")), "kept");
  const PlistValue& proxy = saved.at("proxysettings");
  EXPECT_EQ(platform::textValue(platform::valueForKey(&proxy, "proxypassword")),
            testing::encryptSettingsValue("new password"));
  // After saving, the store's whole-root copy matches the written file.
  EXPECT_EQ(store.allSettingsDict(), saved);
}

// No file means nothing was loaded, so the save has no root to write.
TEST_F(GlobalPreferencesTest, SaveWithoutLoadedFileFailsAndCreatesNothing) {
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  EXPECT_FALSE(GlobalPreferences::saveGlobalPreferences(&store));
  // The failed save creates no file.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(GlobalPreferencesTest, FailedSaveLeavesTheFileAsItWas) {
  write(sampleSettingsRoot());
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  const std::string before = testing::readFile(path_);
  // The save now targets a folder that does not exist, so the write must fail.
  GlobalPreferences::useSettingsPlist(dir_.file("missing-folder/settings.plist"));
  EXPECT_FALSE(GlobalPreferences::saveGlobalPreferences(&store));
  // The loaded file stays byte for byte the same.
  EXPECT_EQ(testing::readFile(path_), before);
}

TEST_F(GlobalPreferencesTest, SavedFileReadsBackAsTheSameSettings) {
  write(sampleSettingsRoot(), PlistEncoding::kBinary);
  GlobalPreferences store;
  GlobalPreferences::setStaticInstance(&store);
  ASSERT_TRUE(GlobalPreferences::saveGlobalPreferences(&store));
  // Loaded as binary but saved as XML.
  EXPECT_EQ(testing::readFile(path_).substr(0, 5), "<?xml");
  // The sections the file had read back as they were; the records of the
  // other sections add what they write when they hold nothing.
  const auto saved = onDisk();
  for (const auto& [key, section] : sampleSettingsRoot()) {
    ASSERT_EQ(saved.count(key), 1u) << key;
    EXPECT_EQ(saved.at(key), section) << key;
  }
  // Absent from the file and not written: setupversionckeckurl is kept, and the other three
  // records are null because their sections were missing.
  for (const char* neverWritten :
       {"setupversionckeckurl", "keepalive", "datapostsettings", "cleanupsettings"}) {
    EXPECT_EQ(saved.count(neverWritten), 0u) << neverWritten;
  }
  // job is a fresh record, so it exists without a section and writes one.
  EXPECT_EQ(saved.count("job"), 1u);
}

// The shared store is once per process, so these run in a child process of
// their own.
TEST_F(GlobalPreferencesTest, SharedInstanceIsCreatedAndLoadedOnce) {
  // The threadsafe style runs the block in a fresh child, so the once-per-process instance starts
  // uncreated.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        write(sampleSettingsRoot());
        GlobalPreferences* first = GlobalPreferences::getSharedInstance();
        if (first == nullptr || first->machineInfo()->dcRegId() != 12345) {
          // A distinct exit code for each step shows which check failed.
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

// With no file the shared instance still exists and loads as empty; its nil-when-missing lmiInfo
// is null.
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
