#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lmi/InstallLMI.h"
#include "platform/CodeSignature.h"
#include "settings/GlobalPreferences.h"
#include "support/FakeSleeper.h"
#include "support/SettingsFixture.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using testing::linesStartingWith;
using testing::readFile;
using testing::ScopedWorkingDirectory;
using testing::StandInBehaviour;
using testing::StandInRun;
using testing::StandInTool;
using testing::TempDir;
using testing::writeFile;
using Strings = std::vector<std::string>;

constexpr const char* kInstall = "-[InstallLMI install]:";

std::string physical(const std::string& path) { return fs::canonical(path).string(); }

// A download folder with stand-ins for every tool in a folder beside it.
// Tools accept everything and print nothing unless a test says otherwise.
class InstallLMITest : public ::testing::Test {
 protected:
  InstallLMITest() { fs::create_directories(downloads()); }

  std::string downloads() const { return root_.file("downloads"); }

  // (Re)writes the stand-in for one tool.
  StandInTool& tool(std::optional<StandInTool>& slot, const std::string& name,
                    const StandInBehaviour& behaviour = {}) {
    fs::remove_all(root_.file("tools/" + name + ".runs"));
    slot.emplace(root_.file("tools/" + name), behaviour);
    return *slot;
  }

  InstallLMI::Tools tools() {
    if (!ditto_) tool(ditto_, "ditto");
    if (!defaults_) tool(defaults_, "defaults");
    if (!xattr_) tool(xattr_, "xattr");
    if (!installer_) tool(installer_, "installer");
    if (!spctl_) tool(spctl_, "spctl");
    InstallLMI::Tools tools;
    tools.ditto = ditto_->path();
    tools.defaults = defaults_->path();
    tools.xattr = xattr_->path();
    tools.installer = installer_->path();
    tools.assessment = spctl_->path();
    return tools;
  }

  // An installer application in the download folder whose program is a
  // stand-in recording outside the bundle (which goes after success).
  StandInTool& application(const std::string& name, const StandInBehaviour& behaviour = {}) {
    lili_.emplace(downloads() + "/" + name + "/Contents/MacOS/Lili", behaviour,
                  root_.file("lili.runs"));
    return *lili_;
  }

  // Runs install on the folder and keeps its log lines.
  bool install(const std::string& folder) {
    InstallLMI installer(folder, tools());
    ::testing::internal::CaptureStdout();
    const bool result = installer.install();
    log_ = linesStartingWith(::testing::internal::GetCapturedStdout(), kInstall);
    return result;
  }
  bool install() { return install(downloads()); }

  Strings logged(const Strings& texts) const { return testing::withPrefix(kInstall, texts); }

  TempDir root_;
  testing::FakeSleeper sleeper_;
  std::optional<StandInTool> ditto_, defaults_, xattr_, installer_, spctl_, lili_;
  Strings log_;
};

TEST_F(InstallLMITest, InstallsAPackageAndRemovesIt) {
  writeFile(downloads() + "/LogMeIn.pkg", "package");
  writeFile(downloads() + "/deployinfo.txt", "id");
  tool(installer_, "installer",
       StandInBehaviour().printing("installer: Package name is LogMeIn\ndone\n"));

  EXPECT_TRUE(install());

  const std::string d = downloads();
  EXPECT_EQ(log_, logged({"Starting installation", "installPath " + d, "zip file " + d + "/(null)",
                          "LMIInstallFileName=LogMeIn.pkg path=" + d,
                          "task launchPath=" + installer_->path() +
                              " arguments=(\"-pkg\", \"LogMeIn.pkg\", \"-target\", \"/\")",
                          "waiting for installer to finish", "installStatus=0",
                          "installOutput=installer: Package name is LogMeIndone",
                          "Removing install file"}));
  const auto runs = installer_->runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].arguments, (Strings{"-pkg", "LogMeIn.pkg", "-target", "/"}));
  EXPECT_EQ(runs[0].workingDirectory, physical(d));
  EXPECT_EQ(runs[0].standardInput, "");
  ASSERT_EQ(spctl_->runs().size(), 1u);
  EXPECT_EQ(spctl_->runs()[0].arguments,
            (Strings{"--assess", "--type", "install", d + "/LogMeIn.pkg"}));
  EXPECT_FALSE(fs::exists(d + "/LogMeIn.pkg"));
  EXPECT_TRUE(fs::exists(d + "/deployinfo.txt"));
  EXPECT_TRUE(ditto_->runs().empty());
  EXPECT_EQ(sleeper_.count(), 0u);
}

