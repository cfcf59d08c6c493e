#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/install/CodeSignature.h"
#include "support/AgentLayout.h"
#include "support/StandIns.h"

namespace osmi::testing {

// Each test gets a fresh agent layout in a fresh sandbox; without a mount
// namespace of our own (not root, no overlay) the test is skipped.
class AgentSandbox : public ::testing::Test {
 protected:
  static constexpr const char* kLogFolder = AgentLayout::kLogFolder;
  static constexpr const char* kLogFile = AgentLayout::kLogFile;
  static constexpr const char* kFallbackLog = AgentLayout::kFallbackLog;
  static constexpr const char* kSettings = AgentLayout::kSettings;
  static constexpr const char* kInstallPath = AgentLayout::kInstallPath;
  static constexpr const char* kExecutableFolder = AgentLayout::kExecutableFolder;
  static constexpr const char* kDownloadFolder = AgentLayout::kDownloadFolder;
  static constexpr const char* kLockFile = AgentLayout::kLockFile;
  static constexpr const char* kConfig = AgentLayout::kConfig;
  static constexpr const char* kPassword = "e2eSettingsPassword0123456789abc";
  static constexpr const char* kSignature = "int main(int, const char **)";

  void SetUp() final {
    std::string why;
    if (!Sandbox::available(&why)) {
      GTEST_SKIP() << why;
    }
    if (installsSignedCode() && trustsNoInstaller()) {
      GTEST_SKIP() << kNoInstallerTeam;
    }
    agent_.emplace(kPassword);
    prepare();
  }
  // What a fixture lays down in its fresh sandbox before each test; not
  // called when the test is skipped.
  virtual void prepare() {}
  // True for a fixture whose runs need an installer that passes the signer
  // check: in a build that trusts no signer its tests are skipped.
  virtual bool installsSignedCode() const { return false; }

  AgentLayout& agent() { return *agent_; }
  Sandbox& box() { return agent_->box(); }
  void enableLogging(const std::string& buildDate = "2026-12-01 (e2e)\n") {
    agent_->enableLogging(buildDate);
  }
  PlistText settings(int64_t regId, const std::string& baseURL = "",
                     const std::string& agentType = "MAC", int64_t memberId = 1001,
                     int64_t siteId = 2002) const {
    return agent_->settings(regId, baseURL, agentType, memberId, siteId);
  }
  void writeSettings(const PlistText& root) { agent_->writeSettings(root); }
  Sandbox::RunOptions rootOptions() const { return agent_->rootOptions(); }
  Sandbox::Result runAsRoot(const std::vector<std::string>& arguments = {}) {
    return agent_->runAsRoot(arguments);
  }
  std::vector<std::string> logMessages() const { return agent_->logMessages(); }

  // Stand-ins for pkgutil and codesign at their places, naming the signer
  // that the shipped binary trusts; each records into records + its path.
  void signerTools(const std::string& records) {
    const std::string team = platform::builtInInstallerTeam();
    for (const auto& [path, behaviour] :
         {std::pair{platform::kPackageSignatureTool, packageSignedBy(team)},
          std::pair{platform::kCodeSignatureTool, applicationSignedBy(team)}}) {
      box().writeFile(path, standInScript(records + path, behaviour), 0755);
    }
  }
  // Why a test whose installer must pass is skipped in a build that trusts
  // no signer.
  static constexpr const char* kNoInstallerTeam =
      "this build trusts no installer signer (OSMI_INSTALLER_TEAM_ID is empty): configure it "
      "without the option (LogMeIn's team) or with -DOSMI_INSTALLER_TEAM_ID=<team> to run "
      "installs";
  static bool trustsNoInstaller() { return platform::builtInInstallerTeam().empty(); }

 private:
  std::optional<AgentLayout> agent_;
};

}  // namespace osmi::testing
