#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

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

// Ours when absent, a new one led by the child when 0, a given one joined.
TEST(Subprocess, ChildStartsInTheProcessGroupItIsGiven) {
  const std::vector<std::string> showGroup = {"/bin/sh", "-c", "cut -d' ' -f5 /proc/$$/stat"};
  EXPECT_EQ(outputOf(showGroup, {}), std::to_string(::getpgrp()) + "\n");

  SpawnOptions leading;
  leading.processGroup = 0;
  auto leader = Subprocess::spawn({"/bin/sleep", "30"}, leading);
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

}  // namespace
}  // namespace osmi::platform