TEST_F(InstallLMITest, OnlyTheInstallersExitStatusDecides) {
  struct Case {
    const char* name;
    StandInBehaviour behaviour;
    bool missingInstaller;
    bool expected;
    const char* status;  // as logged
    std::size_t outputLength;
  };
  const Case cases[] = {
      {"exit 0", StandInBehaviour(), false, true, "0", 0},
      {"exit 3", StandInBehaviour().exitingWith(3), false, false, "3", 0},
      {"killed by a signal", StandInBehaviour().running("kill -9 $$"), false, false, "9", 0},
      // More than a pipe holds: read to the end before the wait.
      {"large output", StandInBehaviour().running("head -c 300000 /dev/zero | tr '\\000' x"), false,
       true, "0", 300000},
      {"installer missing", StandInBehaviour(), true, false, "127", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(downloads() + "/LogMeIn.pkg", "package");
    tool(installer_, "installer", c.behaviour);
    auto configured = tools();
    if (c.missingInstaller) {
      fs::remove(installer_->path());
    }
    InstallLMI installer(downloads(), configured);
    ::testing::internal::CaptureStdout();
    const bool result = installer.install();
    log_ = linesStartingWith(::testing::internal::GetCapturedStdout(), kInstall);

    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(fs::exists(downloads() + "/LogMeIn.pkg"), !c.expected) << "kept only after failure";
    ASSERT_GE(log_.size(), 3u);
    const auto status =
        std::find(log_.begin(), log_.end(), kInstall + std::string("installStatus=") + c.status);
    ASSERT_NE(status, log_.end());
    EXPECT_EQ(status[1].size(), std::string(kInstall).size() + 14 + c.outputLength);
    if (c.expected) {
      EXPECT_EQ(log_.back(), kInstall + std::string("Removing install file"));
    } else {
      EXPECT_EQ(log_.back(), kInstall + std::string("error installing LogMeIn status=") + c.status);
    }
    fs::remove(downloads() + "/LogMeIn.pkg");
    fs::remove_all(installer_->records());
  }
}

TEST_F(InstallLMITest, RunsAnInstallerApplicationThroughThePipeline) {
  struct Case {
    const char* name;
    std::string bundle;
    std::optional<std::string> deployInfo;  // absent: no deployinfo.txt
    bool editsInfo;
    std::string attribute;
  };
  const Case cases[] = {
      {"7009 gets LSUIElement", "LogMeIn Installer 7009.app", "deploy-id-123\n\n", true,
       "deploy-id-123"},
      {"without 7009, no edit; missing deployinfo gives an empty value", "logmeininstaller.app",
       std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_.file("lili.runs"));
    fs::remove(downloads() + "/deployinfo.txt");
    application(c.bundle, StandInBehaviour().printing("Installed\n"));
    if (c.deployInfo) {
      writeFile(downloads() + "/deployinfo.txt", *c.deployInfo);
    }
    // What xattr writes reaches the installer program's standard input.
    tool(xattr_, "xattr", StandInBehaviour().printing("through the pipe"));
    tool(defaults_, "defaults");
    tool(spctl_, "spctl");

    EXPECT_TRUE(install());

    const std::string bundle = downloads() + "/" + c.bundle;
    const std::string program = bundle + "/Contents/MacOS/Lili";
    Strings expected = {"Starting installation", "installPath " + downloads(),
                        "zip file " + downloads() + "/(null)",
                        "LMIInstallFileName=" + c.bundle + " path=" + downloads(),
                        "lmiinfoplist = " + bundle + "/Contents/Info"};
    if (c.editsInfo) {
      expected.push_back("Editing LMI Info for Plist file for the version 4.1.0.7009");
    }
    expected.insert(expected.end(), {"task launchPath=" + program + " arguments=(\"--silent\")",
                                     "waiting for installer to finish", "installStatus=0",
                                     "installOutput=Installed", "Removing install file"});
    EXPECT_EQ(log_, logged(expected));

    EXPECT_EQ(spctl_->runs().at(0).arguments, (Strings{"--assess", "--type", "execute", bundle}));
    const auto edits = defaults_->runs();
    if (c.editsInfo) {
      ASSERT_EQ(edits.size(), 1u);
      EXPECT_EQ(edits[0].arguments,
                (Strings{"write", bundle + "/Contents/Info", "LSUIElement", "-bool", "YES"}));
    } else {
      EXPECT_TRUE(edits.empty());
    }
    const auto writes = xattr_->runs();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].arguments, (Strings{"-w", "com.logmein.deployid", c.attribute, bundle}));
    EXPECT_EQ(writes[0].workingDirectory, physical(downloads()));
    const auto runs = lili_->runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, Strings{"--silent"});
    EXPECT_EQ(runs[0].workingDirectory, physical(downloads()));
    EXPECT_EQ(runs[0].standardInput, "through the pipe");
    EXPECT_FALSE(fs::exists(bundle));
  }
}

