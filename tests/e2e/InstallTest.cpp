#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/InstallSandbox.h"
#include "support/ZipArchive.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;

class Install : public InstallSandbox {};

TEST_F(Install, PackageIsInstalledReportedAndRemoved) {
  server.enqueue(Reply::text("install"));
  server.setDefaultReply(Reply::text("OK"));
  box().writeFile(download("LogMeIn.pkg"), "package");
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;

  const auto installs = runsOf("/usr/sbin/installer");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].arguments,
            (std::vector<std::string>{"-pkg", "LogMeIn.pkg", "-target", "/"}));
  // The package is passed by bare name, so the installer's working directory must be the staging
  // folder holding the copy; staged() checks only the path prefix.
  EXPECT_TRUE(staged(installs[0].workingDirectory)) << installs[0].workingDirectory;
  // A successful run removes both the downloaded package and every staging folder it made.
  EXPECT_FALSE(box().exists(download("LogMeIn.pkg")));
  EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
  // The installer's two output lines appear joined, with the newline between them dropped, on a
  // single log line.
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[InstallLMI install]:installOutput=installer: Package name is "
                        "LogMeIninstaller: done\n"));

  ASSERT_EQ(posts("/lmi/permission").size(), 1u);
  EXPECT_THAT(posts("/lmi/permission")[0].body, HasSubstr("<wpmaclmiinstallpermission>"));
  const auto status = posts("/lmi/installstatus");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_THAT(status[0].body, HasSubstr("<numhostid>42</numhostid>"));
  EXPECT_THAT(status[0].body, HasSubstr("<status>success</status>"));
  // Every folder from the download folder up to "/" was opened to the group.
  EXPECT_THAT(
      result.standardOutput,
      HasSubstr("-[InstallLMI setPermission:]:path:/opt/local/share/osmira_mac/download\n"));
  // Seeing both the download folder and /opt logged shows that the walk reached the top, not just
  // the first folder.
  EXPECT_THAT(result.standardOutput, HasSubstr("-[InstallLMI setPermission:]:path:/opt\n"));
}

TEST_F(Install, ServerRepliesDecideWhetherAnythingRuns) {
  struct Case {
    const char* reply;
    int exitStatus;
  } const cases[] = {
      {"install\n", 2},  // anything after the word allows nothing
      {"", 2},          {"skip", 2}, {"OVERWRITE", 0}, {"uninstall", 0},  // ends in install
  };
  // Exit status 2 marks a skipped install; 0 means the reply allowed it and the installer ran
  // once.
  for (const auto& c : cases) {
    server.reset();
    server.enqueue(Reply::text(c.reply));
    // The same reply is queued three times, so any further ask within one run also gets it before
    // the default "OK" takes over.
    server.enqueue(Reply::text(c.reply));
    server.enqueue(Reply::text(c.reply));
    server.setDefaultReply(Reply::text("OK"));
    box().remove(kRecords);
    box().remove("/Library/Application Support/LogMeIn");
    box().writeFile(download("LogMeIn.pkg"), "package");
    const auto result = install();
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.reply;
    EXPECT_EQ(runsOf("/usr/sbin/installer").size(), c.exitStatus == 2 ? 0u : 1u) << c.reply;
    if (c.exitStatus == 2) {
      EXPECT_THAT(result.standardOutput,
                  HasSubstr("int main(int, const char **):Skipping installation\n"));
      EXPECT_TRUE(posts("/lmi/installstatus").empty());
    }
  }
}

