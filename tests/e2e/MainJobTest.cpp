/*
 * End-to-end tests that run the main job as root inside an agent sandbox and check what it sends
 * to a recording server. Each test writes settings that point at server.baseURL(), sets the
 * server's reply, runs the job, and then inspects the recorded requests, standard output and
 * sandbox files. A plain run posts a host registration. A run with "-uninstall" runs LogMeIn's
 * uninstaller script, clears downloads and posts an uninstall status. The proxy tests add a
 * proxysettings section aimed at a local proxy or at a port nobody listens on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "e2e/AgentSandbox.h"
#include "support/RecordingServer.h"
#include "support/TestProxy.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;

// After the uninstaller has run, the presence of this folder decides the status that is reported;
// a plain file at this path counts as no folder at all.
constexpr const char* kSupport = "/Library/Application Support/LogMeIn";

class MainJob : public AgentSandbox {
 protected:
  void prepare() override {
    enableLogging();
    // The tests expect this config to yield NumHostID 6699 in the body and the log;
    // MissingConfigPostsZero removes it and expects 0.
    agent().writeConfig("1A2B");  // 6699
  }
  // Each test gets its own server, so request counts start at zero unless a loop reuses it, which
  // is why the loops call reset().
  RecordingServer server;
};

TEST_F(MainJob, ReportsTheNumHostIDToTheRegistrationEndpoint) {
  // With only rid and URL given, the query carries mid=1001 and sid=2002, as the expected target
  // shows.
  writeSettings(settings(7, server.baseURL()));
  server.setDefaultReply(Reply::text("OK"));
  const auto result = runAsRoot();
  EXPECT_EQ(result.exitStatus, 0);
  ASSERT_EQ(server.requestCount(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/lmi/hostreg?mid=1001&sid=2002&rid=7&atype=MAC");
  // On the direct road the request has this Content-Type; through a proxy it has none (see
  // ReportsThroughAnAuthenticatingProxy), and ProxyThatIsDownFallsBackToTheDirectRoad relies on
  // that difference.
  EXPECT_EQ(request.header("Content-Type"), "application/html");
  EXPECT_THAT(request.body, HasSubstr("<wpmaclmihostregrel><regid>7</regid><regtype>MAC</regtype>"
                                      "<lmihostid>6699</lmihostid></wpmaclmihostregrel>"));
  EXPECT_THAT(result.standardOutput,
              HasSubstr("int main(int, const char **):Current LMI NumHostID=6699\n"));
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[LMICommunications sendNumHostID:]:commResponse=OK\n"));
  // The job removes its lock file before exiting, even on success.
  EXPECT_FALSE(box().exists(kLockFile));
}

// An empty body counts as no reply and is retried, up to three posts. Any body counts as a reply,
// even one with status 500, and stops the retries.
TEST_F(MainJob, RepliesDecideTheNumberOfAttempts) {
  struct Case {
    const char* what;
    Reply reply;
    std::size_t attempts;
  } const cases[] = {
      {"empty replies: three attempts", Reply::text(""), 3},
      {"an error status with a body is a reply", Reply{500, {}, "server trouble"}, 1},
      {"a body on the first attempt ends it", Reply::text("accepted"), 1},
  };
  writeSettings(settings(7, server.baseURL()));
  for (const auto& c : cases) {
    // The settings are written once, but the server is reset per case so each count covers one
    // run.
    server.reset();
    server.setDefaultReply(c.reply);
    EXPECT_EQ(runAsRoot().exitStatus, 0) << c.what;
    EXPECT_EQ(server.requestCount(), c.attempts) << c.what;
  }
}

TEST_F(MainJob, QueryValuesAreWrittenAsHeld) {
  // The mid -5 and sid 0 must appear verbatim, without clamping or reformatting.
  writeSettings(settings(7, server.baseURL(), "MAC", -5, 0));
  server.setDefaultReply(Reply::text("OK"));
  EXPECT_EQ(runAsRoot().exitStatus, 0);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].query(), "mid=-5&sid=0&rid=7&atype=MAC");
}

TEST_F(MainJob, BlankInTheAgentTypeMeansNoRequest) {
  // An agent type containing a space makes the job send nothing, yet it still exits 0.
  writeSettings(settings(7, server.baseURL(), "MAC OS"));
  const auto result = runAsRoot();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MainJob, MissingConfigPostsZero) {
  box().remove(kConfig);
  writeSettings(settings(7, server.baseURL()));
  server.setDefaultReply(Reply::text("OK"));
  EXPECT_EQ(runAsRoot().exitStatus, 0);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_THAT(server.requests()[0].body, HasSubstr("<lmihostid>0</lmihostid>"));
}

TEST_F(MainJob, ReportsThroughAnAuthenticatingProxy) {
  struct Case {
    const char* what;
    TestProxy::Kind kind;
    TestProxy::Auth auth;
  } const cases[] = {
      {"tinyproxy, Basic", TestProxy::kTinyproxy, TestProxy::kBasic},
      {"squid, Digest", TestProxy::kSquid, TestProxy::kDigest},
  };
  for (const auto& c : cases) {
    // A missing proxy is recorded as a failure here, while RefusedProxyLoginGivesTheProxysPage
    // only skips.
    if (!TestProxy::available(c.kind, c.auth)) {
      ADD_FAILURE() << c.what << ": proxy not installed";
      continue;
    }
    TestProxy proxy({c.kind, c.auth, "alice", "s3cret-pass"});
    agent().addSection("proxysettings",
                       agent().proxySection(proxy.host(), proxy.port(), "alice", "s3cret-pass"));
    writeSettings(settings(7, server.baseURL()));
    server.reset();
    server.setDefaultReply(Reply::text("OK"));
    const auto result = runAsRoot();
    EXPECT_EQ(result.exitStatus, 0) << c.what;
    ASSERT_EQ(server.requestCount(), 1u) << c.what << "\n" << result.standardOutput;
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST") << c.what;
    EXPECT_EQ(request.query(), "mid=1001&sid=2002&rid=7&atype=MAC") << c.what;
    EXPECT_FALSE(request.header("Content-Type").has_value()) << c.what;
    EXPECT_THAT(request.body, HasSubstr("<lmihostid>6699</lmihostid>")) << c.what;
    // The proxy's own log proves that the request travelled through it and not by the direct
    // fallback.
    EXPECT_TRUE(proxy.waitForLog("/lmi/hostreg")) << c.what << ": did not pass the proxy";
    // The proxy password must not leak into standard output or the log file.
    EXPECT_THAT(result.standardOutput, ::testing::Not(HasSubstr("s3cret"))) << c.what;
    EXPECT_THAT(box().readFile(kLogFile).value_or(""), ::testing::Not(HasSubstr("s3cret")));
  }
}

TEST_F(MainJob, RefusedProxyLoginGivesTheProxysPage) {
  if (!TestProxy::available(TestProxy::kSquid, TestProxy::kDigest)) {
    GTEST_SKIP() << "squid not installed";
  }
  TestProxy proxy({TestProxy::kSquid, TestProxy::kDigest, "alice", "right"});
  agent().addSection("proxysettings",
                     agent().proxySection(proxy.host(), proxy.port(), "alice", "wrong"));
  writeSettings(settings(7, server.baseURL()));
  server.setDefaultReply(Reply::text("OK"));
  const auto result = runAsRoot();
  EXPECT_EQ(result.exitStatus, 0);
  // The proxy's refusal is a reply: one attempt, and no direct request.
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[LMICommunications sendNumHostID:]:commResponse="));
  // The logged response must be non-empty, so it is the proxy's refusal page rather than nothing.
  EXPECT_THAT(result.standardOutput, ::testing::Not(HasSubstr("commResponse=\n")));
}

TEST_F(MainJob, ProxyThatIsDownFallsBackToTheDirectRoad) {
  agent().addSection("proxysettings",
                     agent().proxySection("127.0.0.1", unusedLoopbackPort(), "alice", "secret"));
  writeSettings(settings(7, server.baseURL()));
  server.setDefaultReply(Reply::text("OK"));
  EXPECT_EQ(runAsRoot().exitStatus, 0);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/html");
}

class Uninstall : public MainJob {
 protected:
  static constexpr const char* kDownloads = "/opt/local/share/osmira_mac/downloads";
  void layDownLogMeIn(bool uninstallerRemovesFolder) {
    // The script's exit code is the opposite of the outcome. Exiting 3 after removing the folder
    // is reported as success, and exiting 0 with the folder kept is reported as failure.
    box().writeScript(std::string(kSupport) + "/uninstaller.sh",
                      uninstallerRemovesFolder
                          ? "rm -rf \"/Library/Application Support/LogMeIn\"\nexit 3\n"
                          : "exit 0\n");
    // The .pkg files (of either case) and the .app bundle are expected to go; the .zip and
    // notes.txt stay.
    box().writeFile(std::string(kDownloads) + "/LogMeIn.pkg", "pkg");
    box().writeFile(std::string(kDownloads) + "/logmein-installer.PKG", "pkg");
    box().writeFile(std::string(kDownloads) + "/LogMeInInstaller.app/Contents/MacOS/Lili", "app");
    box().writeFile(std::string(kDownloads) + "/LogMeInInstaller.zip", "zip");
    box().writeFile(std::string(kDownloads) + "/notes.txt", "keep");
    box().makeDirectory("/Applications/LogMeIn");
  }
};

TEST_F(Uninstall, ReportsSuccessWhenTheSupportFolderIsGone) {
  writeSettings(settings(7, server.baseURL()));
  layDownLogMeIn(true);
  server.setDefaultReply(Reply::text("OK"));
  const auto result = runAsRoot({"-uninstall"});
  EXPECT_EQ(result.exitStatus, 0);
  ASSERT_EQ(server.requestCount(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.target, "/lmi/uninstallstatus?mid=1001&sid=2002&rid=7&atype=MAC");
  EXPECT_THAT(request.body, HasSubstr("<status>success</status>"));
  EXPECT_THAT(request.body, HasSubstr("<numhostid>6699</numhostid>"));
  EXPECT_TRUE(std::regex_search(
      request.body,
      std::regex("<mndtime>[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}</mndtime>")))
      << request.body;
  // Exit 3 is logged as 768, which is 3 × 256 and matches a raw wait status.
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[UninstallLMI unInstall]:LMI uninstallStatus=768\n"));
  EXPECT_EQ(box().list(kDownloads),
            (std::vector<std::string>{"LogMeInInstaller.zip", "notes.txt"}));
  EXPECT_FALSE(box().exists("/Applications/LogMeIn"));
}

TEST_F(Uninstall, ReportsFailureWhenTheSupportFolderStays) {
  writeSettings(settings(7, server.baseURL()));
  layDownLogMeIn(false);
  server.setDefaultReply(Reply::text("OK"));
  EXPECT_EQ(runAsRoot({"-uninstall"}).exitStatus, 0);
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_THAT(server.requests()[0].body, HasSubstr("<status>failure</status>"));
  EXPECT_EQ(box().list(kDownloads),
            (std::vector<std::string>{"LogMeInInstaller.zip", "notes.txt"}));
}

TEST_F(Uninstall, PlainFileInPlaceOfTheFolderMeansNothingToDo) {
  writeSettings(settings(7, server.baseURL()));
  // Replacing the folder with a file checks that the job tests for a directory, not merely for the
  // path's existence.
  box().remove(kSupport);
  box().writeFile(kSupport, "not a folder");
  const auto result = runAsRoot({"-uninstall"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[LMICommunications unInstallLMI:]:LMI directory does not exist\n"));
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace osmi::testing
