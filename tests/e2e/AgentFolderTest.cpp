#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/AgentSandbox.h"

namespace osmi::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uid_t kAttacker = 65534;  // nobody
constexpr gid_t kGroup = 65534;     // nogroup, the agent's group here
constexpr const char* kPwned = "/tmp/pwned";
constexpr const char* kEvil = "/tmp/evil";

// An agent folder that an older version left open to the agent's group
// (0775), as a member of that group finds it.
class AgentFolder : public AgentSandbox {
 protected:
  void prepare() override {
    enableLogging();
    ASSERT_EQ(::chown(box().hostPath(kInstallPath).c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(box().hostPath(kInstallPath).c_str(), 0775), 0);
    // What the planted settings would have root run (a program of root's:
    // the settings pick any): it leaves a mark.
    box().writeScript(std::string(kEvil) + "/bin/osmi_register", "echo \"$@\" >> /tmp/pwned\n");
  }

  // Renames the entry `name` of the agent folder away, as the group member
  // can, and plants a folder of the attacker's own in its place.
  void swap(const std::string& name) {
    const std::string path = std::string(kInstallPath) + "/" + name;
    ASSERT_EQ(::rename(box().hostPath(path).c_str(), box().hostPath(path + ".old").c_str()), 0);
    box().makeDirectory(path);
    ASSERT_EQ(::chown(box().hostPath(path).c_str(), kAttacker, kAttacker), 0);
  }

  void giveToAttacker(const std::string& path) {
    ASSERT_EQ(::lchown(box().hostPath(path).c_str(), kAttacker, kAttacker), 0) << path;
  }

  mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(box().hostPath(path).c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  // settings(0) with the agent's folder moved to the attacker's.
  PlistText attackersSettings() {
    PlistText root = settings(0);
    const std::string plain = "<string>" + std::string(kInstallPath) + "</string>";
    root.xml.replace(root.xml.find(plain), plain.size(),
                     "<string>" + std::string(kEvil) + "</string>");
    return root;
  }

  const std::string closedLine =
      std::string(kSignature) + ":closed " + kInstallPath + ": mode 0775 -> 0755";
};

// The attack: "config/" or "bin/" of the open agent folder renamed away and
// the attacker's own planted, holding settings with "dcregid" 0 that point
// at the attacker's osmi_register, or that program itself. Root closes the
// agent folder, trusts neither the planted settings nor the planted program,
// and runs nothing of the attacker's.
TEST_F(AgentFolder, SwappedFoldersRunNothingOfTheAttackers) {
  const std::string settingsLine = "+[GlobalPreferences setStaticInstance:]:settings file " +
                                   std::string(kSettings) + " treated as missing: " + kInstallPath +
                                   "/config is a folder that is not root's";
  const std::string programLine = std::string(kSignature) + ":not running " + kExecutableFolder +
                                  "/osmi_register: " + kExecutableFolder +
                                  " is a folder that is not root's";
  struct Case {
    const char* name;
    const char* swapped;
    std::string logged;
  };
  const Case cases[] = {
      {"planted settings", "config", settingsLine},
      {"planted osmi_register", "bin", programLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings(settings(0));
    swap(c.swapped);
    if (std::string(c.swapped) == "config") {
      box().writeFile(kSettings, attackersSettings().document());
      giveToAttacker(kSettings);
    } else {
      box().writeScript(std::string(kExecutableFolder) + "/osmi_register",
                        "echo \"$@\" >> /tmp/pwned\n");
      giveToAttacker(std::string(kExecutableFolder) + "/osmi_register");
    }

    const auto result = runAsRoot();

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(box().exists(kPwned)) << box().readFile(kPwned).value_or("");
    EXPECT_EQ(modeOf(kInstallPath), 0755u);
    const auto messages = logMessages();
    EXPECT_THAT(messages, Contains(closedLine));
    EXPECT_THAT(messages, Contains(c.logged));
    EXPECT_THAT(messages, Contains(std::string(kSignature) + ":RegID is still 0, exiting"));

    // Back to the layout for the next row; the folder open again.
    const std::string path = std::string(kInstallPath) + "/" + c.swapped;
    box().remove(path);
    ASSERT_EQ(::rename(box().hostPath(path + ".old").c_str(), box().hostPath(path).c_str()), 0);
    ASSERT_EQ(::chmod(box().hostPath(kInstallPath).c_str(), 0775), 0);
    box().remove(kLogFile);
    box().remove(kPwned);
  }
}

// Nothing swapped: the open folders on the way are closed (sticky ones left
// alone), the settings are read, and the real osmi_register runs for
// "dcregid" 0 and registers.
TEST_F(AgentFolder, OpenFoldersAreClosedAndTheRealRegistrationRuns) {
  struct Folder {
    std::string path;
    mode_t before;
    mode_t after;
  };
  const Folder folders[] = {
      {"/opt", 0775, 0755},       {"/opt/local", 01777, 01777},  {"/opt/local/share", 02777, 02755},
      {kInstallPath, 0775, 0755}, {kDownloadFolder, 0775, 0775},  // below the agent folder: as
                                                                  // setPermission leaves it
  };
  for (const auto& folder : folders) {
    ASSERT_EQ(::chmod(box().hostPath(folder.path).c_str(), folder.before), 0) << folder.path;
  }
  writeSettings(settings(0));
  box().writeFile("/tmp/registered.plist", settings(4242).document());
  box().writeScript(std::string(kExecutableFolder) + "/osmi_register",
                    "echo ran >> /tmp/register.runs\n"
                    "cp /tmp/registered.plist " +
                        std::string(kSettings) + "\n");

  const auto result = runAsRoot({"-bogus"});

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(box().readFile("/tmp/register.runs"), "ran\n");
  for (const auto& folder : folders) {
    EXPECT_EQ(modeOf(folder.path), folder.after) << folder.path;
  }
  const auto messages = logMessages();
  ASSERT_GE(messages.size(), 8u);
  EXPECT_EQ(messages[0], std::string(kSignature) + ":LogMeIn handler");
  EXPECT_EQ(messages[1], std::string(kSignature) + ":closed /opt: mode 0775 -> 0755");
  EXPECT_EQ(messages[2], std::string(kSignature) + ":closed /opt/local/share: mode 2777 -> 2755");
  EXPECT_EQ(messages[3], closedLine);
  EXPECT_EQ(messages[4], std::string(kSignature) + ":regid=0");
  EXPECT_EQ(messages[5], std::string(kSignature) + ":agentInstallPath=" + kInstallPath);
  EXPECT_EQ(messages[6], std::string(kSignature) + ":current regid=4242");
  EXPECT_THAT(result.standardOutput, Not(HasSubstr("treated as missing")));
}

}  // namespace
}  // namespace osmi::testing
