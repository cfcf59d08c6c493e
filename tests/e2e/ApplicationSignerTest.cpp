#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/InstallSandbox.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;

// An installer application in the download folder, signed with each of the
// chains Apple issues; Gatekeeper (the spctl stand-in) accepts them all, as
// it accepts any Developer ID. Only the Developer ID Application
// certificate of the built-in team runs.
class ApplicationSigner : public InstallSandbox {};

TEST_F(ApplicationSigner, OnlyTheTeamsDeveloperIdApplicationRuns) {
  const std::string team = platform::builtInInstallerTeam();
  const std::string other = team == "ZZZZZ99999" ? "YYYYY88888" : "ZZZZZ99999";
  const struct {
    const char* name;
    CertificateChain chain;
    bool installs;
  } cases[] = {
      {"the team's Developer ID Application", developerIdApplicationChain(team), true},
      {"the team's Apple Development certificate", appleDevelopmentChain(team), false},
      {"another team's Developer ID Application", developerIdApplicationChain(other), false},
      {"the team's Mac App Store certificate", macAppStoreChain(team), false},
  };
  const std::string bundle = download("LogMeIn 7009 Installer.app");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.enqueue(Reply::text("install"));
    server.setDefaultReply(Reply::text("OK"));
    box().remove(kRecords);
    box().remove(bundle);
    // LogMeIn is there already, so that a refused run finds a NumHostID at
    // once and posts its failure; the installer would rewrite it.
    agent().writeConfig("1F");
    box().writeFile(bundle + "/Contents/MacOS/Lili",
                    standInScript(std::string(kRecords) + "/Lili", installsLogMeIn()), 0755);
    tool(platform::kCodeSignatureTool, applicationSignedWith(c.chain));

    const auto result = install();

    EXPECT_FALSE(result.timedOut());
    EXPECT_EQ(result.exitStatus, c.installs ? 0 : 1) << result.standardOutput;
    EXPECT_EQ(runsOf(platform::kCodeSignatureTool).size(), 1u);
    const auto lili = runsOf("/Lili");
    const auto status = posts("/lmi/installstatus");
    ASSERT_EQ(status.size(), 1u);
    if (c.installs) {
      ASSERT_EQ(lili.size(), 1u);
      EXPECT_TRUE(staged(lili[0].workingDirectory)) << lili[0].workingDirectory;
      EXPECT_FALSE(box().exists(bundle));
      EXPECT_THAT(status[0].body,
                  HasSubstr("<numhostid>42</numhostid><proxy></proxy><status>success</status>"));
    } else {
      EXPECT_TRUE(lili.empty());
      EXPECT_THAT(result.standardOutput,
                  HasSubstr("-[InstallLMI install]:installer not signed by the Developer ID of "
                            "team " +
                            team + "\n"));
      EXPECT_TRUE(runsOf("/usr/bin/defaults").empty());
      EXPECT_TRUE(runsOf("/usr/bin/xattr").empty());
      EXPECT_TRUE(box().exists(bundle)) << "kept for a later run";
      EXPECT_THAT(status[0].body,
                  HasSubstr("<numhostid>31</numhostid><proxy></proxy><status>failure</status>"));
    }
    EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
  }
}

}  // namespace
}  // namespace osmi::testing
