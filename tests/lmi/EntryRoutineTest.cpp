#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/CustomLogger.h"
#include "lmi/EntryRoutine.h"
#include "lmi/LMICommunications.h"
#include "lmi/LMIInfo.h"
#include "settings/GlobalPreferences.h"
#include "support/FakeSleeper.h"
#include "support/SettingsFixture.h"
#include "support/TempDir.h"
#include "support/TestLogging.h"

namespace osmi {
namespace {

using testing::TempDir;

TEST(InstanceLockPath, JoinsWithExactlyOneSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/agent/bin", "/opt/agent/bin/osmi_lmi.lock"},
      {"/opt/agent/bin/", "/opt/agent/bin/osmi_lmi.lock"},
      {"/opt/agent/bin//", "/opt/agent/bin/osmi_lmi.lock"},
      {"/", "/osmi_lmi.lock"},
      {"", "osmi_lmi.lock"},
  };
  for (const auto& [folder, expected] : cases) {
    EXPECT_EQ(instanceLockPath(folder), expected) << folder;
  }
}

class FakeInfo : public LMIInfo {
 public:
  FakeInfo() : LMIInfo("/nonexistent/config.xml") {}
  int64_t numHostID() override { return 77; }
};

// What the posts were asked; outlives the object the routine owns.
struct PostsMade {
  std::vector<int64_t> sent;
  std::vector<int64_t> uninstalled;
};

class RecordingCommunications : public LMICommunications {
 public:
  explicit RecordingCommunications(PostsMade& posts) : posts_(posts) {}
  bool sendNumHostID(int64_t numHostID) override {
    posts_.sent.push_back(numHostID);
    return true;
  }
  void unInstallLMI(int64_t numHostID) override { posts_.uninstalled.push_back(numHostID); }

 private:
  PostsMade& posts_;
};

// The whole routine with fakes at its edges and settings from a file of
// the test's own.
class EntryRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::logInto(dir, "NOLOG.log");
    testing::SampleSettings values;
    values.agentInstallPathAbs = dir.path().string();
    testing::writeSettingsFile(dir.file("settings.plist"), testing::sampleSettingsRoot(values));
    GlobalPreferences::useSettingsPlist(dir.file("settings.plist"));
    GlobalPreferences::setStaticInstance(GlobalPreferences::getSharedInstance());
    ::mkdir(dir.file("bin").c_str(), 0755);

    dependencies.userName = [this] { return user; };
    dependencies.makeCommunications = [this] {
      made = true;
      return std::make_unique<RecordingCommunications>(posts);
    };
    dependencies.makeInfo = [] { return std::make_unique<FakeInfo>(); };
    dependencies.installSequence = [this](LMICommunications&, LMIInfo&, int64_t numHostID) {
      installedWith.push_back(numHostID);
      return 2;
    };
  }
  void TearDown() override {
    GlobalPreferences::useSettingsPlist(GlobalPreferences::kDefaultSettingsPath);
    CustomLogger::setLocations({});
  }

  int run(std::vector<const char*> argv) {
    return runEntryRoutine(static_cast<int>(argv.size()), argv.data(), dependencies);
  }
  std::string lockPath() const { return dir.file("bin/osmi_lmi.lock"); }

  TempDir dir;
  testing::ScopedSettingsPassword password;
  testing::FakeSleeper sleeper;
  EntryDependencies dependencies;
  std::optional<std::string> user = "root";
  PostsMade posts;
  bool made = false;
  std::vector<int64_t> installedWith;
};

TEST_F(EntryRoutineTest, DispatchesExactlyAsTheCommandLineSays) {
  struct Case {
    std::vector<const char*> argv;
    int status;
    bool sent, uninstalled, installed;
  } const cases[] = {
      {{"osmi_lmi"}, 0, true, false, false},
      {{"osmi_lmi", "-install"}, 2, false, false, true},
      {{"osmi_lmi", "-uninstall"}, 0, false, true, false},
      // Anything else is the usage text: other letter case, or more than
      // the one argument.
      {{"osmi_lmi", "-Install"}, 0, false, false, false},
      {{"osmi_lmi", "-UNINSTALL"}, 0, false, false, false},
      {{"osmi_lmi", "-install", "x"}, 0, false, false, false},
      {{"osmi_lmi", "-install", "-install"}, 0, false, false, false},
      {{"osmi_lmi", "-uninstall", "x"}, 0, false, false, false},
      {{"osmi_lmi", "-uninstall", "-uninstall"}, 0, false, false, false},
      {{"osmi_lmi", "x", "-uninstall"}, 0, false, false, false},
      {{"osmi_lmi", ""}, 0, false, false, false},
      {{"osmi_lmi", "\xff-install"}, 0, false, false, false},  // not UTF-8: no text
      {{}, 0, false, false, false},                            // not even a name
  };
  for (const auto& c : cases) {
    installedWith.clear();
    posts = {};
    EXPECT_EQ(run(c.argv), c.status);
    EXPECT_EQ(posts.sent, c.sent ? std::vector<int64_t>{77} : std::vector<int64_t>{});
    EXPECT_EQ(posts.uninstalled, c.uninstalled ? std::vector<int64_t>{77} : std::vector<int64_t>{});
    EXPECT_EQ(!installedWith.empty(), c.installed);
    EXPECT_NE(::access(lockPath().c_str(), F_OK), 0) << "lock released";
  }
}

TEST_F(EntryRoutineTest, StaleLockCostsSixHundredChecksThenIsRemoved) {
  testing::writeFile(lockPath(), "");
  EXPECT_EQ(run({"osmi_lmi"}), 0);
  EXPECT_EQ(sleeper.count(), 600u);
  for (const auto& pause : sleeper.sleeps()) {
    ASSERT_EQ(pause, std::chrono::milliseconds(100));
  }
  EXPECT_NE(::access(lockPath().c_str(), F_OK), 0);
}

TEST_F(EntryRoutineTest, LockThatGoesAwayEndsTheWait) {
  testing::writeFile(lockPath(), "");
  sleeper.onSleep([this](std::size_t count) {
    if (count == 3) {
      ::unlink(lockPath().c_str());
    }
  });
  EXPECT_EQ(run({"osmi_lmi"}), 0);
  EXPECT_EQ(sleeper.count(), 3u);
}

TEST_F(EntryRoutineTest, NobodyButRootGetsAnything) {
  for (const std::optional<std::string>& other :
       {std::optional<std::string>("nobody"), std::optional<std::string>("Root"),
        std::optional<std::string>()}) {
    user = other;
    EXPECT_EQ(run({"osmi_lmi"}), 0);
    EXPECT_FALSE(made);
  }
  EXPECT_NE(::access(dir.file("NOLOG.log").c_str(), F_OK), 0) << "nothing logged";
}

}  // namespace
}  // namespace osmi
