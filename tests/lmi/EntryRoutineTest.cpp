/*
 * Drives runEntryRoutine from start to end with every outside edge injected through
 * EntryDependencies: the user name, factories for the communications and info objects, and the
 * install sequence, each recording into the fixture. SetUp writes a settings file whose agent
 * install path is the test's own folder, makes the shared preferences load it, and creates the bin
 * folder that holds the instance lock and the registration tool. The tests cover which command
 * lines lead to which action, how long an existing lock file is waited on in the FakeSleeper's
 * pauses, when the registration tool runs, and that only the exact user name "root" gets anything.
 * TearDown restores the default settings path and logger locations, so later tests see neither.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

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

// Each row pairs a folder with the path expected from it: trailing separators collapse to one, "/"
// keeps just the root, and an empty folder gives the bare file name with no separator.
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
  // The routine reads the host id from this object, so 77 is the value every expected post in the
  // tests compares against; the config path it is built with is never read.
  int64_t numHostID() override { return 77; }
};

// What the posts were asked; outlives the object the routine owns.
struct PostsMade {
  // One entry for each call to sendNumHostID, in call order; the dispatch table expects either
  // {77} or nothing.
  std::vector<int64_t> sent;
  std::vector<int64_t> uninstalled;
};

class RecordingCommunications : public LMICommunications {
 public:
  // Holds a reference to the fixture's record rather than its own, so the posts can be read after
  // the routine has destroyed the communications object it made.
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
    // With the agent install path set to the test folder, the lock resolves to bin/osmi_lmi.lock
    // and the registration tool to bin/osmi_register inside it.
    values.agentInstallPathAbs = dir.path().string();
    testing::writeSettingsFile(dir.file("settings.plist"), testing::sampleSettingsRoot(values));
    GlobalPreferences::useSettingsPlist(dir.file("settings.plist"));
    GlobalPreferences::setStaticInstance(GlobalPreferences::getSharedInstance());
    ::mkdir(dir.file("bin").c_str(), 0755);

    // The lambda reads the member on each call, so a test changes the user by assigning user
    // before run.
    dependencies.userName = [this] { return user; };
    dependencies.makeCommunications = [this] {
      // Set on every request for a communications object; NobodyButRootGetsAnything checks that it
      // stays false.
      made = true;
      return std::make_unique<RecordingCommunications>(posts);
    };
    dependencies.makeInfo = [] { return std::make_unique<FakeInfo>(); };
    dependencies.installSequence = [this](LMICommunications&, LMIInfo&, int64_t numHostID) {
      installedWith.push_back(numHostID);
      // The status 2 is what the dispatch table expects back from "-install", showing that the
      // routine returns the install sequence's result as its own.
      return 2;
    };
  }
  void TearDown() override {
    GlobalPreferences::useSettingsPlist(GlobalPreferences::kDefaultSettingsPath);
    CustomLogger::setLocations({});
  }

  int run(std::vector<const char*> argv) {
    // An empty vector gives an argc of 0, the case of a command line without even a program name.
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

// A bare program name sends the host id, "-install" runs the install sequence and returns its 2,
// "-uninstall" posts the uninstall; every other command line prints the usage text, returns 0 and
// does none of the three.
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
      // Only the whole word: no prefix, either way, and nothing around it.
      {{"osmi_lmi", "-installx"}, 0, false, false, false},
      {{"osmi_lmi", "-instal"}, 0, false, false, false},
      {{"osmi_lmi", " -install"}, 0, false, false, false},
      {{"osmi_lmi", "-uninstall2"}, 0, false, false, false},
      {{"osmi_lmi", "-uninstal"}, 0, false, false, false},
      {{"osmi_lmi", "-"}, 0, false, false, false},
      {{"osmi_lmi", ""}, 0, false, false, false},
      {{"osmi_lmi", "\xff-install"}, 0, false, false, false},  // not UTF-8: no text
      {{}, 0, false, false, false},                            // not even a name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.argv.begin(), c.argv.end())));
    // The fixture outlives the loop, so the records of the previous case are cleared before each
    // run.
    installedWith.clear();
    posts = {};
    EXPECT_EQ(run(c.argv), c.status);
    EXPECT_EQ(posts.sent, c.sent ? std::vector<int64_t>{77} : std::vector<int64_t>{});
    EXPECT_EQ(posts.uninstalled, c.uninstalled ? std::vector<int64_t>{77} : std::vector<int64_t>{});
    EXPECT_EQ(!installedWith.empty(), c.installed);
    // Checked after every row, whichever branch it took: the routine removes its lock file on each
    // way out.
    EXPECT_NE(::access(lockPath().c_str(), F_OK), 0) << "lock released";
  }
}

TEST_F(EntryRoutineTest, StaleLockCostsSixHundredChecksThenIsRemoved) {
  // An empty lock file left behind: the routine pauses 600 times at 100 ms, 60 s of sleeper time
  // in all, then removes the file and goes on to send the id.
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
  // The callback gets the running count of pauses; at the third the lock file is removed, so the
  // next check finds it missing and the wait ends after exactly 3 pauses.
  sleeper.onSleep([this](std::size_t count) {
    if (count == 3) {
      ::unlink(lockPath().c_str());
    }
  });
  EXPECT_EQ(run({"osmi_lmi"}), 0);
  EXPECT_EQ(sleeper.count(), 3u);
}

// Only a missing lock file ends the wait early, and a lock that cannot be
// made (its folder is gone) is not there to wait for.
TEST_F(EntryRoutineTest, LockThatCannotBeMadeCostsNoWait) {
  ::rmdir(dir.file("bin").c_str());
  // With bin gone the lock cannot be created, yet the run still reaches the post of id 77 without
  // a single pause.
  EXPECT_EQ(run({"osmi_lmi"}), 0);
  EXPECT_EQ(sleeper.count(), 0u);
  EXPECT_EQ(posts.sent, std::vector<int64_t>{77});
}

// Only the registration id 0 calls for the registration tool, and only an
// id that stays 0 ends the run there.
TEST_F(EntryRoutineTest, OnlyRegistrationIdZeroRunsTheRegistrationTool) {
  const std::string mark = dir.file("registered");
  // The tool script only touches a mark file, so whether the mark exists afterwards tells whether
  // the routine ran it; it leaves the registration id unchanged.
  testing::writeFile(dir.file("bin/osmi_register"), "#!/bin/sh\ntouch '" + mark + "'\n");
  ::chmod(dir.file("bin/osmi_register").c_str(), 0755);
  const std::pair<int64_t, bool> cases[] = {
      {0, false}, {-1, true}, {1, true}, {INT64_MIN, true}};  // id, whether the run goes on
  for (const auto& [regId, goesOn] : cases) {
    testing::SampleSettings values;
    values.agentInstallPathAbs = dir.path().string();
    values.dcRegId = regId;
    testing::writeSettingsFile(dir.file("settings.plist"), testing::sampleSettingsRoot(values));
    // Reloads the shared preferences so the routine sees the id just written for this row.
    GlobalPreferences::setStaticInstance(GlobalPreferences::getSharedInstance());
    ::unlink(mark.c_str());
    posts = {};
    EXPECT_EQ(run({"osmi_lmi"}), 0) << regId;
    EXPECT_EQ(::access(mark.c_str(), F_OK) == 0, !goesOn) << regId << ": registration tool run";
    EXPECT_EQ(posts.sent.size(), goesOn ? 1u : 0u) << regId;
  }
}

// Exactly "root": each row is a name that a looser comparison lets in (a
// prefix either way, a part, the letter case, a C string's end).
TEST_F(EntryRoutineTest, NobodyButRootGetsAnything) {
  const std::optional<std::string> others[] = {
      "nobody",
      "Root",
      "ROOT",
      "rootless",
      "root2",
      "root ",
      "roo",
      "",
      " root",
      "chroot",
      std::string("root\0x", 6),
      std::nullopt,
  };
  for (const auto& other : others) {
    const std::string label = other ? ::testing::PrintToString(*other) : "(no name)";
    user = other;
    made = false;
    ::unlink(dir.file("NOLOG.log").c_str());
    EXPECT_EQ(run({"osmi_lmi"}), 0) << label;
    EXPECT_FALSE(made) << label;
    EXPECT_NE(::access(dir.file("NOLOG.log").c_str(), F_OK), 0) << label << ": nothing logged";
  }
}

}  // namespace
}  // namespace osmi
