#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/InstallSandbox.h"
#include "support/ZipArchive.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The ids the shipped binary unpacks as.
constexpr uid_t kUnpackUid = 65287;
const std::string kUnpackId = std::to_string(kUnpackUid);
constexpr const char* kWrites = "/tmp/writes";
constexpr const char* kArchive = "LogMeInInstaller.zip";

// ditto's stand-in: unpacks the archive of its standard input, then does
// `then` as the user it runs as.
StandInBehaviour unpackingThen(const std::string& then) {
  return StandInBehaviour().running("unzip -qq -o \"$run/stdin\" -d \"$3\" || exit 1\n" + then +
                                    "\n");
}

class UnpackUser : public InstallSandbox {
 protected:
  void prepare() override {
    InstallSandbox::prepare();
    allowInstall();
    // LogMeIn's NumHostID is there, so that a run that installs nothing
    // ends at once.
    agent().writeConfig("2A");
  }

  void downloadArchive() {
    writeZipArchive(box().hostPath(download(kArchive)), {zipFile("LogMeIn.pkg", "signed")});
  }

  // Starts a command in the background inside the sandbox, as `user`
  // (through setpriv, no groups); it outlives the call.
  void startInside(const std::string& uid, const std::string& command) {
    auto options = rootOptions();
    const auto result =
        box().runCommand({"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                          "/bin/sh", "-c", "(" + command + ") >/dev/null 2>&1 &"},
                         options);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  }

  // The processes inside the sandbox whose real uid is uid.
  std::vector<pid_t> processesOf(uid_t uid) const {
    std::vector<pid_t> found;
    for (const pid_t pid : const_cast<UnpackUser*>(this)->box().processesInside()) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(status, line);) {
        uid_t real = 0;
        if (line.rfind("Uid:", 0) == 0 && (std::istringstream(line.substr(4)) >> real) &&
            real == uid) {
          found.push_back(pid);
        }
      }
    }
    return found;
  }

  void killInside() {
    for (const pid_t pid : box().processesInside()) {
      ::kill(pid, SIGKILL);
    }
  }
};

// The pair is checked before each unpacking: taken by an account, a
// group or a process, it fails the install with a line that says which,
// and nothing is unpacked or installed.
TEST_F(UnpackUser, ATakenPairFailsTheInstall) {
  struct Case {
    const char* name;
    std::function<void()> take;
    std::string why;
  };
  const std::string passwd = box().readFile("/etc/passwd").value_or("");
  const std::string group = box().readFile("/etc/group").value_or("");
  const Case cases[] = {
      {"an account",
       [&] {
         box().writeFile("/etc/passwd",
                         passwd + "unpacker:x:" + kUnpackId + ":100::/nonexistent:/bin/false\n");
       },
       "uid " + kUnpackId + " is the account unpacker's"},
      {"a group",
       [&] { box().writeFile("/etc/group", group + "unpackers:x:" + kUnpackId + ":\n"); },
       "gid " + kUnpackId + " is the group unpackers's"},
      {"a process", [&] { startInside(kUnpackId, "exec sleep 60"); },
       " runs as uid " + kUnpackId + " and gid " + kUnpackId},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    box().remove(kRecords);
    downloadArchive();
    c.take();
    const auto result = install();
    EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
    EXPECT_THAT(result.standardOutput,
                HasSubstr(std::string("-[InstallLMI install]:refusing archive path=") +
                          download(kArchive) + ": the unpacking user is not free: "));
    EXPECT_THAT(result.standardOutput, HasSubstr(c.why + "\n"));
    EXPECT_TRUE(runsOf("/usr/bin/ditto").empty());
    EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
    EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
    box().writeFile("/etc/passwd", passwd);
    box().writeFile("/etc/group", group);
    killInside();
  }
}

// Whatever ditto's processes do to stay, none of the user's is left once
// the unpacking is over, the run goes on unhurt, and so do other users'
// processes.
TEST_F(UnpackUser, NothingOfTheUserOutlivesTheUnpacking) {
  const std::string writer = std::string("while :; do echo x >> ") + kWrites + "; sleep 0.05; done";
  struct Case {
    const char* name;
    std::string then;  // what ditto's stand-in does after unpacking
    bool stopped;      // a watcher of root's stops the run once /tmp/ready is there
    int exitStatus;
  };
  const Case cases[] = {
      {"a writer in a session of its own",
       "setsid sh -c " + shellQuote("trap '' TERM HUP; " + writer) + " >/dev/null 2>&1 &", false,
       0},
      {"kill(-1, SIGKILL) as the user", "sh -c 'sleep 60' & kill -KILL -1", false, 0},
      {"a stopped run",
       "setsid sh -c " + shellQuote(writer) + " >/dev/null 2>&1 &\n: > /tmp/ready\nexec sleep 60",
       true, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    allowInstall();
    box().remove(kRecords);
    box().remove(kWrites);
    box().remove("/tmp/ready");
    downloadArchive();
    tool("/usr/bin/ditto", unpackingThen(c.then));
    // Another user's process, which no process of the unpacking user may
    // reach.
    startInside("65534", "exec sleep 60");
    const auto bystanders = processesOf(65534);
    ASSERT_EQ(bystanders.size(), 1u);
    if (c.stopped) {
      startInside("0",
                  "while [ ! -e /tmp/ready ]; do sleep 0.01; done; exec pkill -TERM -x osmi_lmi");
    }
    const auto result = install();
    EXPECT_FALSE(result.timedOut());
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardOutput;
    const auto unpacks = runsOf("/usr/bin/ditto");
    ASSERT_EQ(unpacks.size(), 1u);
    EXPECT_EQ(unpacks[0].uid, kUnpackId);
    EXPECT_TRUE(processesOf(kUnpackUid).empty());
    const auto before = box().readFile(kWrites).value_or("").size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(box().readFile(kWrites).value_or("").size(), before) << "still written to";
    EXPECT_EQ(processesOf(65534), bystanders);
    EXPECT_EQ(runsOf("/usr/sbin/installer").size(), c.stopped ? 0u : 1u);
    EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
    killInside();
  }
}

}  // namespace
}  // namespace osmi::testing
