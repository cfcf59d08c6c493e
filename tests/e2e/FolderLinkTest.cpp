#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "e2e/AgentSandbox.h"
#include "support/RecordingServer.h"
#include "support/StandIns.h"

namespace osmi::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSupport = "/Library/Application Support/LogMeIn";
constexpr const char* kDownloads = "/opt/local/share/osmira_mac/downloads";
constexpr const char* kVictim = "/home/victim";
constexpr uid_t kNobody = 65534;
constexpr const char* kSetPermission = "-[InstallLMI setPermission:]:";

// A member of the group that may write the agent's folders plants links
// there to another user's folder; root must change and remove nothing of
// it. The stand-in installer "installs" LogMeIn by writing its config.xml.
class FolderLink : public AgentSandbox {
 protected:
  void prepare() override {
    enableLogging();
    writeSettings(settings(7, server.baseURL()));
    for (const char* tool :
         {"/usr/sbin/spctl", "/usr/bin/ditto", "/usr/bin/defaults", "/usr/bin/xattr"}) {
      box().writeFile(tool, standInScript(std::string("/tmp/runs") + tool), 0755);
    }
    signerTools("/tmp/runs");
    StandInBehaviour installs;
    installs.script = "mkdir -p '" + std::string(kSupport) +
                      "'\nprintf '<config><dword name=\"numhostid\">2A</dword></config>' > '" +
                      kSupport + "/config.xml'\n";
    box().writeFile("/usr/sbin/installer", standInScript("/tmp/runs/installer", installs), 0755);
    server.setDefaultReply(Reply::text("install"));
  }
  bool installsSignedCode() const override { return true; }

  // Another user's private folder holding a plain file and, with
  // `installers`, what an installer-file clearing would take: a package and
  // a bundle.
  void layDownVictim(const std::string& folder = kVictim, bool installers = true) {
    if (installers) {
      box().writeFile(folder + "/LogMeIn.pkg", "victim package", 0600);
      box().writeFile(folder + "/LogMeInInstaller.app/Contents/MacOS/Lili", "victim program", 0700);
    }
    box().writeFile(folder + "/private.txt", "secret", 0600);
    for (const auto& entry : fs::recursive_directory_iterator(box().hostPath(folder))) {
      ::lchown(entry.path().c_str(), kNobody, kNobody);
    }
    ::chown(box().hostPath(folder).c_str(), kNobody, kNobody);
    ::chmod(box().hostPath(folder).c_str(), 0700);
  }

  // Mode, owner and bytes of everything below a folder, links not followed.
  std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> items;
    const std::string top = box().hostPath(folder);
    auto describe = [&](const fs::path& path) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) {
        return;
      }
      std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
      if (S_ISREG(info.st_mode)) {
        text += " " + box().readFile(folder + path.string().substr(top.size())).value_or("");
      }
      items[path.string().substr(top.size())] = text;
    };
    describe(top);
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(top, error)) {
      describe(entry.path());
    }
    return items;
  }

  mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(box().hostPath(path).c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  // "-install" or "-uninstall", ten times faster where that can be had.
  Sandbox::Result run(const std::string& job) {
    auto options = rootOptions();
    options.wrapper = Sandbox::fasterClock(10);
    return box().run({job}, options);
  }

  // LogMeIn installed, with an uninstaller that removes it.
  void layDownLogMeIn() {
    agent().writeConfig("1A2B");
    box().writeScript(std::string(kSupport) + "/uninstaller.sh",
                      "rm -rf \"" + std::string(kSupport) + "\"\n");
  }

  RecordingServer server;
};

