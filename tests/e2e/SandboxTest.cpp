/*
 * Checks that a command run in the sandbox as root writes into the sandbox's own tree and not the
 * host's, and that a later run can switch to another user by name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/Sandbox.h"

namespace osmi::testing {
namespace {

TEST(Sandbox, WritesInsideStayInside) {
  std::string why;
  if (!Sandbox::available(&why)) {
    GTEST_SKIP() << why;
  }
  Sandbox sandbox;
  Sandbox::RunOptions options;
  // One shell both writes the file and prints the user it runs as, so a single run checks the
  // write and the default user of root.
  const auto result = sandbox.runCommand({"/bin/sh", "-c",
                                          "mkdir -p /opt/local/share/osmira_mac/log && echo x > "
                                          "/opt/local/share/osmira_mac/log/f && id -un"},
                                         options);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "root\n");
  EXPECT_EQ(sandbox.readFile("/opt/local/share/osmira_mac/log/f"), "x\n");
  struct stat info {};
  // The same path must not exist on the host: stat failing there shows that the write stayed
  // inside.
  EXPECT_NE(::stat("/opt/local/share/osmira_mac/log/f", &info), 0) << "reached the host";

  options.user = "nobody";
  EXPECT_EQ(sandbox.runCommand({"/usr/bin/id", "-un"}, options).standardOutput, "nobody\n");
}

}  // namespace
}  // namespace osmi::testing
