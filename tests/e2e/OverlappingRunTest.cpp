#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "e2e/InstallSandbox.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr const char* kHeld = "/tmp/held";
constexpr const char* kGo = "/tmp/go";
constexpr const char* kFirstOutput = "/tmp/first.out";
constexpr const char* kFirstStatus = "/tmp/first.status";
constexpr const char* kRunPid = "/tmp/run.pid";
constexpr const char* kLogLock = "/opt/local/share/osmira_mac/log/osmi_lmi.log.lock";

class OverlappingRuns : public InstallSandbox {
 protected:
  // Polls for a file in the sandbox, for at most `bound` of real time.
  bool waitFor(const std::string& path, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!box().exists(path) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    return box().exists(path);
  }
  // Polls until the first run's output holds the text, as above.
  bool waitForOutput(const std::string& text, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    auto found = [&] {
      return box().readFile(kFirstOutput).value_or("").find(text) != std::string::npos;
    };
    while (!found() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    return found();
  }

  // Starts `osmi_lmi -install` in the background; its output and exit
  // status land in kFirstOutput and kFirstStatus. The status is renamed
  // into place, so that whoever sees the file sees it whole.
  void startInBackground(const std::vector<std::string>& wrapper) {
    std::string command;
    for (const auto& word : wrapper) {
      command += shellQuote(word) + " ";
    }
    command += shellQuote(Sandbox::kBinaryPath) + " -install > " + kFirstOutput +
               " 2>&1; echo $? > " + kFirstStatus + ".part; mv " + kFirstStatus + ".part " +
               kFirstStatus;
    const auto started =
        box().runCommand({"/bin/sh", "-c", "(" + command + ") >/dev/null 2>&1 &"}, rootOptions());
    ASSERT_EQ(started.exitStatus, 0) << started.standardError;
  }
};

// The first run is held inside its signature check, on the copy it
// staged, far past the 60 s that a second run waits for the instance lock.
// The second goes on, clears leftovers and installs; the first run's
// staging, still in use, is left alone, so the first verifies its copy
// and installs as well.
TEST_F(OverlappingRuns, ASecondRunKeepsTheFirstRunsStaging) {
  if (Sandbox::fasterClock(10).empty()) {
    GTEST_SKIP() << "the second run's 60 s wait for the lock takes a minute on a real clock";
  }
  server.enqueue(Reply::text("install"));
  server.enqueue(Reply::text("install"));
  server.setDefaultReply(Reply::text("OK"));
  box().writeFile(download("LogMeIn.pkg"), "package");
  // The first assessment waits until it is let go; every one refuses a
  // path that is gone, as Gatekeeper does.
  tool("/usr/sbin/spctl",
       StandInBehaviour().running(std::string("if mkdir ") + kHeld + " 2>/dev/null; then\n" +
                                  "  while [ ! -e " + kGo + " ]; do sleep 0.05; done\n" +
                                  "fi\n"
                                  "[ -f \"$4\" ] || exit 3\n"));

  // The first run keeps the real clock: its assessment's 300 s outlast
  // the whole second run on any machine.
  startInBackground({});
  ASSERT_TRUE(waitFor(kHeld, 60s)) << box().readFile(kFirstOutput).value_or("");
  ASSERT_TRUE(box().exists(kLockFile));
  const auto second = install();
  EXPECT_EQ(second.exitStatus, 0) << second.standardOutput;
  EXPECT_THAT(second.standardOutput, HasSubstr("-[InstallLMI install]:installStatus=0\n"));

  box().writeFile(kGo, "");
  ASSERT_TRUE(waitFor(kFirstStatus, 60s));
  const std::string first = box().readFile(kFirstOutput).value_or("");
  EXPECT_EQ(box().readFile(kFirstStatus).value_or(""), "0\n") << first;
  EXPECT_THAT(first, Not(HasSubstr("error verifying installer signature")));
  EXPECT_THAT(first, HasSubstr("-[InstallLMI install]:installStatus=0\n"));

  // Each run installed from a staging folder of its own, all gone now.
  const auto installs = runsOf("/usr/sbin/installer");
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_TRUE(staged(installs[0].workingDirectory)) << installs[0].workingDirectory;
  EXPECT_TRUE(staged(installs[1].workingDirectory)) << installs[1].workingDirectory;
  EXPECT_NE(installs[0].workingDirectory, installs[1].workingDirectory);
  EXPECT_EQ(posts("/lmi/installstatus").size(), 2u);
  EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
}

// A run killed with SIGKILL while its installer works (launchd past its
// exit time-out, the memory killer, an administrator): the installer goes on
// as an orphan, and so does the lock of the staging folder it works in. The
// next run keeps that folder, installs beside it, and removes the leftover
// of a run that is gone.
TEST_F(OverlappingRuns, AKilledRunsInstallerKeepsItsStaging) {
  server.enqueue(Reply::text("install"));
  server.enqueue(Reply::text("install"));
  server.setDefaultReply(Reply::text("OK"));
  box().writeFile(download("LogMeIn.pkg"), "package");
  // The first installer notes its run, says it has begun and works on for
  // ever; the next one installs.
  StandInBehaviour installer = installsLogMeIn();
  installer.script = std::string("if mkdir ") + kHeld + " 2>/dev/null; then\n" + "  echo $PPID > " +
                     kRunPid + "\n" + "  : > " + kGo + "\n" +
                     "  while :; do sleep 0.05; done\n"
                     "fi\n" +
                     installer.script;
  tool("/usr/sbin/installer", installer);

  // On the real clock: faketime waits for every process that inherited
  // its pipe, the orphan too.
  startInBackground({});
  ASSERT_TRUE(waitFor(kGo, 60s)) << box().readFile(kFirstOutput).value_or("");
  // Killed once it waits for the installer, the log free.
  ASSERT_TRUE(waitForOutput("-[InstallLMI install]:waiting for installer to finish\n", 60s));
  for (int poll = 0; poll < 3000 && box().exists(kLogLock); ++poll) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(box().exists(kLogLock));
  // Numbered as the sandbox's process namespace numbers it.
  const pid_t run = box().hostPid(std::stoi(box().readFile(kRunPid).value_or("0")));
  ASSERT_GT(run, 0);
  ASSERT_EQ(::kill(run, SIGKILL), 0);
  ASSERT_TRUE(waitFor(kFirstStatus, 60s));
  EXPECT_EQ(box().readFile(kFirstStatus).value_or(""), std::to_string(128 + SIGKILL) + "\n");
  const auto first = runsOf("/usr/sbin/installer");
  ASSERT_EQ(first.size(), 1u);
  const std::string orphans = first[0].workingDirectory;
  ASSERT_TRUE(staged(orphans)) << orphans;
  ASSERT_TRUE(box().exists(orphans + "/LogMeIn.pkg"));

  const std::string parent = AgentLayout::kStagingParent;
  box().writeFile(parent + "/install.abcdefghijkl/LogMeIn.pkg", "left by a dead run", 0600);
  if (Sandbox::fasterClock(10).empty()) {
    // The killed run's instance lock costs the next run a minute's wait:
    // on a real clock, an administrator removes it first.
    box().remove(kLockFile);
  }
  const auto second = install();
  EXPECT_EQ(second.exitStatus, 0) << second.standardOutput;
  EXPECT_THAT(second.standardOutput, HasSubstr("-[InstallLMI install]:installStatus=0\n"));
  const auto installs = runsOf("/usr/sbin/installer");
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_TRUE(staged(installs[1].workingDirectory)) << installs[1].workingDirectory;
  EXPECT_NE(installs[1].workingDirectory, orphans);
  EXPECT_TRUE(box().exists(orphans + "/LogMeIn.pkg")) << "removed under the orphan";
  EXPECT_EQ(box().list(parent),
            std::vector<std::string>{orphans.substr(orphans.find_last_of('/') + 1)});
  EXPECT_FALSE(box().processesInside().empty()) << "the orphan still works";
  EXPECT_EQ(posts("/lmi/installstatus").size(), 1u);
}

// An exclusive lock on the staging parent held for the whole run (a
// clean-up that was stopped, an administrator's flock): the run waits for it
// a bounded time, then refuses to install, says why and reports the failure.
TEST_F(OverlappingRuns, AStagingParentLockedThroughoutCostsOneBoundedWait) {
  server.enqueue(Reply::text("install"));
  server.setDefaultReply(Reply::text("OK"));
  box().writeFile(download("LogMeIn.pkg"), "package");
  // LogMeIn is there already, so that the failed run finds its NumHostID at
  // once and posts.
  agent().writeConfig("1F");
  const std::string parent = AgentLayout::kStagingParent;
  box().makeDirectory(parent, 0700);
  const auto held = box().runCommand({"/bin/sh", "-c",
                                      "(/usr/bin/flock -x " + parent + " /bin/sh -c ': > " + kHeld +
                                          "; exec sleep 100000') >/dev/null 2>&1 &"},
                                     rootOptions());
  ASSERT_EQ(held.exitStatus, 0) << held.standardError;
  ASSERT_TRUE(waitFor(kHeld, 60s));

  const auto result = install();
  EXPECT_FALSE(result.timedOut());
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[InstallLMI install]:error making staging folder: " + parent +
                        " stayed locked by another process for 60 s\n"));
  EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
  const auto status = posts("/lmi/installstatus");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_THAT(status[0].body, HasSubstr("<status>failure</status>"));
}

}  // namespace
}  // namespace osmi::testing