// setPermission reaches the download folder by descriptors from "/": a link
// that a member of the group planted at the folder or above it is logged,
// and its target keeps its mode. The installer step reaches it the same way
// and says which link stopped it, so a root-only package behind the link is
// neither installed nor removed.
TEST_F(FolderLink, SetPermissionLeavesTheTargetOfALinkAlone) {
  struct Case {
    const char* name;
    std::string downloadRelative;  // below the agent folder
    std::string link;              // planted there, to the victim
  };
  const Case cases[] = {
      {"link at the download folder", "download", "/opt/local/share/osmira_mac/download"},
      {"link above the download folder", "stage/download", "/opt/local/share/osmira_mac/stage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box().remove(kVictim);
    box().remove(c.link);
    layDownVictim(kVictim, /*installers=*/false);
    box().makeDirectory(std::string(kVictim) + "/download", 0700);
    ::chown(box().hostPath(std::string(kVictim) + "/download").c_str(), kNobody, kNobody);
    box().writeFile(std::string(kVictim) + "/download/LogMeIn.pkg", "root-only package", 0600);
    box().makeSymlink(kVictim, c.link);
    ASSERT_EQ(::lchown(box().hostPath(c.link).c_str(), kNobody, kNobody), 0);
    PlistText root = settings(7, server.baseURL());
    const std::string plain = "<string>download</string>";
    root.xml.replace(root.xml.find(plain), plain.size(),
                     "<string>" + c.downloadRelative + "</string>");
    writeSettings(root);
    agent().writeConfig("1A2B");  // the wait ends at once
    ::chmod(box().hostPath(kInstallPath).c_str(), 0700);
    const auto before = snapshot(kVictim);

    const auto result = run("-install");

    EXPECT_FALSE(result.timedOut());
    EXPECT_EQ(snapshot(kVictim), before);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(readStandInRuns(box().hostPath("/tmp/runs/installer")).empty());
    EXPECT_THAT(
        result.standardOutput,
        HasSubstr("-[InstallLMI install]:download folder " + std::string(kInstallPath) + "/" +
                  c.downloadRelative + ": " + c.link + " is a link that is not root's\n"));
    EXPECT_THAT(result.standardOutput,
                HasSubstr(kSetPermission + std::string("link left as it is:") + c.link + "\n"));
    EXPECT_THAT(result.standardOutput, HasSubstr(kSetPermission + std::string("path:") +
                                                 kInstallPath + "/" + c.downloadRelative + "\n"));
    EXPECT_EQ(modeOf(kInstallPath), 0711u) << "the folders above the link are still handled";
  }
}

// Root's own link on the way to the download folder (at the folder or above
// it, absolute or relative) lies in a folder only root can change: it is
// followed, and the package behind it installs. The same link in the
// download folder, which the group can change, stops the install with a
// line that names it, and what lies behind it is left as it is.
TEST_F(FolderLink, RootsLinkOnTheWayIsFollowedOnlyInAFolderOnlyRootCanChange) {
  const std::string agent = kInstallPath;
  struct Case {
    const char* name;
    std::string downloadRelative;
    std::string link;
    std::string target;   // the link's text
    std::string folder;   // the folder the package is found in
    std::string refusal;  // empty: installs
  };
  const Case cases[] = {
      {"link at the download folder", "download", agent + "/download", "/srv/download",
       "/srv/download", ""},
      {"relative link above the download folder", "stage/download", agent + "/stage",
       "../../../../srv/stage", "/srv/stage/download", ""},
      {"link in the download folder", "download/current", agent + "/download/current",
       "/srv/current", "/srv/current", " is a link in a folder others can change"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box().remove("/srv");
    box().remove("/tmp/runs");
    box().remove(std::string(kSupport));
    box().remove(agent + "/stage");
    box().remove(kDownloadFolder);
    if (c.link != kDownloadFolder) {
      box().makeDirectory(kDownloadFolder, 0775);
    }
    box().makeDirectory(c.folder, 0700);
    box().writeFile(c.folder + "/LogMeIn.pkg", "package", 0600);
    box().makeSymlink(c.target, c.link);
    PlistText root = settings(7, server.baseURL());
    const std::string plain = "<string>download</string>";
    root.xml.replace(root.xml.find(plain), plain.size(),
                     "<string>" + c.downloadRelative + "</string>");
    writeSettings(root);

    const auto result = run("-install");

    EXPECT_FALSE(result.timedOut());
    const std::string downloads = agent + "/" + c.downloadRelative;
    const auto installs = readStandInRuns(box().hostPath("/tmp/runs/installer"));
    if (c.refusal.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
      EXPECT_EQ(installs.size(), 1u) << result.standardOutput;
      EXPECT_THAT(result.standardOutput, Not(HasSubstr("link left as it is")));
      EXPECT_EQ(modeOf(c.folder), 0775u) << "setPermission followed the link too";
      EXPECT_FALSE(box().exists(c.folder + "/LogMeIn.pkg")) << "removed once installed";
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_TRUE(installs.empty());
      EXPECT_THAT(result.standardOutput, HasSubstr("-[InstallLMI install]:download folder " +
                                                   downloads + ": " + c.link + c.refusal + "\n"));
      EXPECT_THAT(result.standardOutput, Not(HasSubstr("no installer file found")));
      EXPECT_THAT(result.standardOutput,
                  HasSubstr(kSetPermission + std::string("link left as it is:") + c.link + "\n"));
      EXPECT_EQ(modeOf(c.folder), 0700u);
      EXPECT_EQ(box().readFile(c.folder + "/LogMeIn.pkg"), "package");
    }
  }
}

// An administrator moved /opt/local and left root's link in its place: the
// settings, the log and the download folder are all reached through it, and
// the install goes on.
TEST_F(FolderLink, MovedOptLocalStillInstalls) {
  box().makeDirectory("/srv");
  const std::string command = "mv " + box().hostPath("/opt/local") + " " + box().hostPath("/srv");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  box().makeSymlink("/srv/local", "/opt/local");
  box().writeFile("/srv/local/share/osmira_mac/download/LogMeIn.pkg", "package");

  const auto result = run("-install");

  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
  EXPECT_EQ(readStandInRuns(box().hostPath("/tmp/runs/installer")).size(), 1u);
  EXPECT_THAT(result.standardOutput, Not(HasSubstr("treated as missing")));
  EXPECT_THAT(result.standardOutput, HasSubstr("int main(int, const char **):regid=7\n"));
  EXPECT_FALSE(box().exists("/srv/local/share/osmira_mac/download/LogMeIn.pkg"));
}

// The clearing of the downloads folder opens it without following a link:
// another user's folder behind one keeps every file, in both jobs that
// clear it.
TEST_F(FolderLink, UninstallClearsNothingBehindALink) {
  for (const char* job : {"-uninstall", "-install"}) {
    SCOPED_TRACE(job);
    box().remove(kVictim);
    box().remove(kDownloads);
    box().remove("/tmp/runs");
    layDownVictim();
    box().makeSymlink(kVictim, kDownloads);
    layDownLogMeIn();
    box().writeFile(std::string(kDownloadFolder) + "/LogMeIn.pkg", "package");
    const auto before = snapshot(kVictim);

    const auto result = run(job);

    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
    EXPECT_EQ(snapshot(kVictim), before);
    EXPECT_THAT(result.standardOutput,
                Not(HasSubstr("-[UninstallLMI unInstall]:Removing install file")));
    EXPECT_THAT(result.standardOutput, HasSubstr("-[UninstallLMI unInstall]:Inside uninstall\n"));
  }
  // A real folder there is still cleared of its installer files.
  box().remove(kDownloads);
  layDownVictim(kDownloads);
  layDownLogMeIn();
  EXPECT_EQ(run("-uninstall").exitStatus, 0);
  EXPECT_EQ(box().list(kDownloads), std::vector<std::string>{"private.txt"});
}

// After an ordinary install the folders above the download folder have only
// gained search permission for group and others; the download folder is
// 0775 as before.
TEST_F(FolderLink, InstallOnlyAddsSearchPermissionAboveTheDownloadFolder) {
  struct Folder {
    std::string path;
    mode_t before;
    mode_t after;
  };
  const Folder folders[] = {
      {"/opt", 0700, 0711},
      {"/opt/local", 0750, 0751},
      {"/opt/local/share", 02750, 02751},                // setgid kept
      {kInstallPath, 01770, 01771},                      // sticky and group write kept
      {std::string(kInstallPath) + "/bin", 0700, 0700},  // beside the path: untouched
      {kDownloadFolder, 0700, 0775},
  };
  for (const auto& folder : folders) {
    ASSERT_EQ(::chmod(box().hostPath(folder.path).c_str(), folder.before), 0) << folder.path;
  }
  box().writeFile(std::string(kDownloadFolder) + "/LogMeIn.pkg", "package");

  const auto result = run("-install");

  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
  EXPECT_EQ(readStandInRuns(box().hostPath("/tmp/runs/installer")).size(), 1u);
  for (const auto& folder : folders) {
    EXPECT_EQ(modeOf(folder.path), folder.after) << folder.path;
  }
  EXPECT_THAT(result.standardOutput,
              HasSubstr(kSetPermission + std::string("path:") + kDownloadFolder + "\n" +
                        kSetPermission + "path:" + kInstallPath + "\n"));
}

}  // namespace
}  // namespace osmi::testing
