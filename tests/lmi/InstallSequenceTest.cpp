#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lmi/InstallLMI.h"
#include "lmi/InstallSequence.h"
#include "lmi/LMICommunications.h"
#include "lmi/LMIInfo.h"
#include "settings/GlobalPreferences.h"
#include "support/FakeSleeper.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using testing::linesStartingWith;
using testing::modeOf;
using testing::ScopedWorkingDirectory;
using testing::StandInBehaviour;
using testing::StandInTool;
using testing::TempDir;
using testing::writeFile;
using Strings = std::vector<std::string>;

// Prefix of the log lines kept by run(); every other line in the capture is dropped before
// comparing.
constexpr const char* kMain = "int main(int, const char **):";
// The ID handed to runInstallSequence; the expected calls show it goes into the permission and
// uninstall requests, while the status post carries the ID read from FakeInfo.
constexpr int64_t kStartID = 7;

// Records what the sequence asks of the server, in order.
class FakeCommunications : public LMICommunications {
 public:
  // reply is returned unchanged from every shouldInstallNumHostID call, so an absent reply and an
  // empty string can be tested apart.
  explicit FakeCommunications(std::optional<std::string> reply) : reply_(std::move(reply)) {}

  std::optional<std::string> shouldInstallNumHostID(int64_t numHostID) override {
    calls.push_back("shouldInstall " + std::to_string(numHostID));
    return reply_;
  }
  void unInstallLMI(int64_t numHostID) override {
    calls.push_back("unInstall " + std::to_string(numHostID));
    // Off by default; the path is relative, so it resolves inside the fixture's working directory.
    if (clearsInstallerFiles) {
      // As LogMeIn's uninstaller step does with the downloads folder.
      for (const auto& entry : fs::directory_iterator("agent/downloads")) {
        fs::remove_all(entry.path());
      }
    }
  }
  // Always reports the post as delivered, so the sequence's own result depends only on the
  // install.
  bool sendInstallaionStatus(bool status, int64_t withNumHostID) override {
    calls.push_back(std::string("status ") + (status ? "success " : "failure ") +
                    std::to_string(withNumHostID));
    return true;
  }

  Strings calls;
  bool clearsInstallerFiles = false;

 private:
  std::optional<std::string> reply_;
};

// Hands out NumHostIDs in turn, then 0.
class FakeInfo : public LMIInfo {
 public:
  // Each numHostID call consumes one value from the front; once the queue is empty every further
  // call returns 0.
  explicit FakeInfo(std::deque<int64_t> values) : values_(std::move(values)) {}
  int64_t numHostID() override {
    // Counted before the empty check, so reads that return 0 from an exhausted queue count too.
    ++reads;
    if (values_.empty()) {
      return 0;
    }
    const int64_t value = values_.front();
    values_.pop_front();
    return value;
  }
  int reads = 0;

 private:
  std::deque<int64_t> values_;
};

// A relative download folder inside the test's folder (setPermission walks
// up from it, and must not reach the real folders above), holding a
// package, with stand-in tools that accept it.
class InstallSequenceTest : public ::testing::Test {
 protected:
  // inside_ is built from root_, which works only because root_ is declared first and so
  // constructed first.
  InstallSequenceTest() : inside_(root_.path().string()) {
    // LMICommunications reads the shared store; it must not be the first to
    // load it from the machine's (missing) settings file, which would leave
    // "lmiinfo" empty for every later test in this process.
    testing::writeSettingsFile(root_.file("settings.plist"), testing::sampleSettingsRoot());
    GlobalPreferences::useSettingsPlist(root_.file("settings.plist"));
    GlobalPreferences::setStaticInstance(GlobalPreferences::getSharedInstance());
    // Created relative to the temporary working directory; both levels start at 0700 so the tests
    // can see which permission bits the sequence adds.
    fs::create_directories(kFolder);
    ::chmod("agent", 0700);
    ::chmod(kFolder, 0700);
  }

