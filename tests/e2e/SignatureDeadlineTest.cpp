#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/InstallSandbox.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class SignatureDeadline : public InstallSandbox {};

// Gatekeeper's tool, and a child it started, never answer. The shipped
// 300 s pass a hundred times faster: the run ends them both, refuses the
// installer and says why; an ordinary package then still installs. Without
// the deadline the run would never end; how long it takes is the machine's
// business (it waits two faked minutes for a NumHostID afterwards).
TEST_F(SignatureDeadline, AnAssessmentThatNeverEndsIsARefusal) {
  if (Sandbox::fasterClock(100).empty()) {
    GTEST_SKIP() << "the 300 s deadline takes five minutes on a real clock";
  }
  server.enqueue(Reply::text("install"));
  server.setDefaultReply(Reply::text("OK"));
  box().writeFile(download("LogMeIn.pkg"), "package");
  tool("/usr/sbin/spctl", StandInBehaviour().running("sleep 100000 &\nsleep 100000\n"));
  auto options = rootOptions();
  options.wrapper = Sandbox::fasterClock(100);
  options.timeout = scaledLimit(std::chrono::seconds(600));
  const auto result = box().run({"-install"}, options);
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[InstallLMI install]:/usr/sbin/spctl did not finish within 300 s, its "
                        "verdict counts as a refusal\n"
                        "-[InstallLMI install]:error verifying installer signature path="));
  EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
  EXPECT_TRUE(box().processesInside().empty());
  EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
  EXPECT_TRUE(box().exists(download("LogMeIn.pkg")));

  // At the usual rate: the tools that have to pass keep most of their
  // 300 s in real time.
  tool("/usr/sbin/spctl");
  server.enqueue(Reply::text("install"));
  const auto ordinary = install();
  EXPECT_EQ(ordinary.exitStatus, 0) << ordinary.standardOutput;
  EXPECT_EQ(runsOf("/usr/sbin/installer").size(), 1u);
}

}  // namespace
}  // namespace osmi::testing
