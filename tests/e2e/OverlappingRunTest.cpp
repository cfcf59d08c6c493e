#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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

  // Starts `osmi_lmi -install` in the background; its output and exit
  // status land in kFirstOutput and kFirstStatus.
  void startInBackground(const std::vector<std::string>& wrapper) {
    std::string command;
    for (const auto& word : wrapper) {
      command += shellQuote(word) + " ";
    }
    command += shellQuote(Sandbox::kBinaryPath) + " -install > " + kFirstOutput +
               " 2>&1; echo $? > " + kFirstStatus;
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
  const auto faster = Sandbox::fasterClock(10);
  if (faster.empty()) {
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

}  // namespace
}  // namespace osmi::testing
