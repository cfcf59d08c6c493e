/*
 * Tests the process helpers. runAndWait returns the wait status the way system() does, arguments
 * reach the program as separate words with no shell in between, and spawn can pipe the child's
 * output and set its working folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/Subprocess.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

TEST(Subprocess, ReturnsRawStatusAsSystemDoes) {
  EXPECT_EQ(runAndWait({"/bin/sh", "-c", "exit 0"}), 0);
  // The exit code sits in the high byte: 1 << 8 = 256.
  EXPECT_EQ(runAndWait({"/bin/sh", "-c", "exit 1"}), 256);
  // A program that cannot be started gives -1 instead of a status.
  EXPECT_EQ(runAndWait({"/nonexistent/tool"}), -1);
  EXPECT_EQ(runShellCommand("exit 3"), 3 * 256);
}

TEST(Subprocess, PassesEachArgumentAsOneWord) {
  testing::TempDir dir;
  const std::string hostile = dir.file("a b;$(touch pwned)'\"`x`");
  ASSERT_EQ(runAndWait({"/usr/bin/touch", hostile}), 0);
  EXPECT_EQ(::access(hostile.c_str(), F_OK), 0);
  // The name reached touch as one word, so the command substitution inside it never ran.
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
  // Reading stops at end of file, which comes once the child closes its output.
  while ((n = ::read(child->standardOutput(), buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(out, dir.path().string() + "\n");
}

}  // namespace
}  // namespace osmi::platform
