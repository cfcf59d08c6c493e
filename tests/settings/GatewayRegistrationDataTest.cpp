// The gateway record and its daily refresh through the registration tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistReader.h"
#include "platform/plist/PropertyList.h"
#include "settings/GatewayRegistrationData.h"
#include "settings/GlobalPreferences.h"
#include "settings/MacFolderSettings.h"
#include "support/LogCapture.h"
#include "support/ScopedTimeZone.h"
#include "support/SettingsFixture.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::PlistDictionary;
using platform::PlistValue;
using testing::linesStartingWith;
using testing::shellQuote;
using testing::StandInBehaviour;
using testing::StandInTool;
using testing::TempDir;
using testing::writeSettingsFile;
using Strings = std::vector<std::string>;

const std::string kCheck = "-[GatewayRegistrationData checkGatewayIP]:";
const std::string kFetch = "-[GatewayRegistrationData fetchGatewayIP]:";

std::chrono::system_clock::time_point utc(int year, unsigned month, unsigned day,
                                          std::chrono::minutes timeOfDay) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / month / day} + timeOfDay;
}

// 23:30 UTC: east of UTC it is already 01/06/2026.
const auto kNow = utc(2026, 1, 5, 23h + 30min);
const char* const kToday = "01/05/2026";

TEST(GatewayRegistrationDataRecord, SectionAndKeyNames) {
  GatewayRegistrationData record;
  EXPECT_EQ(record.dictKey(), "gatewaysettings");
  EXPECT_EQ(record.ipAddressKey(), "ipaddress");
  EXPECT_EQ(record.portNumberKey(), "portnumber");
  EXPECT_EQ(record.tpFolderNameKey(), "tpfoldername");
  EXPECT_EQ(record.agentFolderNameKey(), "agentfoldername");
  EXPECT_EQ(record.avFolderNameKey(), "avfoldername");
  EXPECT_EQ(record.updatedOnKey(), "updatedon");
}

