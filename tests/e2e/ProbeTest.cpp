#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/InstallSandbox.h"
#include "support/TempDir.h"

namespace osmi::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr gid_t kGroup = 65534;  // nogroup

// Storage in use below a host folder, links not followed.
std::uint64_t bytesBelow(const std::string& hostFolder) {
  std::uint64_t bytes = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(hostFolder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0) {
      bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
    }
  }
  return bytes;
}

// Probes of the hardened -install, as a member of the download folder's
// group (or a server) would try them. Each one fails today, so they are
// disabled; run them with --gtest_also_run_disabled_tests.
class Probe : public InstallSandbox {
 protected:
  void SetUp() override {
    InstallSandbox::SetUp();
    if (IsSkipped()) {
      return;
    }
    const std::string host = box().hostPath(kDownloadFolder);
    ASSERT_EQ(::chown(host.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(host.c_str(), 0775), 0);
    server.reset();
    server.enqueue(Reply::text("install"));
    server.setDefaultReply(Reply::text("OK"));
    agent().writeConfig("2A");
  }

  // A folder 300 levels below `top`, holding `files` files of 200 MiB
  // (sparse on the host); its path.
  std::string deepTree(const std::string& top, int files) {
    std::string deep = top;
    for (int i = 0; i < 300; ++i) {
      deep += "/d";
    }
    box().makeDirectory(deep);
    for (int i = 0; i < files; ++i) {
      const std::string file = deep + "/z" + std::to_string(i);
      box().writeFile(file, "");
      EXPECT_EQ(::truncate(box().hostPath(file).c_str(), 200ll << 20), 0);
    }
    return deep;
  }

  void expectStagingGone() {
    EXPECT_LT(bytesBelow(box().hostPath(AgentLayout::kStagingParent)), 64u << 10)
        << "bytes left in staging";
    EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
  }

  void zip(const std::string& folder, const std::string& entries, const std::string& archive) {
    const std::string command = "cd " + shellQuote(box().hostPath(folder)) + " && zip -q -r -y " +
                                shellQuote(box().hostPath(archive)) + " " + entries;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};

// An archive whose bulk lies more than 256 folders deep: the unpacking's
// measurements stop at that depth, so three files of 200 MiB (each under
// the per-file limit) pass the 512 MiB limit unseen; the staging folder's
// removal stops at the same depth and leaves all of it behind.
TEST_F(Probe, DISABLED_DeepArchiveEscapesTheLimitAndStaysBehind) {
  deepTree("/var/build", 3);
  box().writeFile("/var/build/LogMeIn.pkg", "pkg");
  zip("/var/build", "LogMeIn.pkg d", download("LogMeInInstaller.zip"));
  box().remove("/var/build");
  tool("/usr/bin/ditto", dittoThatCopies());

  const auto result = install();
  EXPECT_FALSE(result.timedOut);
  EXPECT_THAT(result.standardOutput, HasSubstr("unzipping stopped"));
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
  expectStagingGone();
}

// A group member's own bundle, downloaded as it is, with a tree more than
// 256 folders deep: it is refused after the copy (not root's), but the
// copy's removal stops at that depth and root's copy stays.
TEST_F(Probe, DISABLED_DeepBundleCopyStaysBehind) {
  const std::string bundle = download("LogMeIn Installer.app");
  box().writeFile(bundle + "/Contents/Info.plist", "<plist/>");
  box().writeFile(bundle + "/Contents/MacOS/Lili", "#!/bin/sh\n", 0755);
  const std::string deep = deepTree(bundle + "/Contents/Resources", 0);
  box().writeFile(deep + "/data", std::string(1 << 20, 'x'));
  ASSERT_EQ(std::system(("chown -R 65534:65534 " + shellQuote(box().hostPath(bundle))).c_str()), 0);

  const auto result = install();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
  EXPECT_TRUE(runsOf("/Lili").empty());
  expectStagingGone();
}

}  // namespace
}  // namespace osmi::testing

namespace osmi::testing {
namespace {

// A group member names a package with a line feed in it: the names are
// logged as they are, so the world-readable log gains a line of theirs.
TEST_F(Probe, DISABLED_InstallerNameCannotForgeALogLine) {
  box().writeFile(download("LogMeIn\n-[InstallLMI install]:FORGED.pkg"), "pkg");
  const auto result = install();
  EXPECT_THAT(result.standardOutput, Not(HasSubstr("\n-[InstallLMI install]:FORGED")));
  EXPECT_THAT(box().readFile(kLogFile).value_or(""),
              Not(HasSubstr("\n-[InstallLMI install]:FORGED")));
}

// Earlier versions left the agent folder 0775, so a group member may
// replace "bin"; modelled here by "bin" itself open to the group. A link at
// the instance lock path: the exclusive create refuses it, but the "touch"
// that follows the wait still follows it and root creates the target.
TEST_F(Probe, DISABLED_LinkAtTheInstanceLockIsNotFollowed) {
  const std::string bin = box().hostPath(kExecutableFolder);
  ASSERT_EQ(::chown(bin.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(bin.c_str(), 0775), 0);
  box().makeSymlink("/etc/nologin", kLockFile);
  auto options = rootOptions();
  options.wrapper = Sandbox::fasterClock(10);
  const auto result = box().run({}, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_FALSE(box().exists("/etc/nologin")) << "root created the link's target";
}

// The settings password reaches every child root starts: LogMeIn's
// uninstaller, Gatekeeper's stand-in and the installer print their
// environment here.
TEST_F(Probe, DISABLED_ChildrenDoNotInheritThePassword) {
  box().writeScript("/Library/Application Support/LogMeIn/uninstaller.sh", "env >> /tmp/env\n");
  tool("/usr/sbin/spctl", StandInBehaviour().running("env >> /tmp/env\n"));
  box().writeFile(download("LogMeIn.pkg"), "pkg");
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
  ASSERT_TRUE(box().exists("/tmp/env"));
  EXPECT_THAT(box().readFile("/tmp/env").value_or(""), Not(HasSubstr(kPassword)));
}

// Standard output read by a reader that stops early ("| head"): the next
// write raises SIGPIPE; the run must still install and release its lock.
TEST_F(Probe, DISABLED_ClosedStandardOutputDoesNotEndTheRun) {
  box().writeFile(download("LogMeIn.pkg"), "pkg");
  auto options = rootOptions();
  options.wrapper = {"/bin/sh", "-c", "\"$@\" | head -c 100 > /dev/null", "sh"};
  for (const auto& part : Sandbox::fasterClock(10)) {
    options.wrapper.push_back(part);
  }
  const auto result = box().run({"-install"}, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(runsOf("/usr/sbin/installer").size(), 1u);
  EXPECT_FALSE(box().exists(kLockFile));
}

}  // namespace
}  // namespace osmi::testing