  // Restores the default settings path so later tests in the process do not read this test's file;
  // the members go after this body, the working directory before the temporary folder.
  ~InstallSequenceTest() override {
    GlobalPreferences::useSettingsPlist(GlobalPreferences::kDefaultSettingsPath);
  }

  static constexpr const char* kFolder = "agent/downloads";

  void withPackage(int installerExit) {
    writeFile(std::string(kFolder) + "/LogMeIn.pkg", "package");
    installer_.emplace(root_.file("tools/installer"),
                       StandInBehaviour().exitingWith(installerExit));
  }

  int run(FakeCommunications& communications, FakeInfo& info) {
    if (!installer_) {
      installer_.emplace(root_.file("tools/installer"));
    }
    InstallLMI::Tools tools;
    tools.installer = installer_->path();
    tools.assessment = spctl_.path();
    tools.pkgutil = pkgutil_.path();
    tools.installerTeam = testing::kTestInstallerTeam;
    tools.stagingParent = root_.file("staging");
    InstallLMI installer(kFolder, tools);
    testing::LogCapture logs;
    const int status = runInstallSequence(communications, info, kStartID, installer);
    // Only this run's log is kept, filtered to main's lines, for comparison with logged().
    log_ = linesStartingWith(logs.take(), kMain);
    return status;
  }

  Strings logged(const Strings& texts) const { return testing::withPrefix(kMain, texts); }

  TempDir root_;
  testing::ScopedSettingsPassword password_;
  ScopedWorkingDirectory inside_;
  testing::FakeSleeper sleeper_;
  StandInTool spctl_{root_.file("tools/spctl")};
  StandInTool pkgutil_{root_.file("tools/pkgutil"),
                       testing::packageSignedBy(testing::kTestInstallerTeam)};
  std::optional<StandInTool> installer_;
  Strings log_;
};

TEST_F(InstallSequenceTest, OnlyAReplyEndingInInstallOrOverwriteAllows) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    bool allowed;
  };
  // Rule read from the table: a reply is allowed only if it ends in "install" or "overwrite", in
  // any letter case; any trailing character, even a line feed or blank, refuses it, as do an empty
  // or absent reply.
  const Case cases[] = {
      {"install", "install", true},
      {"letter case does not matter", "OVERWRITE", true},
      {"mixed case", "InStAlL", true},
      {"merely ends in install", "uninstall", true},
      {"ends in overwrite", "please overwrite", true},
      {"line feed after install", "install\n", false},
      {"blank after overwrite", "overwrite ", false},
      {"empty reply", "", false},
      {"no reply", std::nullopt, false},
      {"something else", "installed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod("agent", 0700);
    ::chmod(kFolder, 0700);
    withPackage(0);
    fs::remove_all(installer_->records());
    FakeCommunications communications(c.reply);
    // The first value is read before the wait, the second ends the wait at once, and the third
    // goes into the status post: 42.
    FakeInfo info({0, 42, 42});
    const auto sleepsBefore = sleeper_.count();

    const int status = run(communications, info);

    if (c.allowed) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(communications.calls,
                (Strings{"shouldInstall 7", "unInstall 7", "status success 42"}));
      // Group write plus group and other read and execute turn 0700 into 0775; the parent gets
      // execute for group and others only: 0700 | 0011 = 0711.
      EXPECT_EQ(modeOf(kFolder), 0775u);
      EXPECT_EQ(modeOf("agent"), 0711u);  // only search permission added
      EXPECT_EQ(installer_->runs().size(), 1u);
    } else {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(communications.calls, Strings{"shouldInstall 7"});
      EXPECT_EQ(log_, logged({"Installing LogMeIn", "Skipping installation"}));
      EXPECT_EQ(modeOf(kFolder), 0700u) << "permissions untouched";
      EXPECT_TRUE(installer_->runs().empty());
      // Zero reads and no new sleeps show the permission check comes before any NumHostID read or
      // wait.
      EXPECT_EQ(info.reads, 0);
      EXPECT_EQ(sleeper_.count(), sleepsBefore);
    }
  }
}