TEST(GatewayRegistrationDataRecord, ReadsAndWritesTheSection) {
  const PlistDictionary full{
      {"ipaddress", "10.0.0.1"}, {"portnumber", PlistValue::fromInteger(8443)},
      {"tpfoldername", "tp"},    {"agentfoldername", "agent"},
      {"avfoldername", "av"},    {"updatedon", kToday},
  };
  const PlistDictionary noPort{{"ipaddress", "10.0.0.1"}, {"updatedon", kToday}};
  const PlistDictionary zeroPort{{"portnumber", PlistValue::fromInteger(0)}};
  PlistDictionary noPortWritten = noPort;
  noPortWritten.emplace("portnumber", PlistValue::fromInteger(0));
  const struct {
    const char* what;
    std::optional<PlistDictionary> section;  // absent: no section
    PlistDictionary written;
  } cases[] = {
      {"every key", full, full},
      {"no port: written as 0", noPort, noPortWritten},
      {"no section: only the port", std::nullopt, zeroPort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GatewayRegistrationData record;
    // A load replaces what an earlier one left.
    const PlistValue earlier(full);
    record.initWithDictionary(&earlier);
    const std::optional<PlistValue> section =
        c.section ? std::optional<PlistValue>(*c.section) : std::nullopt;
    ASSERT_TRUE(record.initWithDictionary(section ? &*section : nullptr));
    EXPECT_EQ(record.dictionary(), c.written);
  }

  GatewayRegistrationData record;
  const PlistValue section(full);
  record.initWithDictionary(&section);
  EXPECT_EQ(record.ipAddress(), "10.0.0.1");
  EXPECT_EQ(record.portNumber(), 8443);
  EXPECT_EQ(record.tpFolderName(), "tp");
  EXPECT_EQ(record.agentFolderName(), "agent");
  EXPECT_EQ(record.avFolderName(), "av");
  EXPECT_EQ(record.updatedOn(), kToday);
}

// The day is UTC's, whatever the system time zone: each case is a moment at
// which the local date east or west of UTC is another day.
TEST(GatewayRegistrationDataRecord, CurrentDateIsTheUtcDay) {
  const struct {
    const char* zone;
    std::chrono::system_clock::time_point when;
    const char* expected;
  } cases[] = {
      {testing::kZoneEastOfUtc, kNow, kToday},                          // Tokyo: 01/06/2026
      {testing::kZoneEastOfUtc, utc(2026, 12, 31, 20h), "12/31/2026"},  // Tokyo: the next year
      {testing::kZoneWestOfUtc, utc(2026, 1, 6, 2h), "01/06/2026"},     // Los Angeles: 01/05
      {testing::kZoneWestOfUtc, utc(2027, 1, 1, 0min), "01/01/2027"},   // Los Angeles: 12/31/2026
      {testing::kZoneWestOfUtc, utc(1999, 7, 4, 12h), "07/04/1999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    testing::ScopedTimeZone zone(c.zone);
    GatewayRegistrationData record(nullptr, [&] { return c.when; });
    EXPECT_EQ(record.currentDate(), c.expected);
  }
}

// A store over a settings file in a temporary folder, reloaded from it as
// the real store is; its gateway record refreshes on this store at kNow.
class FileStore : public GatewaySettingsStore {
 public:
  explicit FileStore(std::string path)
      : path_(std::move(path)),
        gateway_(std::make_shared<GatewayRegistrationData>([this] { return this; },
                                                           [] { return kNow; })) {
    reload();
    reloads = 0;
  }
  std::shared_ptr<GatewayRegistrationData> gatewaySettings() const override { return gateway_; }
  std::shared_ptr<MacFolderSettings> macFodler() const override { return folders_; }
  void reload() override {
    ++reloads;
    const std::optional<PlistValue> root = platform::readPlistFile(path_);
    const PlistValue* file = root ? &*root : nullptr;
    gateway_->initWithDictionary(platform::valueForKey(file, gateway_->dictKey()));
    folders_->initWithDictionary(platform::valueForKey(file, folders_->dictKey()));
  }
  int reloads = 0;

 private:
  std::string path_;
  std::shared_ptr<GatewayRegistrationData> gateway_;
  std::shared_ptr<MacFolderSettings> folders_ = std::make_shared<MacFolderSettings>();
};

// An agent in a temporary folder whose install path holds a blank, with a
// settings file and a stand-in registration tool that replaces the file
// with what the test prepared as "rewritten.plist".
class GatewayRefreshTest : public ::testing::Test {
 protected:
  std::string installPath() const { return root_.file("agent root"); }
  std::string settingsPath() const { return root_.file("settings.plist"); }
  std::string rewrittenPath() const { return root_.file("rewritten.plist"); }
  std::string toolPath() const { return installPath() + "/bin/osmi_register"; }

  // A settings root with the folders and, unless absent, this gateway section.
  PlistDictionary settingsWith(const std::optional<PlistDictionary>& gateway,
                               bool withFolders = true) const {
    PlistDictionary root;
    if (withFolders) {
      root["macfolders"] = PlistDictionary{{"agentinstallpathabsolute", installPath()},
                                           {"executabledirrelative", "bin"}};
    }
    if (gateway) {
      root["gatewaysettings"] = *gateway;
    }
    return root;
  }

  // The tool that rewrites the settings file into `rewritten`.
  void installTool(const PlistDictionary& rewritten, int exitStatus = 0) {
    writeSettingsFile(rewrittenPath(), rewritten);
    tool_.emplace(
        toolPath(),
        StandInBehaviour()
            .running("cp " + shellQuote(rewrittenPath()) + " " + shellQuote(settingsPath()))
            .exitingWith(exitStatus),
        root_.file("tool.runs"));
  }

  FileStore& storeWith(const PlistDictionary& settings) {
    writeSettingsFile(settingsPath(), settings);
    store_ = std::make_unique<FileStore>(settingsPath());
    return *store_;
  }

  // Runs the step and keeps the refresh's log lines.
  template <class Step>
  auto logging(Step step) {
    logs_.take();
    auto result = step();
    log_ = linesStartingWith(logs_.take(), "-[GatewayRegistrationData");
    return result;
  }

  size_t toolRuns() const { return testing::readStandInRuns(root_.file("tool.runs")).size(); }

  // East of UTC, kNow is already the next day.
  testing::ScopedTimeZone zone_{testing::kZoneEastOfUtc};
  TempDir root_;
  std::optional<StandInTool> tool_;
  std::unique_ptr<FileStore> store_;
  testing::LogCapture logs_;
  Strings log_;
};

const Strings kRefreshedTo10007 = {kCheck + "Gateway IP Check", kCheck + "Gateway ip not updated..",
                                   kFetch + "Fetching gateway ip",
                                   kFetch + "Updated Gateway IpAdress is 10.0.0.7"};

TEST_F(GatewayRefreshTest, RunsTheToolUnlessTheFileHoldsTodayInUtc) {
  const struct {
    const char* what;
    std::optional<PlistDictionary> gateway;
    bool runs;
  } cases[] = {
      {"today", PlistDictionary{{"ipaddress", "10.0.0.1"}, {"updatedon", kToday}}, false},
      {"one-digit month and day", PlistDictionary{{"updatedon", "1/5/2026"}}, true},
      {"other separator", PlistDictionary{{"updatedon", "01-05-2026"}}, true},
      {"the local date east of UTC", PlistDictionary{{"updatedon", "01/06/2026"}}, true},
      {"today with a trailing blank", PlistDictionary{{"updatedon", "01/05/2026 "}}, true},
      {"no updatedon", PlistDictionary{{"ipaddress", "10.0.0.1"}}, true},
      {"no gatewaysettings", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_.file("tool.runs"));
    installTool(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.7"}}));
    FileStore& store = storeWith(settingsWith(c.gateway));

    EXPECT_EQ(logging([&] { return store.gatewaySettings()->checkGatewayIP(); }), c.runs);
    if (!c.runs) {
      EXPECT_EQ(log_, Strings{kCheck + "Gateway IP Check"});
      EXPECT_EQ(toolRuns(), 0u);
      EXPECT_EQ(store.reloads, 0);
      continue;
    }
    EXPECT_EQ(log_, kRefreshedTo10007);
    const auto runs = tool_->runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, Strings{"-gateway"});
    EXPECT_EQ(store.reloads, 1);
    EXPECT_EQ(store.gatewaySettings()->ipAddress(), "10.0.0.7");
  }
}

TEST_F(GatewayRefreshTest, RunsAgainUntilTheToolStoresToday) {
  installTool(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.7"}, {"updatedon", "1/5/2026"}}));
  FileStore& store = storeWith(settingsWith(std::nullopt));
  GatewayRegistrationData& record = *store.gatewaySettings();
  EXPECT_TRUE(logging([&] { return record.checkGatewayIP(); }));
  EXPECT_TRUE(logging([&] { return record.checkGatewayIP(); }));
  EXPECT_EQ(toolRuns(), 2u);

  installTool(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.7"}, {"updatedon", kToday}}));
  EXPECT_TRUE(logging([&] { return record.checkGatewayIP(); }));
  EXPECT_FALSE(logging([&] { return record.checkGatewayIP(); }));
  EXPECT_EQ(toolRuns(), 3u);
}

// Only the reloaded address tells the outcome; the check still says it ran.
TEST_F(GatewayRefreshTest, OutcomeIsJudgedByTheReloadedAddress) {
  const std::string updated = kFetch + "Updated Gateway IpAdress is ";
  const std::string failed = kFetch + "Gateway ip update failed..!!";
  const struct {
    const char* what;
    std::optional<PlistDictionary> rewritten;  // absent: the tool is missing
    int exitStatus;
    std::string lastLine;
  } cases[] = {
      {"new address", settingsWith(PlistDictionary{{"ipaddress", "10.0.0.7"}}), 0,
       updated + "10.0.0.7"},
      {"empty address", settingsWith(PlistDictionary{{"ipaddress", ""}}), 0, failed},
      {"no address", settingsWith(PlistDictionary{{"portnumber", PlistValue::fromInteger(1)}}), 0,
       failed},
      {"no section", settingsWith(std::nullopt), 0, failed},
      {"failing tool that changed nothing: the earlier address",
       settingsWith(PlistDictionary{{"ipaddress", "10.0.0.1"}}), 1, updated + "10.0.0.1"},
      {"missing tool: the earlier address", std::nullopt, 0, updated + "10.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(installPath());
    if (c.rewritten) {
      installTool(*c.rewritten, c.exitStatus);
    }
    FileStore& store = storeWith(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.1"}}));
    EXPECT_TRUE(logging([&] { return store.gatewaySettings()->checkGatewayIP(); }));
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), c.lastLine);
  }
}

TEST_F(GatewayRefreshTest, SettingsFileGoneAtTheReload) {
  FileStore& store = storeWith(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.1"}}));
  tool_.emplace(toolPath(), StandInBehaviour().running("rm " + shellQuote(settingsPath())),
                root_.file("tool.runs"));
  EXPECT_TRUE(logging([&] { return store.gatewaySettings()->checkGatewayIP(); }));
  EXPECT_EQ(log_.back(), kFetch + "Gateway ip update failed..!!");
  EXPECT_EQ(store.gatewaySettings()->ipAddress(), std::nullopt);
}

// The day is read from the store's gateway record, not from the receiver.
TEST_F(GatewayRefreshTest, AsksTheStoresRecordNotItsOwn) {
  installTool(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.7"}}));
  FileStore& store = storeWith(settingsWith(PlistDictionary{{"updatedon", "01/04/2026"}}));
  GatewayRegistrationData other([&] { return &store; }, [] { return kNow; });
  other.setUpdatedOn(kToday);
  EXPECT_TRUE(logging([&] { return other.checkGatewayIP(); }));
  EXPECT_EQ(toolRuns(), 1u);

  store.gatewaySettings()->setUpdatedOn(kToday);
  other.setUpdatedOn(std::nullopt);
  EXPECT_FALSE(logging([&] { return other.checkGatewayIP(); }));
  EXPECT_EQ(toolRuns(), 1u);
}

TEST_F(GatewayRefreshTest, NoStoreYetUntilTheFirstCheck) {
  installTool(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.7"}}));
  FileStore& store = storeWith(settingsWith(PlistDictionary{{"updatedon", kToday}}));
  EXPECT_FALSE(store.gatewaySettings()->checkForGatewayIPFetchToday());

  // A fetch before any check works on the shared store all the same.
  logging([&] {
    store.gatewaySettings()->fetchGatewayIP();
    return 0;
  });
  EXPECT_EQ(toolRuns(), 1u);
  EXPECT_EQ(log_.back(), kFetch + "Updated Gateway IpAdress is 10.0.0.7");
  EXPECT_FALSE(store.gatewaySettings()->checkForGatewayIPFetchToday());  // the tool wrote no day
}

// Without the folders the tool's path would be relative to the working
// folder; nothing is run then, and the reload still decides the outcome.
TEST_F(GatewayRefreshTest, NoFoldersNoRun) {
  testing::ScopedWorkingDirectory inside(root_.path().string());
  StandInTool relative(root_.file("(null)/(null)/osmi_register"), StandInBehaviour(),
                       root_.file("relative.runs"));
  FileStore& store =
      storeWith(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.1"}}, /*withFolders=*/false));
  EXPECT_TRUE(logging([&] { return store.gatewaySettings()->checkGatewayIP(); }));
  EXPECT_TRUE(relative.runs().empty());
  EXPECT_EQ(store.reloads, 1);
  EXPECT_EQ(log_.back(), kFetch + "Updated Gateway IpAdress is 10.0.0.1");
}

// The tool's path comes from the settings: where another user could have
// put or changed it (its folder open to others, the file not root's) it is
// not run, and the line names it.
TEST_F(GatewayRefreshTest, ToolOthersCouldChangeIsNotRun) {
  struct Case {
    const char* what;
    std::function<void()> open;
    std::string why;
  };
  const Case cases[] = {
      {"folder open to others", [&] { ::chmod((installPath() + "/bin").c_str(), 0777); },
       installPath() + "/bin is a folder that others can change"},
      {"file of another user", [&] { ::chown(toolPath().c_str(), 65534, 65534); },
       toolPath() + " is a file that is not root's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    installTool(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.7"}}));
    c.open();
    FileStore& store = storeWith(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.1"}}));
    EXPECT_TRUE(logging([&] { return store.gatewaySettings()->checkGatewayIP(); }));
    EXPECT_EQ(toolRuns(), 0u);
    ASSERT_GE(log_.size(), 2u);
    EXPECT_EQ(log_[log_.size() - 2], kFetch + "not running " + toolPath() + ": " + c.why);
    EXPECT_EQ(log_.back(), kFetch + "Updated Gateway IpAdress is 10.0.0.1");
    tool_.reset();
    std::filesystem::remove_all(installPath());
  }
}

// The record that the shared store holds refreshes through the store itself:
// the reload after the tool is the store's own, so the record shows the
// address the tool wrote.
TEST_F(GatewayRefreshTest, SharedStoreReloadsAfterTheTool) {
  installTool(settingsWith(PlistDictionary{{"ipaddress", "10.0.0.7"}}));
  writeSettingsFile(settingsPath(), settingsWith(PlistDictionary{{"ipaddress", "10.0.0.1"}}));
  GlobalPreferences* store = GlobalPreferences::getSharedInstance();
  GlobalPreferences::useSettingsPlist(settingsPath());
  GlobalPreferences::setStaticInstance(store);
  const std::shared_ptr<GatewayRegistrationData> gateway = store->gatewaySettings();
  ASSERT_EQ(gateway->ipAddress(), "10.0.0.1");

  EXPECT_TRUE(logging([&] { return gateway->checkGatewayIP(); }));
  GlobalPreferences::useSettingsPlist(GlobalPreferences::kDefaultSettingsPath);
  EXPECT_EQ(toolRuns(), 1u);
  EXPECT_EQ(log_, kRefreshedTo10007);
  EXPECT_EQ(store->gatewaySettings(), gateway);
  EXPECT_EQ(gateway->ipAddress(), "10.0.0.7");
}

}  // namespace
}  // namespace osmi
