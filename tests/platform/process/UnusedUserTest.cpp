#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Subprocess.h"
#include "platform/process/UnusedUser.h"
#include "platform/process/UserProcesses.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A pair of ids of this test's own: tests that run together never share
// one, and no account of the machine has it.
ChildCredentials freeUser(std::optional<rlim_t> processLimit = std::nullopt) {
  const auto id = static_cast<uid_t>(0x50000000 + (::getpid() & 0xFFFFFF));
  return {id, id, processLimit};
}

// The live processes (zombies aside) whose real uid is uid.
int processesOf(uid_t uid) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    bool zombie = false;
    bool ours = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("State:", 0) == 0) {
        zombie = line.find('Z') != std::string::npos;
      } else if (line.rfind("Uid:", 0) == 0) {
        std::istringstream ids(line.substr(4));
        uid_t real = 0;
        ours = (ids >> real) && real == uid;
      }
    }
    count += ours && !zombie ? 1 : 0;
  }
  return count;
}

// Its first line of output, or all of it when shorter; the child keeps
// running.
std::string firstLine(Subprocess& child) {
  std::string line;
  char c = 0;
  while (::read(child.standardOutput(), &c, 1) == 1 && c != '\n') {
    line += c;
  }
  return line;
}

SpawnOptions runningAs(const ChildCredentials& user) {
  SpawnOptions options;
  options.credentials = user;
  options.standardOutput = ChildOutput::kPipe;
  options.processGroup = 0;
  return options;
}

TEST(UnusedUser, ChildRunsAsTheUserWithNoGroupsAndNoWayBack) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root";
  }
  const ChildCredentials user = freeUser();
  const std::string id = std::to_string(user.uid);
  auto child = Subprocess::spawn(
      {"/bin/sh", "-c",
       "echo $(id -u) $(id -g) $(id -G) $(grep -E '^(Uid|Gid|Groups):' /proc/self/status | "
       "tr -s '\\t\\n' '  ')"},
      runningAs(user));
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(firstLine(*child), id + " " + id + " " + id + " Uid: " + id + " " + id + " " + id +
                                   " " + id + " Gid: " + id + " " + id + " " + id + " " + id +
                                   " Groups:");
  EXPECT_EQ(child->wait(), 0);
  EXPECT_TRUE(endProcessesOf(user.uid, user.gid));
}

// A parent that cannot drop (not root): the child stops before its tool,
// with the code of the step that failed.
TEST(UnusedUser, ChildThatCannotDropExitsWithItsCode) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root";
  }
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(1);
    }
    SpawnOptions options;
    options.credentials = freeUser();
    const int status = runAndWait({"/bin/true"}, options);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kGroupsNotDropped);
}

TEST(UnusedUser, TakenPairsAreNamed) {
  const ChildCredentials user = freeUser();
  EXPECT_EQ(whyUserIsTaken(user.uid, user.gid), std::nullopt);
  EXPECT_EQ(whyUserIsTaken(0, user.gid), "uid 0 is the account root's");
  EXPECT_EQ(whyUserIsTaken(user.uid, 0), "gid 0 is the group root's");
  if (::geteuid() != 0) {
    GTEST_SKIP() << "the process case needs root";
  }
  auto child = Subprocess::spawn({"/bin/sh", "-c", "echo up; exec sleep 60"}, runningAs(user));
  ASSERT_TRUE(child.has_value());
  ASSERT_EQ(firstLine(*child), "up");
  EXPECT_EQ(whyUserIsTaken(user.uid, user.gid), "process " + std::to_string(child->pid()) +
                                                    " runs as uid " + std::to_string(user.uid) +
                                                    " and gid " + std::to_string(user.gid));
  EXPECT_TRUE(endProcessesOf(user.uid, user.gid));
  EXPECT_EQ(child->wait(), SIGKILL);
  EXPECT_EQ(whyUserIsTaken(user.uid, user.gid), std::nullopt);
}

// Whatever the user's processes do to stay, none is left afterwards, and
// the processes limit bounds how many they can make meanwhile.
TEST(UnusedUser, NothingOfTheUserOutlivesTheSweep) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root";
  }
  struct Case {
    const char* name;
    std::string script;  // prints one line once it is under way
    int mostProcesses;   // of the user at once
  };
  const Case cases[] = {
      {"a session of its own", "setsid sh -c 'trap \"\" TERM HUP; exec sleep 60' & echo up", 4},
      // Again and again, the sweep's helpers included (one that does so
      // without a pause can outlast them: see endProcessesOf).
      {"kills every process of the user",
       // Never as root: kill(-1) as root ends every process of the machine.
       "[ \"$(id -u)\" != 0 ] || exit 99; echo up; "
       "exec sh -c 'while :; do kill -KILL -1; sleep 0.01; done'",
       3},
      {"forks for ever", "echo up; f() { f | f & }; f", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildCredentials user = freeUser(16);
    auto child = Subprocess::spawn({"/bin/sh", "-c", c.script}, runningAs(user));
    ASSERT_TRUE(child.has_value());
    firstLine(*child);
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(processesOf(user.uid), c.mostProcesses);
    const bool ended = endProcessesOf(user.uid, user.gid);
    EXPECT_TRUE(ended);
    if (!ended) {
      ::kill(child->pid(), SIGKILL);  // ours, unreaped: so that the test ends
    }
    child->wait();
    EXPECT_EQ(processesOf(user.uid), 0);
    const ProcessSearch left = findProcessWith(user.uid, user.gid);
    EXPECT_TRUE(left.complete);
    EXPECT_EQ(left.found, std::nullopt);
  }
}

}  // namespace
}  // namespace osmi::platform