// A reply as large as the cap, small on the wire: the log, which is never
// trimmed, gets its start only on each line that shows it, and the whole
// reply still decides.
TEST_F(Install, ReplyOfTheCapIsLoggedShortAndStillAllows) {
  // 16 << 20 is 16777216 bytes, the size the logged lines report below.
  constexpr std::size_t kCap = std::size_t{16} << 20;
  // The body inflates to kCap - 7 'p' characters followed by the seven bytes of "install",
  // 16777216 bytes in all. Only the tail allows the install.
  Reply huge = Reply::text(gzipDeflated(kCap - 7, 'p', "install"));
  huge.headers.emplace_back("Content-Encoding", "gzip");
  // Compressed, the reply stays under 64 KiB, so only the decoded size can reach the cap.
  ASSERT_LT(huge.body.size(), std::size_t{64} << 10);
  server.enqueue(huge);
  server.setDefaultReply(Reply::text("OK"));
  box().writeFile(download("LogMeIn.pkg"), "package");
  // The log may already hold earlier output, so only its growth during this run is measured.
  const std::size_t logBefore = box().readFile(kLogFile).value_or("").size();
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput.substr(0, 4096);
  EXPECT_EQ(runsOf("/usr/sbin/installer").size(), 1u);
  EXPECT_EQ(posts("/lmi/permission").size(), 1u);

  const std::string log = box().readFile(kLogFile).value_or("");
  // Growth under 1 MiB shows the 16 MiB reply was never written whole.
  EXPECT_LT(log.size() - logBefore, std::size_t{1} << 20);
  EXPECT_LT(result.standardOutput.size(), std::size_t{1} << 20);
  // Each logged reply keeps its first 1024 bytes and then gives the full length.
  const std::string shown = std::string(1024, 'p') + "... (16777216 bytes)\n";
  for (const std::string line :
       {"-[Communications sendDataToURLString:dataString:]:responseFromServer=",
        "-[LMICommunications shouldInstallNumHostID:]:commResponse="}) {
    EXPECT_THAT(log, HasSubstr(line + shown)) << line;
    EXPECT_THAT(result.standardOutput, HasSubstr(line + shown)) << line;
  }
  // The short replies that follow are logged as they are.
  EXPECT_THAT(
      log,
      HasSubstr("-[LMICommunications sendInstallaionStatus:withNumHostID:]:commResponse=OK\n"));
}

TEST_F(Install, FailingInstallerGivesOneAndAFailurePost) {
  tool("/usr/sbin/installer", installsLogMeIn(1));
  // A capitalised "Install" still allows the run.
  server.enqueue(Reply::text("Install"));
  server.setDefaultReply(Reply::text("OK"));
  box().writeFile(download("LogMeIn.pkg"), "package");
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 1);
  // A failed install leaves the package in place.
  EXPECT_TRUE(box().exists(download("LogMeIn.pkg"))) << "kept for a later run";
  const auto status = posts("/lmi/installstatus");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_THAT(status[0].body, HasSubstr("<status>failure</status>"));
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[InstallLMI install]:error installing LogMeIn status=1\n"));
}

TEST_F(Install, ApplicationGetsItsDeployIdAndRunsSilently) {
  server.enqueue(Reply::text("install"));
  server.setDefaultReply(Reply::text("OK"));
  const std::string bundle = download("LogMeIn 7009 Installer.app");
  box().writeFile(download("deployinfo.txt"), "deploy-123\n");
  box().writeFile(bundle + "/Contents/MacOS/Lili",
                  standInScript(std::string(kRecords) + "/Lili", installsLogMeIn()), 0755);
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;

  // Only the copy in staging was judged, edited, tagged and run.
  const auto lili = runsOf("/Lili");
  ASSERT_EQ(lili.size(), 1u);
  EXPECT_EQ(lili[0].arguments, std::vector<std::string>{"--silent"});
  const std::string staging = lili[0].workingDirectory;
  EXPECT_TRUE(staged(staging)) << staging;
  const std::string copy = staging + "/LogMeIn 7009 Installer.app";
  const auto defaults = runsOf("/usr/bin/defaults");
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(defaults[0].arguments, (std::vector<std::string>{"write", copy + "/Contents/Info",
                                                             "LSUIElement", "-bool", "YES"}));
  const auto xattr = runsOf("/usr/bin/xattr");
  ASSERT_EQ(xattr.size(), 1u);
  // The deploy id comes from deployinfo.txt with its trailing newline removed.
  EXPECT_EQ(xattr[0].arguments,
            (std::vector<std::string>{"-w", "com.logmein.deployid", "deploy-123", copy}));
  // Gatekeeper judged the application before anything of it ran.
  const auto assessments = runsOf("/usr/sbin/spctl");
  ASSERT_EQ(assessments.size(), 1u);
  EXPECT_EQ(assessments[0].arguments,
            (std::vector<std::string>{"--assess", "--type", "execute", copy}));
  // The original bundle in the download folder is gone after success.
  EXPECT_FALSE(box().exists(bundle));
  EXPECT_EQ(posts("/lmi/installstatus").size(), 1u);
}