TEST_F(InstallLMITest, FailingApplicationKeepsItsBundle) {
  application("LogMeIn Installer.app", StandInBehaviour().exitingWith(1));
  EXPECT_FALSE(install());
  EXPECT_EQ(log_.back(), kInstall + std::string("error installing LogMeIn status=1"));
  EXPECT_TRUE(fs::exists(downloads() + "/LogMeIn Installer.app/Contents/MacOS/Lili"));
}

TEST_F(InstallLMITest, UnpacksTheArchiveFirst) {
  struct Case {
    const char* name;
    std::string archived;  // the names the stand-in ditto unpacks, one a line
    int dittoExit;
    bool expected;
    bool installerRuns;
  };
  const Case cases[] = {
      {"archive holding a package", "LogMeIn.pkg\n", 0, true, true},
      {"archive holding no installer", "readme.txt\n", 0, true, false},
      {"unpacking fails", "LogMeIn.pkg\n", 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string d = folder.path().string();
    const std::string archive = d + "/LogMeInInstaller_x64.zip";
    writeFile(archive, c.archived);
    tool(ditto_, "ditto",
         StandInBehaviour()
             .exitingWith(c.dittoExit)
             .running("while IFS= read -r name; do : > \"$3/$name\"; done < \"$2\""));
    tool(installer_, "installer");
    const auto sleepsBefore = sleeper_.count();

    EXPECT_EQ(install(d), c.expected);

    const auto unpacked = ditto_->runs();
    ASSERT_EQ(unpacked.size(), 1u);
    EXPECT_EQ(unpacked[0].arguments, (Strings{"-xk", archive, d}));
    ASSERT_EQ(sleeper_.count(), sleepsBefore + 1);
    EXPECT_EQ(sleeper_.sleeps().back(), std::chrono::seconds(5));
    EXPECT_EQ(installer_->runs().size(), c.installerRuns ? 1u : 0u);
    ASSERT_GE(log_.size(), 4u);
    EXPECT_EQ(log_[2], kInstall + std::string("zip file ") + archive);
    EXPECT_EQ(log_[3], kInstall + std::string("install path ") + d);
    if (c.dittoExit != 0) {
      EXPECT_EQ(log_, logged({"Starting installation", "installPath " + d, "zip file " + archive,
                              "install path " + d, "error unzipping file=256"}));
    } else if (!c.installerRuns) {
      EXPECT_EQ(log_.size(), 4u) << "nothing logged after the unpacking";
    }
    EXPECT_TRUE(fs::exists(archive)) << "the archive stays";
  }
}

TEST_F(InstallLMITest, NothingToInstallIsSuccess) {
  struct Case {
    const char* name;
    Strings files;
    bool folderMissing;
  };
  const Case cases[] = {
      {"empty folder", {}, false},
      {"missing folder", {}, true},
      {"only other files", {"deployinfo.txt", "LogMeIn.dmg", "Installer.pkg", "notes.app"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    std::string d = folder.path().string();
    if (c.folderMissing) {
      d += "/missing";
    }
    for (const auto& file : c.files) {
      writeFile(d + "/" + file, "x");
    }
    EXPECT_TRUE(install(d));
    EXPECT_EQ(log_,
              logged({"Starting installation", "installPath " + d, "zip file " + d + "/(null)"}));
  }
  // A link to nothing does not exist.
  fs::create_symlink(root_.file("nowhere"), downloads() + "/LogMeIn.pkg");
  EXPECT_TRUE(install());
  EXPECT_EQ(log_.size(), 3u);
  EXPECT_TRUE(installer_->runs().empty());
  EXPECT_TRUE(spctl_->runs().empty());
}

TEST_F(InstallLMITest, TakesTheLastMatchingEntryInListingOrder) {
  writeFile(downloads() + "/LogMeIn.pkg", "package");
  application("LogMeIn Installer.app");
  std::string last;
  for (const auto& entry : fs::directory_iterator(downloads())) {
    last = entry.path().filename().string();
  }

  EXPECT_TRUE(install());

  const bool applicationLast = last == "LogMeIn Installer.app";
  EXPECT_EQ(lili_->runs().size(), applicationLast ? 1u : 0u);
  EXPECT_EQ(installer_->runs().size(), applicationLast ? 0u : 1u);
  EXPECT_FALSE(fs::exists(downloads() + "/" + last));
}

TEST_F(InstallLMITest, InstallerThatFailsVerificationIsNotRun) {
  tool(spctl_, "spctl", StandInBehaviour().exitingWith(3));
  writeFile(downloads() + "/LogMeIn.pkg", "package");
  EXPECT_FALSE(install());
  EXPECT_EQ(log_.back(), kInstall + std::string("error verifying installer signature path=") +
                             downloads() + "/LogMeIn.pkg");
  EXPECT_TRUE(installer_->runs().empty());
  EXPECT_TRUE(fs::exists(downloads() + "/LogMeIn.pkg"));

  // An application is judged before its Info.plist is edited.
  fs::remove(downloads() + "/LogMeIn.pkg");
  application("LogMeIn Installer 7009.app");
  EXPECT_FALSE(install());
  EXPECT_EQ(spctl_->runs().back().arguments.at(2), "execute");
  EXPECT_TRUE(defaults_->runs().empty());
  EXPECT_TRUE(xattr_->runs().empty());
  EXPECT_TRUE(lili_->runs().empty());

  // Without the assessment tool nothing is accepted.
  EXPECT_FALSE(platform::isCodeSignatureAccepted(
      downloads(), platform::SignedCodeKind::kApplication, root_.file("no-such-spctl")));
}

TEST_F(InstallLMITest, FileNamesCannotChangeWhatRuns) {
  struct Case {
    const char* name;
    std::string folder;  // relative to the test's folder
    std::string file;
    bool application;
  };
  const Case cases[] = {
      {"command substitution", "downloads", "LogMeIn$(touch pwned).pkg", false},
      {"backticks", "downloads", "LogMeIn`touch pwned`.pkg", false},
      {"quotes", "downloads", "LogMeIn'\"; touch pwned; echo \"'.pkg", false},
      {"semicolons", "downloads", "LogMeIn;touch pwned;.pkg", false},
      {"line feeds", "downloads", "LogMeIn\ntouch pwned\n.pkg", false},
      {"application with substitution", "downloads", "LogMeIn Installer$(touch pwned).app", true},
      {"application with quotes", "downloads", "LogMeIn' Installer \"`touch pwned`\".app", true},
      // Installer names never begin with "-", but a relative folder can.
      {"leading dash", "-downloads", "LogMeIn.pkg", false},
      {"leading dash, application", "-downloads", "LogMeIn Installer.app", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    ScopedWorkingDirectory inside(scratch.path().string());
    const std::string folder = c.folder;
    fs::create_directories(folder);
    writeFile(folder + "/deployinfo.txt", "$(touch pwned)`touch pwned`;touch pwned\n");
    std::optional<StandInTool> lili;
    if (c.application) {
      lili.emplace(folder + "/" + c.file + "/Contents/MacOS/Lili", StandInBehaviour{},
                   scratch.file("lili.runs"));
    } else {
      writeFile(folder + "/" + c.file, "package");
    }
    tool(installer_, "installer");
    tool(spctl_, "spctl");
    tool(xattr_, "xattr");

    EXPECT_TRUE(install(folder));

    const std::string path = folder + "/" + c.file;
    const std::string assessed = path.front() == '-' ? "./" + path : path;
    ASSERT_EQ(spctl_->runs().size(), 1u);
    EXPECT_EQ(spctl_->runs()[0].arguments.at(3), assessed);
    if (c.application) {
      const std::string bundle = fs::absolute(path).string();
      ASSERT_EQ(lili->runs().size(), 1u);
      EXPECT_EQ(lili->runs()[0].arguments, Strings{"--silent"});
      ASSERT_EQ(xattr_->runs().size(), 1u);
      EXPECT_EQ(xattr_->runs()[0].arguments,
                (Strings{"-w", "com.logmein.deployid", "$(touch pwned)`touch pwned`;touch pwned",
                         bundle}));
      EXPECT_TRUE(installer_->runs().empty());
    } else {
      ASSERT_EQ(installer_->runs().size(), 1u);
      EXPECT_EQ(installer_->runs()[0].arguments, (Strings{"-pkg", c.file, "-target", "/"}));
      EXPECT_EQ(installer_->runs()[0].workingDirectory, physical(folder));
    }
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
      EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    }
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
      EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    }
    EXPECT_TRUE(ditto_->runs().empty());
    fs::remove_all(spctl_->records());
    fs::remove_all(installer_->records());
    fs::remove_all(xattr_->records());
  }
}

TEST_F(InstallLMITest, DeployInfoIsReadOnlyFromAPlainFile) {
  application("LogMeIn Installer.app");
  writeFile(root_.file("secret"), "root only");
  fs::create_symlink(root_.file("secret"), downloads() + "/deployinfo.txt");
  EXPECT_TRUE(install());
  ASSERT_EQ(xattr_->runs().size(), 1u);
  EXPECT_EQ(xattr_->runs()[0].arguments.at(2), "");
}

TEST(InstallLMISettings, DownloadFolderIsReadFromTheSettingsWhenNeeded) {
  TempDir dir;
  testing::ScopedSettingsPassword password;
  const std::string path = dir.file("settings.plist");
  GlobalPreferences::useSettingsPlist(path);
  auto load = [&](const platform::PlistDictionary& root) {
    testing::writeSettingsFile(path, root);
    GlobalPreferences::setStaticInstance(GlobalPreferences::getSharedInstance());
  };
  testing::SampleSettings values;
  values.agentInstallPathAbs = "/first/agent";
  values.downloadDirRelative = "download";
  load(testing::sampleSettingsRoot(values));
  InstallLMI installer;
  EXPECT_EQ(installer.downloadFolder(), "/first/agent/download");

  values.agentInstallPathAbs = "/second/agent";
  load(testing::sampleSettingsRoot(values));
  EXPECT_EQ(installer.downloadFolder(), "/second/agent/download") << "not kept from before";

  // Missing folder values print as "(null)", as in the agent's other paths.
  // (Only "macfolders" goes: an "lmiinfo" that a load empties stays empty.)
  auto root = testing::sampleSettingsRoot(values);
  root.erase("macfolders");
  load(root);
  EXPECT_EQ(installer.downloadFolder(), "(null)/(null)");
  load(testing::sampleSettingsRoot());
  GlobalPreferences::useSettingsPlist(GlobalPreferences::kDefaultSettingsPath);
}

}  // namespace
}  // namespace osmi