TEST_F(InstallSequenceTest, WaitsForTheNumHostIDBeforePosting) {
  struct Case {
    const char* name;
    std::optional<int> installerExit;  // absent: no installer file at all
    std::deque<int64_t> values;        // the first is read before the wait
    int status;
    std::size_t waitingLines;
    std::optional<std::string> post;
  };
  // Tracing the first row: read one gives 0 for the "Num host Id 0" line; the wait reads 0, 0 and
  // then 99; the post reads 100, so 1 + 3 + 1 = 5 reads and 3 sleeps. When nothing is ever found,
  // the wait stops after 121 reads and 121 lines, and no status post is made.
  const Case cases[] = {
      // Two empty reads, a third that finds it, then one more read for the post.
      {"found on the third read", 0, {0, 0, 0, 99, 100}, 0, 2, "status success 100"},
      {"installer failed, found at once", 1, {5, 6, 7}, 1, 0, "status failure 7"},
      {"installer failed, never found", 1, {}, 1, 121, std::nullopt},
      {"nothing to install is a failure", std::nullopt, {0, 3, 4}, 1, 0, "status failure 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(std::string(kFolder) + "/LogMeIn.pkg");
    installer_.reset();
    if (c.installerExit) {
      withPackage(*c.installerExit);
    }
    FakeCommunications communications("install");
    FakeInfo info(c.values);
    const auto sleepsBefore = sleeper_.count();

    EXPECT_EQ(run(communications, info), c.status);

    Strings expected = {"Installing LogMeIn",
                        "Num host Id " + std::to_string(c.values.empty() ? 0 : c.values.front())};
    expected.insert(expected.end(), c.waitingLines, "Waiting for LMI to populate NumHostID");
    Strings calls = {"shouldInstall 7", "unInstall 7"};
    if (c.post) {
      calls.push_back(*c.post);
    } else {
      expected.push_back("NumHostID is still 0. Webpost not sent");
    }
    EXPECT_EQ(log_, logged(expected));
    EXPECT_EQ(communications.calls, calls);
    // Each wait read is paired with one sleep; a found ID costs waitingLines empty reads plus the
    // read that found it, and the post adds one more read afterwards.
    const std::size_t waitReads = c.post ? c.waitingLines + 1 : 121;
    EXPECT_EQ(info.reads, static_cast<int>(1 + waitReads + (c.post ? 1 : 0)));
    const auto sleeps = sleeper_.sleeps();
    ASSERT_EQ(sleeps.size() - sleepsBefore, waitReads);
    // Only this case's sleeps are checked, and each must be exactly one second.
    for (std::size_t i = sleepsBefore; i < sleeps.size(); ++i) {
      EXPECT_EQ(sleeps[i], std::chrono::seconds(1));
    }
  }
}

// The uninstall step clears the downloads folder; the installer that was
// downloaded as it is (no archive) must survive it and still run.
TEST_F(InstallSequenceTest, UninstallStepCannotLoseTheInstaller) {
  withPackage(0);
  FakeCommunications communications("install");
  communications.clearsInstallerFiles = true;
  FakeInfo info({0, 42, 42});
  EXPECT_EQ(run(communications, info), 0);
  EXPECT_EQ(communications.calls, (Strings{"shouldInstall 7", "unInstall 7", "status success 42"}));
  ASSERT_EQ(installer_->runs().size(), 1u);
  // The package is passed by its bare name, not its downloads path, and still installs even though
  // downloads was emptied before the installer ran.
  EXPECT_EQ(installer_->runs()[0].arguments, (Strings{"-pkg", "LogMeIn.pkg", "-target", "/"}));
  EXPECT_TRUE(fs::is_empty(root_.file("staging"))) << "the copy goes afterwards";
}

}  // namespace
}  // namespace osmi