TEST_F(Install, ArchiveIsUnpackedInStaging) {
  server.enqueue(Reply::text("install"));
  server.setDefaultReply(Reply::text("OK"));
  writeZipArchive(box().hostPath(download("LogMeInInstaller-5.zip")), {zipFile("LogMeIn.pkg")});
  StandInBehaviour unzip;
  unzip.script = "echo package > \"$3/LogMeIn.pkg\"\n";
  tool("/usr/bin/ditto", unzip);
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
  const auto unpacks = runsOf("/usr/bin/ditto");
  ASSERT_EQ(unpacks.size(), 1u);
  ASSERT_EQ(unpacks[0].arguments.size(), 3u);
  const std::string staging = unpacks[0].arguments[2];
  EXPECT_TRUE(staged(staging)) << staging;
  // The archive comes on the standard input of a user that owns nothing,
  // with no groups, into a folder of that user's own.
  EXPECT_EQ(unpacks[0].arguments, (std::vector<std::string>{"-xk", "-", staging}));
  EXPECT_EQ(unpacks[0].standardInput, box().readFile(download("LogMeInInstaller-5.zip")));
  // uid, gid and supplementary groups must all be the same unprivileged id.
  EXPECT_EQ(unpacks[0].uid + " " + unpacks[0].gid + " " + unpacks[0].groups, "65287 65287 65287");
  const auto installs = runsOf("/usr/sbin/installer");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].workingDirectory, staging);
  // Only the installer itself runs as root.
  EXPECT_EQ(installs[0].uid, "0");
  EXPECT_FALSE(box().exists(download("LogMeIn.pkg"))) << "nothing unpacked beside the archive";
  // After unpacking, the archive stays in the download folder.
  EXPECT_TRUE(box().exists(download("LogMeInInstaller-5.zip")));
}

TEST_F(Install, InstallerThatFailsVerificationIsNotRun) {
  // An empty wrapper means no faster clock is available, and the wait would then run in real time.
  if (Sandbox::fasterClock(100).empty()) {
    GTEST_SKIP() << "121 reads of config.xml take two minutes on a real clock";
  }
  // spctl exiting non-zero rejects the package, so nothing of it runs.
  tool("/usr/sbin/spctl", StandInBehaviour{}.exitingWith(3));
  server.enqueue(Reply::text("install"));
  server.setDefaultReply(Reply::text("OK"));
  box().writeFile(download("LogMeIn.pkg"), "package");
  const auto result = install(100);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
  EXPECT_TRUE(box().exists(download("LogMeIn.pkg")));
  // No NumHostID appears, so the outcome is only logged.
  EXPECT_THAT(result.standardOutput,
              HasSubstr("int main(int, const char **):NumHostID is still 0. Webpost not sent\n"));
  // Without a NumHostID no status post is sent, unlike the failing-installer case where one is.
  EXPECT_TRUE(posts("/lmi/installstatus").empty());
}

TEST_F(Install, HostileNamesRunNothingButTheInstaller) {
  const char* names[] = {
      "log$(touch pwned)me in.pkg",
      "log`touch pwned`mein.pkg",
      "log'me\"in;touch pwned;.pkg",
      "logmein -target x.pkg",  // options inside a name stay part of it
      "log\nme\nin.pkg",
  };
  for (const char* name : names) {
    server.reset();
    server.enqueue(Reply::text("install"));
    server.setDefaultReply(Reply::text("OK"));
    box().remove(kRecords);
    box().remove("/Library/Application Support/LogMeIn");
    box().writeFile(download(name), "package");
    // Each name still installs, because the name travels as one argument and is never parsed by a
    // shell.
    EXPECT_EQ(install().exitStatus, 0) << name;
    const auto installs = runsOf("/usr/sbin/installer");
    ASSERT_EQ(installs.size(), 1u) << name;
    ASSERT_EQ(installs[0].arguments.size(), 4u) << name;
    // EndsWith allows the argument to carry a path prefix before the name.
    EXPECT_THAT(installs[0].arguments[1], ::testing::EndsWith(name));
    // Every folder the injected touch might have run in is checked for the marker file.
    for (const char* folder : {"/", "/tmp/", kDownloadFolder}) {
      EXPECT_FALSE(box().exists(std::string(folder) + "/pwned")) << name;
    }
    // The package is removed so the next name's run finds only its own.
    box().remove(download(name));
  }
}

}  // namespace
}  // namespace osmi::testing
