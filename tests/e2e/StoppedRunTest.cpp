#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "e2e/InstallSandbox.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kWriterPid = "/tmp/writer.pid";
// Where the writer keeps writing once it runs: outside staging, so that
// it shows after the run whether the writer still lives.
constexpr const char* kWrites = "/tmp/writes";
constexpr const char* kLogLock = "/opt/local/share/osmira_mac/log/osmi_lmi.log.lock";

// "-install" with an archive to unpack, and a ditto stand-in that starts a
// writer of its own in the background, as a tool that forks would: the
// writer notes its pid, runs `writer` and then writes on for ever. ditto
// itself runs `then` once the writer is there.
class StoppedRun : public InstallSandbox {
 protected:
  void prepare() override {
    InstallSandbox::prepare();
    server.enqueue(Reply::text("install"));
    server.setDefaultReply(Reply::text("OK"));
    agent().writeConfig("2A");
    box().writeFile(download("LogMeInInstaller.zip"), "archive");
  }

  void dittoWithWriter(const std::string& writer, const std::string& then) {
    const std::string writes =
        std::string("while :; do echo x >> ") + kWrites + "; sleep 0.05; done";
    tool("/usr/bin/ditto",
         StandInBehaviour().running(
             // Nothing of ours may keep the run's output open: the run's
             // end shows, whatever survives it.
             "exec >/dev/null 2>&1\n"
             "sh -c " +
             shellQuote(std::string("echo $$ > ") + kWriterPid + "; " + writer + "; " + writes) +
             " sh \"$3\" &\n"
             "while [ ! -s " +
             kWriterPid + " ]; do sleep 0.01; done\n" + then + "\n"));
  }

  // The processes of the run are gone: polled, as a killed process ends a
  // little after its signal; a survivor keeps running and never passes.
  void expectNothingRunsInside() {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!box().processesInside().empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(box().processesInside().empty())
        << "writer " << box().readFile(kWriterPid).value_or("?");
    const auto before = box().readFile(kWrites).value_or("").size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(box().readFile(kWrites).value_or("").size(), before) << "still written to";
  }
};

// A stop while ditto unpacks: ditto, which ignores SIGTERM, and the writer
// it left, which ignores it too, end with their group; the staging folders,
// the instance lock and the logger's lock go; nothing is installed or
// reported.
TEST_F(StoppedRun, StopDuringTheUnpackLeavesNothingBehind) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    server.reset();
    server.enqueue(Reply::text("install"));
    server.setDefaultReply(Reply::text("OK"));
    box().remove(kWriterPid);
    dittoWithWriter("trap '' TERM",
                    "trap '' TERM\n"
                    "kill -" +
                        std::to_string(signal) +
                        " $PPID\n"
                        "while :; do echo y >> \"$3/unpacked\"; sleep 0.05; done");
    const auto result = install();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 128 + signal) << result.standardOutput;
    ASSERT_EQ(runsOf("/usr/bin/ditto").size(), 1u) << result.standardOutput;
    expectNothingRunsInside();
    EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
    EXPECT_FALSE(box().exists(kLockFile));
    EXPECT_FALSE(box().exists(kLogLock));
    EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
    EXPECT_TRUE(posts("/lmi/installstatus").empty());
    box().remove(kRecords);
  }
}

// The writer that ditto left behind writes past the unpacking's byte
// limit: the limit ends ditto's whole group, not ditto alone.
TEST_F(StoppedRun, ByteLimitEndsTheUnpackersWholeGroup) {
  dittoWithWriter("for part in 1 2 3 4; do head -c 167772160 /dev/zero > \"$1/part$part\"; done",
                  "wait");
  const auto result = install();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[InstallLMI install]:unzipping stopped: more than 536870912 bytes "
                        "written\n"));
  expectNothingRunsInside();
  EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
}

// Staging folders that a killed run left are removed by the next -install
// once it holds the instance lock; nothing else of the staging parent is.
TEST_F(StoppedRun, LeftoverStagingFoldersAreRemoved) {
  const std::string parent = AgentLayout::kStagingParent;
  box().makeDirectory(parent, 0700);
  box().writeFile(parent + "/install.abcdefghijkl/LogMeIn.pkg", "left", 0600);
  box().makeDirectory(parent + "/install.mnopqrstuvwx/a/b", 0700);
  box().makeSymlink("/var", parent + "/install.link");
  box().writeFile(parent + "/other", "kept");
  box().remove(download("LogMeInInstaller.zip"));
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
  EXPECT_EQ(box().list(parent), std::vector<std::string>{"other"});
  EXPECT_TRUE(box().exists("/var/log")) << "a link is removed as itself";
}

}  // namespace
}  // namespace osmi::testing
