#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/process/Subprocess.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

TEST(Subprocess, ReturnsRawStatusAsSystemDoes) {
  EXPECT_EQ(runAndWait({"/bin/sh", "-c", "exit 0"}), 0);
  EXPECT_EQ(runAndWait({"/bin/sh", "-c", "exit 1"}), 256);
  EXPECT_EQ(runAndWait({"/nonexistent/tool"}), -1);
  EXPECT_EQ(runShellCommand("exit 3"), 3 * 256);
}

TEST(Subprocess, PassesEachArgumentAsOneWord) {
  testing::TempDir dir;
  const std::string hostile = dir.file("a b;$(touch pwned)'\"`x`");
  ASSERT_EQ(runAndWait({"/usr/bin/touch", hostile}), 0);
  EXPECT_EQ(::access(hostile.c_str(), F_OK), 0);
  EXPECT_NE(::access(dir.file("pwned").c_str(), F_OK), 0);
}

TEST(Subprocess, PipesOutputAndHonoursWorkingDirectory) {
  testing::TempDir dir;
  SpawnOptions options;
  options.workingDirectory = dir.path().string();
  options.standardOutput = ChildOutput::kPipe;
  auto child = Subprocess::spawn({"/bin/pwd"}, options);
  ASSERT_TRUE(child.has_value());
  std::string out;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(child->standardOutput(), buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(out, dir.path().string() + "\n");
}

std::string outputOf(const std::vector<std::string>& argv, SpawnOptions options) {
  options.standardOutput = ChildOutput::kPipe;
  auto child = Subprocess::spawn(argv, options);
  std::string out;
  if (!child) {
    return out;
  }
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(child->standardOutput(), buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
  }
  child->wait();
  return out;
}

TEST(Subprocess, ChildGetsTheEnvironmentItIsGivenAndNothingElse) {
  ::setenv("OSMI_SUBPROCESS_TEST_INHERITED", "yes", 1);
  SpawnOptions options;
  EXPECT_NE(outputOf({"/usr/bin/env"}, options).find("OSMI_SUBPROCESS_TEST_INHERITED=yes\n"),
            std::string::npos);
  options.environment = std::vector<std::string>{"LC_ALL=C", "A=b c"};
  EXPECT_EQ(outputOf({"/usr/bin/env"}, options), "LC_ALL=C\nA=b c\n");
  ::unsetenv("OSMI_SUBPROCESS_TEST_INHERITED");
}

TEST(Subprocess, ChildStartsWithSigpipeAtItsDefault) {
  // "SigIgn" is the mask of ignored signals; SIGPIPE is bit 13.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const std::string status = outputOf({"/bin/grep", "^SigIgn:", "/proc/self/status"}, {});
  // The shell of a command line too: a pipe signal ends it.
  const int shell = runShellCommand("kill -PIPE $$");
  std::signal(SIGPIPE, previous);
  ASSERT_FALSE(status.empty());
  const unsigned long long ignored = std::stoull(status.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << status;
  EXPECT_TRUE(WIFSIGNALED(shell) && WTERMSIG(shell) == SIGPIPE) << shell;
}

// The stop handler blocks the signals that end a process in every thread
// of ours; a child that kept them blocked could not be stopped but by
// SIGKILL.
TEST(Subprocess, ChildStartsWithNoSignalBlocked) {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ}) {
    sigaddset(&blocked, signal);
  }
  sigset_t previous;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
  const std::string status = outputOf({"/bin/grep", "^SigBlk:", "/proc/self/status"}, {});
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(std::stoull(status.substr(7), nullptr, 16), 0u) << status;
}

// A new one led by the child unless another is given, a given one joined;
// never ours, where a stopped run could not end it.
TEST(Subprocess, ChildStartsInTheProcessGroupItIsGiven) {
  const std::vector<std::string> showGroup = {"/bin/sh", "-c", "cut -d' ' -f5 /proc/$$/stat"};
  EXPECT_NE(outputOf(showGroup, {}), std::to_string(::getpgrp()) + "\n");

  auto leader = Subprocess::spawn({"/bin/sleep", "30"});
  ASSERT_TRUE(leader.has_value());
  EXPECT_EQ(leader->processGroup(), leader->pid());
  EXPECT_EQ(::getpgid(leader->pid()), leader->pid());

  SpawnOptions joining;
  joining.processGroup = leader->pid();
  EXPECT_EQ(outputOf(showGroup, joining), std::to_string(leader->pid()) + "\n");
  ::kill(-leader->pid(), SIGKILL);
  const int status = leader->wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// The child, and what it leaves running, keep the inherited descriptor and
// so its flock, after ours is closed; no other descriptor of ours.
TEST(Subprocess, InheritedDescriptorKeepsItsLockWhileTheChildRuns) {
  testing::TempDir dir;
  auto lockable = [&] {
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  };
  // 3 is where the copy usually lands; the other number when ours is 3.
  for (const bool onThree : {false, true}) {
    SCOPED_TRACE(onThree ? "ours is 3" : "ours is not 3");
    int held = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    if (onThree != (held == 3)) {
      const int moved = ::fcntl(held, F_DUPFD_CLOEXEC, onThree ? 3 : 10);
      ::close(held);
      held = moved;
    }
    ASSERT_EQ(onThree, held == 3);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SpawnOptions options;
    options.inheritedFd = held;
    // The child notes its group and where its descriptors 3 and 4 lead, and
    // leaves a sleeper that keeps them, as an installer's helper would.
    std::istringstream listed(
        outputOf({"/bin/sh", "-c",
                  "echo $$; for fd in 3 4; do readlink /proc/$$/fd/$fd || echo -; done\n"
                  "sleep 30 >/dev/null 2>&1 & exit 0"},
                 options));
    ::close(held);
    std::string group, three, four;
    std::getline(listed, group);
    std::getline(listed, three);
    std::getline(listed, four);
    const std::string folder = dir.path().string();
    EXPECT_EQ(onThree ? four : three, folder);
    EXPECT_NE(onThree ? three : four, folder);
    ASSERT_FALSE(group.empty());
    EXPECT_FALSE(lockable()) << "the lock went with our descriptor";
    ::kill(-std::stoi(group), SIGKILL);
    for (int tries = 0; tries < 500 && !lockable(); ++tries) {
      ::usleep(10000);
    }
    EXPECT_TRUE(lockable()) << "the lock outlived every holder";
  }
}

}  // namespace
}  // namespace osmi::platform
