/*
 * Exercises InstallLMI::install in a temporary tree where every outside tool (ditto, defaults,
 * xattr, installer, spctl, pkgutil, codesign, and the installer application's own program) is a
 * script that records its arguments, working directory, standard input and credentials. tools()
 * creates these on first use with accepting defaults and hands their paths, the staging parent,
 * the installer team and the unpacking user to InstallLMI in its Tools; a test that calls tool()
 * first keeps its own behaviour for that slot. Each install keeps the log lines that start with
 * the install prefix, so tests compare the exact sequence of steps. The tests cover choosing the
 * file, copying it into a staging folder, refusing links and special files, signature checks,
 * bounds on unpacking, and the locking and clearing of staging folders, with the sleeper recording
 * every pause.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "lmi/InstallLMI.h"
#include "platform/install/CodeSignature.h"
#include "settings/GlobalPreferences.h"
#include "support/FakeSleeper.h"
#include "support/GatedClock.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/StandIns.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"
#include "support/ZipArchive.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using testing::linesStartingWith;
using testing::modeOf;
using testing::readFile;
using testing::ScopedWorkingDirectory;
using testing::StandInBehaviour;
using testing::StandInRun;
using testing::StandInTool;
using testing::TempDir;
using testing::writeFile;
using testing::writeZipArchive;
using testing::zipFile;
using Strings = std::vector<std::string>;

// Every log line of the install method begins with this; linesStartingWith keeps only those lines
// and logged() puts it in front of each expected text.
constexpr const char* kInstall = "-[InstallLMI install]:";

// Resolves links and "." or ".." parts, so a prefix built from the parent matches however the
// temporary folder's path is spelled; fs::canonical throws when the path does not exist.
std::string physical(const std::string& path) { return fs::canonical(path).string(); }

// Whether path lies in a staging folder made under parent.
bool staged(const std::string& path, const std::string& parent) {
  // rfind at position 0 is a prefix test: with parent /t/staging and path /t/staging/install.Ab12
  // it gives true, and /t/staging/other gives false.
  return path.rfind(physical(parent) + "/install.", 0) == 0;
}

// A download folder with stand-ins for every tool in a folder beside it.
// Tools accept everything and print nothing unless a test says otherwise.
class InstallLMITest : public ::testing::Test {
 protected:
  InstallLMITest() {
    // The download folder must exist before any test plants files in it.
    fs::create_directories(downloads());
    // The unpacking user reaches its tool and records through it.
    fs::permissions(root_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }

  // A pair of ids of this test's own, free on the machine, so that tests
  // that run together never share one.
  static platform::ChildCredentials unpackUser() {
    // The pid's low 24 bits are added to 0x40000000: pid 1234 gives 0x400004D2, and the mask keeps
    // every result below 0x41000000.
    const auto id = static_cast<uid_t>(0x40000000 + (::getpid() & 0xFFFFFF));
    return {id, id, 64};
  }

  // Forgets the runs of a stand-in; its records stay open to every user.
  static void clearRuns(const StandInTool& tool) {
    // The folder is made again and opened to all, so a tool that runs as the unpacking user can
    // still write its record there.
    fs::remove_all(tool.records());
    fs::create_directories(tool.records());
    fs::permissions(tool.records(), fs::perms::all);
  }

  std::string downloads() const { return root_.file("downloads"); }
  std::string stagingParent() const { return root_.file("staging"); }
  bool isStaged(const std::string& path) const { return staged(path, stagingParent()); }
  // Every staging folder is gone once install has returned.
  void expectNothingStaged() const {
    // The parent may never have been made when no install got that far; either way no staging
    // folder may remain.
    EXPECT_TRUE(!fs::exists(stagingParent()) || fs::is_empty(stagingParent()));
  }

  // (Re)writes the stand-in for one tool.
  StandInTool& tool(std::optional<StandInTool>& slot, const std::string& name,
                    const StandInBehaviour& behaviour = {}) {
    // emplace replaces whatever tool the slot held, and clearing its records makes runs() show
    // only calls made from here on.
    slot.emplace(root_.file("tools/" + name), behaviour);
    clearRuns(*slot);
    return *slot;
  }

  InstallLMI::Tools tools() {
    // Only empty slots get a default, so a test that set a tool earlier keeps it; loops that want
    // a default again reset the slot first.
    if (!ditto_) tool(ditto_, "ditto", testing::dittoThatCopies());
    if (!defaults_) tool(defaults_, "defaults");
    if (!xattr_) tool(xattr_, "xattr");
    if (!installer_) tool(installer_, "installer");
    if (!spctl_) tool(spctl_, "spctl");
    // The signature tools report a signature of the test team by default, the same team set in
    // installerTeam below, so the team check passes unless a test changes one side.
    if (!pkgutil_) tool(pkgutil_, "pkgutil", testing::packageSignedBy(testing::kTestInstallerTeam));
    if (!codesign_) {
      tool(codesign_, "codesign", testing::applicationSignedBy(testing::kTestInstallerTeam));
    }
    InstallLMI::Tools tools;
    tools.ditto = ditto_->path();
    tools.defaults = defaults_->path();
    tools.xattr = xattr_->path();
    tools.installer = installer_->path();
    tools.assessment = spctl_->path();
    tools.pkgutil = pkgutil_->path();
    tools.codesign = codesign_->path();
    // Must match the team the pkgutil and codesign scripts report, or every signature check is
    // refused.
    tools.installerTeam = testing::kTestInstallerTeam;
    tools.stagingParent = stagingParent();
    tools.unpackUser = unpackUser();
    return tools;
  }

  // An installer application in the download folder whose program is a
  // stand-in recording outside the bundle (which goes after success).
  StandInTool& application(const std::string& name, const StandInBehaviour& behaviour = {}) {
    // The program sits where a bundle keeps its executable, and its records go to lili.runs under
    // the root, which survives install deleting the bundle after success.
    lili_.emplace(downloads() + "/" + name + "/Contents/MacOS/Lili", behaviour,
                  root_.file("lili.runs"));
    return *lili_;
  }

  // Runs install on the folder and keeps its log lines.
  bool install(const std::string& folder) { return install(folder, tools()); }
  bool install(const std::string& folder, const InstallLMI::Tools& configured) {
    InstallLMI installer(folder, configured);
    // The capture covers only this install call, and log_ is replaced on each call rather than
    // appended to.
    testing::LogCapture logs;
    const bool result = installer.install();
    log_ = linesStartingWith(logs.take(), kInstall);
    return result;
  }
  bool install() { return install(downloads()); }

  Strings logged(const Strings& texts) const { return testing::withPrefix(kInstall, texts); }

  TempDir root_;
  // Records every pause the install takes, so tests can count them and add up their lengths.
  testing::FakeSleeper sleeper_;
  std::optional<StandInTool> ditto_, defaults_, xattr_, installer_, spctl_, pkgutil_, codesign_,
      lili_;
  Strings log_;
};

TEST_F(InstallLMITest, InstallsAPackageAndRemovesIt) {
  // A plain package file, so no copy with ditto and no unpacking pause are expected;
  // deployinfo.txt is left where it is.
  writeFile(downloads() + "/LogMeIn.pkg", "package");
  writeFile(downloads() + "/deployinfo.txt", "id");
  tool(installer_, "installer",
       StandInBehaviour().printing("installer: Package name is LogMeIn\ndone\n"));

  EXPECT_TRUE(install());

  const std::string d = downloads();
  // With no archive found the zip file line prints "(null)" after the folder, and the installer's
  // two output lines are logged joined without their line feed.
  EXPECT_EQ(log_, logged({"Starting installation", "installPath " + d, "zip file " + d + "/(null)",
                          "LMIInstallFileName=LogMeIn.pkg path=" + d,
                          "task launchPath=" + installer_->path() +
                              " arguments=(\"-pkg\", \"LogMeIn.pkg\", \"-target\", \"/\")",
                          "waiting for installer to finish", "installStatus=0",
                          "installOutput=installer: Package name is LogMeIndone",
                          "Removing install file"}));
  const auto runs = installer_->runs();
  ASSERT_EQ(runs.size(), 1u);
  // The package is named relative to the working directory, which is the staging folder.
  EXPECT_EQ(runs[0].arguments, (Strings{"-pkg", "LogMeIn.pkg", "-target", "/"}));
  // The copy in staging is what was checked and installed.
  EXPECT_TRUE(isStaged(runs[0].workingDirectory)) << runs[0].workingDirectory;
  EXPECT_EQ(runs[0].standardInput, "");
  ASSERT_EQ(spctl_->runs().size(), 1u);
  const auto assessed = spctl_->runs()[0].arguments;
  ASSERT_EQ(assessed.size(), 4u);
  // The fourth assessment argument is the staged package's full path in the same folder the
  // installer ran in, so the file checked is the file installed.
  EXPECT_EQ(assessed[3], runs[0].workingDirectory + "/LogMeIn.pkg");
  // After success the downloaded package is deleted, while the copy's staging folder is gone too.
  EXPECT_FALSE(fs::exists(d + "/LogMeIn.pkg"));
  expectNothingStaged();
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
    // A kill by signal 9 logs as 9, and a missing installer program logs as 127.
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
      // Removed after tools() has taken its path, so InstallLMI is given a program that no longer
      // exists.
      fs::remove(installer_->path());
    }
    InstallLMI installer(downloads(), configured);
    testing::LogCapture logs;
    const bool result = installer.install();
    log_ = linesStartingWith(logs.take(), kInstall);

    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(fs::exists(downloads() + "/LogMeIn.pkg"), !c.expected) << "kept only after failure";
    ASSERT_GE(log_.size(), 3u);
    const auto status =
        std::find(log_.begin(), log_.end(), kInstall + std::string("installStatus=") + c.status);
    ASSERT_NE(status, log_.end());
    // status[1] is the output line that follows the status: the prefix, "installOutput=" (14
    // characters), then the output, so the large case expects the prefix length plus 14 plus
    // 300000.
    EXPECT_EQ(status[1].size(), std::string(kInstall).size() + 14 + c.outputLength);
    if (c.expected) {
      EXPECT_EQ(log_.back(), kInstall + std::string("Removing install file"));
    } else {
      EXPECT_EQ(log_.back(), kInstall + std::string("error installing LogMeIn status=") + c.status);
    }
    // The same download folder serves every row, so the package and the installer's records are
    // cleared before the next.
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
  // A bundle named with "7009" gets the LSUIElement edit and one without does not; the first line
  // of deployinfo.txt, without its line feed, becomes the attribute, and a missing file gives an
  // empty value.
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

    const auto runs = lili_->runs();
    ASSERT_EQ(runs.size(), 1u);
    // The program's working directory names the staging folder, and the staged bundle path is
    // built from it.
    const std::string staging = runs[0].workingDirectory;
    EXPECT_TRUE(isStaged(staging)) << staging;
    const std::string bundle = staging + "/" + c.bundle;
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

    // The bundle was copied with the platform's tool, and only the copy
    // was judged, edited, tagged and run.
    ASSERT_EQ(ditto_->runs().size(), 1u);
    // ditto copies from the downloaded bundle to a bundle of the same name in staging; every later
    // tool gets that copy.
    EXPECT_EQ(ditto_->runs()[0].arguments, (Strings{downloads() + "/" + c.bundle, bundle}));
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
    // The attribute is written on the staged copy, with the staging folder as xattr's working
    // directory.
    EXPECT_EQ(writes[0].arguments, (Strings{"-w", "com.logmein.deployid", c.attribute, bundle}));
    EXPECT_EQ(writes[0].workingDirectory, staging);
    EXPECT_EQ(runs[0].arguments, Strings{"--silent"});
    EXPECT_EQ(runs[0].standardInput, "through the pipe");
    // After success the downloaded bundle is deleted.
    EXPECT_FALSE(fs::exists(downloads() + "/" + c.bundle));
    expectNothingStaged();
    // ditto_ keeps its slot across rows, so its runs are cleared here to make the next row's count
    // of one hold.
    clearRuns(*ditto_);
  }
}

TEST_F(InstallLMITest, FailingApplicationKeepsItsBundle) {
  // A nonzero exit is a failure, and after a failure the downloaded bundle stays in place.
  application("LogMeIn Installer.app", StandInBehaviour().exitingWith(1));
  EXPECT_FALSE(install());
  EXPECT_EQ(log_.back(), kInstall + std::string("error installing LogMeIn status=1"));
  EXPECT_TRUE(fs::exists(downloads() + "/LogMeIn Installer.app/Contents/MacOS/Lili"));
}

TEST_F(InstallLMITest, UnpacksTheArchiveInStaging) {
  struct Case {
    const char* name;
    std::string archived;  // the name of the one entry, which the stand-in ditto makes
    int dittoExit;
    bool expected;
    bool installerRuns;
  };
  const Case cases[] = {
      {"archive holding a package", "LogMeIn.pkg", 0, true, true},
      {"archive holding no installer", "readme.txt", 0, false, false},
      {"unpacking fails", "LogMeIn.pkg", 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string d = folder.path().string();
    const std::string archive = d + "/LogMeInInstaller_x64.zip";
    // The zip holds one entry whose name is what the ditto script creates in staging.
    writeZipArchive(archive, {zipFile(c.archived)});
    tool(ditto_, "ditto",
         StandInBehaviour()
             .exitingWith(c.dittoExit)
             .running("unzip -Z1 \"$run/stdin\" | while IFS= read -r name; do : > \"$3/$name\"; "
                      "done"));
    tool(installer_, "installer");
    const auto sleepsBefore = sleeper_.count();

    EXPECT_EQ(install(d), c.expected);

    // A copy of the archive is unpacked, read from the standard input, into
    // a folder of its own, by a user that owns nothing and has no groups.
    const auto unpacked = ditto_->runs();
    ASSERT_EQ(unpacked.size(), 1u);
    ASSERT_EQ(unpacked[0].arguments.size(), 3u);
    // The third argument is the destination; "-xk -" makes ditto read the archive from its
    // standard input rather than from a path.
    const std::string staging = unpacked[0].arguments[2];
    EXPECT_TRUE(isStaged(staging)) << staging;
    EXPECT_EQ(unpacked[0].arguments, (Strings{"-xk", "-", staging}));
    EXPECT_EQ(unpacked[0].standardInput, readFile(archive));
    EXPECT_EQ(unpacked[0].workingDirectory, staging);
    const std::string id = std::to_string(unpackUser().uid);
    // The uid, gid and group list all equal the unpacking id, so ditto runs with no group beyond
    // its own.
    EXPECT_EQ(unpacked[0].uid + " " + unpacked[0].gid + " " + unpacked[0].groups,
              id + " " + id + " " + id);
    ASSERT_EQ(sleeper_.count(), sleepsBefore + 1);
    // Each unpacking is followed by one pause of 5 s, whether or not it worked.
    EXPECT_EQ(sleeper_.sleeps().back(), std::chrono::seconds(5));
    const auto installs = installer_->runs();
    ASSERT_EQ(installs.size(), c.installerRuns ? 1u : 0u);
    if (c.installerRuns) {
      EXPECT_EQ(installs[0].workingDirectory, staging);
    }
    ASSERT_GE(log_.size(), 4u);
    EXPECT_EQ(log_[2], kInstall + std::string("zip file ") + archive);
    EXPECT_EQ(log_[3], kInstall + std::string("install path ") + d);
    if (c.dittoExit != 0) {
      EXPECT_EQ(log_, logged({"Starting installation", "installPath " + d, "zip file " + archive,
                              "install path " + d, "error unzipping file=256"}));
    } else if (!c.installerRuns) {
      EXPECT_EQ(log_, logged({"Starting installation", "installPath " + d, "zip file " + archive,
                              "install path " + d, "no installer file found in " + d}));
    }
    // The archive is left in place in every row, and nothing is unpacked beside it.
    EXPECT_TRUE(fs::exists(archive)) << "the archive stays";
    EXPECT_FALSE(fs::exists(d + "/LogMeIn.pkg")) << "nothing is unpacked beside the archive";
    expectNothingStaged();
  }
}

TEST_F(InstallLMITest, NothingToInstallIsAFailure) {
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
      // A folder that does not exist gives the same four lines as an empty one.
      d += "/missing";
    }
    for (const auto& file : c.files) {
      writeFile(d + "/" + file, "x");
    }
    EXPECT_FALSE(install(d));
    EXPECT_EQ(log_, logged({"Starting installation", "installPath " + d,
                            "zip file " + d + "/(null)", "no installer file found in " + d}));
  }
  // Checked after the loop, over every row's install.
  EXPECT_TRUE(installer_->runs().empty());
  EXPECT_TRUE(spctl_->runs().empty());
}

TEST_F(InstallLMITest, TakesTheLastMatchingEntryInListingOrder) {
  writeFile(downloads() + "/LogMeIn.pkg", "package");
  application("LogMeIn Installer.app");
  std::string last;
  // directory_iterator gives no sorted order, so the test finds which of the two entries the
  // listing gives last and expects that one to be chosen.
  for (const auto& entry : fs::directory_iterator(downloads())) {
    last = entry.path().filename().string();
  }

  EXPECT_TRUE(install());

  const bool applicationLast = last == "LogMeIn Installer.app";
  EXPECT_EQ(lili_->runs().size(), applicationLast ? 1u : 0u);
  EXPECT_EQ(installer_->runs().size(), applicationLast ? 0u : 1u);
  // The chosen entry, and only one of the two kinds, is installed and then deleted.
  EXPECT_FALSE(fs::exists(downloads() + "/" + last));
}

TEST_F(InstallLMITest, InstallerThatFailsVerificationIsNotRun) {
  // Any nonzero assessment status refuses the installer.
  tool(spctl_, "spctl", StandInBehaviour().exitingWith(3));
  writeFile(downloads() + "/LogMeIn.pkg", "package");
  EXPECT_FALSE(install());
  const std::string refused = kInstall + std::string("error verifying installer signature path=");
  ASSERT_EQ(log_.back().rfind(refused, 0), 0u) << log_.back();
  // The refusal line ends with the staged path, the copy that was checked.
  EXPECT_TRUE(isStaged(log_.back().substr(refused.size())));
  EXPECT_TRUE(installer_->runs().empty());
  EXPECT_TRUE(fs::exists(downloads() + "/LogMeIn.pkg"));
  expectNothingStaged();

  // An application is judged before its Info.plist is edited.
  fs::remove(downloads() + "/LogMeIn.pkg");
  application("LogMeIn Installer 7009.app");
  EXPECT_FALSE(install());
  // spctl_ keeps its earlier run, so the last run is the application's, assessed as "execute".
  EXPECT_EQ(spctl_->runs().back().arguments.at(2), "execute");
  // No edit, attribute or launch follows a refusal, so the check comes before the Info.plist edit.
  EXPECT_TRUE(defaults_->runs().empty());
  EXPECT_TRUE(xattr_->runs().empty());
  EXPECT_TRUE(lili_->runs().empty());

  // Without the assessment tool nothing is accepted.
  EXPECT_FALSE(platform::isCodeSignatureAccepted(
      downloads(), platform::SignedCodeKind::kApplication, root_.file("no-such-spctl")));
}

// A signature tool that never ends gives no verdict: it is ended at its
// deadline, and the installer is refused as unverified. The deadline passes
// once the hanging tool has started; the tools before it never see it pass.
TEST_F(InstallLMITest, SignatureToolPastItsDeadlineCountsAsARefusal) {
  const struct {
    const char* installer;
    // A reference to the fixture's slot, so tool() below replaces that member and tools() hands
    // its path to InstallLMI.
    std::optional<StandInTool>& slot;
    const char* name;
  } cases[] = {
      {"LogMeIn.pkg", spctl_, "spctl"},
      {"LogMeIn.pkg", pkgutil_, "pkgutil"},
      {"LogMeIn Installer.app", codesign_, "codesign"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    // The signature slots are reset on each row, so tools() gives the two tools not under test
    // their accepting defaults again instead of the previous row's hanging one.
    spctl_.reset();
    pkgutil_.reset();
    codesign_.reset();
    if (std::string(c.installer).ends_with(".app")) {
      application(c.installer);
    } else {
      writeFile(downloads() + "/" + c.installer, "package");
    }
    const StandInTool& hangingTool =
        tool(c.slot, c.name, StandInBehaviour().running("exec sleep 30"));
    const std::string hanging = hangingTool.path();
    auto configured = tools();
    // The lambda captures the tool by reference and checks its recorded runs each time the clock
    // is read, so the deadline cannot pass before the hanging tool has started.
    configured.signatureClock = testing::gatedClock([&] { return !hangingTool.runs().empty(); });
    EXPECT_FALSE(install(downloads(), configured));
    ASSERT_GE(log_.size(), 2u);
    EXPECT_EQ(log_[log_.size() - 2],
              kInstall + hanging + " did not finish within 300 s, its verdict counts as a refusal");
    EXPECT_EQ(log_.back().rfind(kInstall + std::string("error verifying installer signature"), 0),
              0u)
        << log_.back();
    EXPECT_TRUE(installer_->runs().empty());
    expectNothingStaged();
  }
}

// Gatekeeper takes any Developer ID and, switched off, everything (as the
// spctl stand-in here does): only a signature of the configured team lets
// an installer run.
TEST_F(InstallLMITest, OnlyTheConfiguredTeamsSignaturePasses) {
  using testing::applicationSignedBy;
  using testing::kTestInstallerTeam;
  using testing::packageSignedBy;
  // Logged when the team is empty or, as the last row shows, "q1w2e3r4t5", which counts as no
  // team; no tool runs before this refusal.
  const std::string noTeam = "no installer team identifier configured, no installer is trusted";
  const std::string notOurs =
      "installer not signed by the Developer ID of team " + std::string(kTestInstallerTeam);
  struct Case {
    const char* name;
    bool application;
    std::string team;
    StandInBehaviour pkgutil;
    StandInBehaviour codesign;
    std::string reason;  // logged before the refusal
  };
  const Case cases[] = {
      {"package of another team", false, kTestInstallerTeam, packageSignedBy("ZZZZZ99999"),
       applicationSignedBy(kTestInstallerTeam), notOurs},
      {"unsigned package", false, kTestInstallerTeam, testing::packageUnsigned(),
       applicationSignedBy(kTestInstallerTeam), notOurs},
      {"application of another team", true, kTestInstallerTeam, packageSignedBy(kTestInstallerTeam),
       applicationSignedBy("ZZZZZ99999"), notOurs},
      {"no team configured", false, "", packageSignedBy(""), applicationSignedBy(""), noTeam},
      {"no team configured, application", true, "", packageSignedBy(""), applicationSignedBy(""),
       noTeam},
      {"a team that is none", false, "q1w2e3r4t5", packageSignedBy("q1w2e3r4t5"),
       applicationSignedBy("q1w2e3r4t5"), noTeam},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    // The 7009 bundle would get the Info.plist edit if the check passed, so empty defaults runs
    // show the check comes first.
    const std::string name = c.application ? "LogMeIn Installer 7009.app" : "LogMeIn.pkg";
    if (c.application) {
      application(name);
      // The program's records are removed so that runs() is empty unless the program runs in this
      // row.
      fs::remove_all(lili_->records());
    } else {
      writeFile(downloads() + "/" + name, "package");
    }
    tool(spctl_, "spctl");
    tool(pkgutil_, "pkgutil", c.pkgutil);
    tool(codesign_, "codesign", c.codesign);
    tool(installer_, "installer");
    tool(defaults_, "defaults");
    tool(xattr_, "xattr");
    auto configured = tools();
    configured.installerTeam = c.team;

    EXPECT_FALSE(install(downloads(), configured));

    ASSERT_GE(log_.size(), 2u);
    EXPECT_EQ(log_[log_.size() - 2], kInstall + c.reason);
    const std::string refused = kInstall + std::string("error verifying installer signature path=");
    ASSERT_EQ(log_.back().rfind(refused, 0), 0u) << log_.back();
    const std::string checked = log_.back().substr(refused.size());
    EXPECT_TRUE(isStaged(checked)) << checked;
    // Only rows with a team that counts run spctl and the signer; with no team both are skipped.
    const bool teamSet = c.reason == notOurs;
    EXPECT_EQ(spctl_->runs().size(), teamSet ? 1u : 0u);
    const auto& signer = c.application ? codesign_ : pkgutil_;
    ASSERT_EQ(signer->runs().size(), teamSet ? 1u : 0u);
    if (teamSet) {
      // The signer's last argument is the staged copy named in the refusal line.
      EXPECT_EQ(signer->runs()[0].arguments.back(), checked) << "the copy in staging";
    }
    // A package is checked with pkgutil and an application with codesign, never both.
    EXPECT_TRUE((c.application ? pkgutil_ : codesign_)->runs().empty());
    EXPECT_TRUE(installer_->runs().empty());
    EXPECT_TRUE(defaults_->runs().empty());
    EXPECT_TRUE(xattr_->runs().empty());
    if (c.application) {
      EXPECT_TRUE(lili_->runs().empty());
    }
    EXPECT_TRUE(fs::exists(downloads() + "/" + name)) << "kept";
    expectNothingStaged();
    // ditto_ copied the bundle in application rows; its runs are cleared for the next row.
    clearRuns(*ditto_);
  }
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
    // Relative folders such as "-downloads" resolve inside the scratch folder, and any file a
    // shell would create from the names would land there too.
    ScopedWorkingDirectory inside(scratch.path().string());
    const std::string folder = c.folder;
    fs::create_directories(folder);
    // Shell syntax in the deploy id must reach xattr as one literal argument.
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

    ASSERT_EQ(spctl_->runs().size(), 1u);
    const std::string bundle = spctl_->runs()[0].arguments.at(3);
    EXPECT_TRUE(isStaged(bundle)) << bundle;
    // The staged file keeps the downloaded name unchanged, shell characters and line feeds
    // included.
    EXPECT_EQ(fs::path(bundle).filename(), c.file);
    if (c.application) {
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
      // The package is named bare, relative to the staging folder the installer works in, so a
      // name beginning with "-" would never be the first character of an argument here.
      EXPECT_EQ(installer_->runs()[0].workingDirectory, fs::path(bundle).parent_path());
    }
    // A file named "pwned" anywhere in either tree would mean some part of a name was run as a
    // command.
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
      EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    }
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
      EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    }
    // Only bundles are copied with ditto; packages are copied by other means.
    EXPECT_EQ(ditto_->runs().size(), c.application ? 1u : 0u) << "bundles are copied with ditto";
    clearRuns(*ditto_);
    // These tools keep their slots across rows; removing their records makes each row's count of
    // one hold.
    fs::remove_all(spctl_->records());
    fs::remove_all(installer_->records());
    fs::remove_all(xattr_->records());
  }
}

TEST_F(InstallLMITest, DeployInfoIsReadOnlyFromAPlainFileAndCapped) {
  writeFile(root_.file("secret"), "root only");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string attribute;
  };
  const Case cases[] = {
      {"a link to a secret",
       [&](const std::string& path) { fs::create_symlink(root_.file("secret"), path); }, ""},
      // Opened without blocking: a FIFO with no writer never hangs the run.
      {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, ""},
      {"a large file", [](const std::string& path) { writeFile(path, std::string(100000, 'x')); },
       std::string(64 * 1024, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = downloads() + "/deployinfo.txt";
    fs::remove(path);
    c.plant(path);
    application("LogMeIn Installer.app");
    tool(xattr_, "xattr");
    EXPECT_TRUE(install());
    ASSERT_EQ(xattr_->runs().size(), 1u);
    EXPECT_EQ(xattr_->runs()[0].arguments.at(2), c.attribute);
  }
  // Reading the deploy id never writes to what a link points at.
  EXPECT_EQ(readFile(root_.file("secret")), "root only");
}

// What a member of the download folder's group can plant there; each is
// refused before anything of it runs, and what it points at is untouched.
TEST_F(InstallLMITest, StagingRefusesWhatLeavesTheCopy) {
  const std::string victim = root_.file("victim");
  struct Case {
    const char* name;
    std::function<void(const std::string& downloads, const std::string& victim)> plant;
    bool expected;
  };
  // A minimal bundle whose program, if it ran, would append to a file beside itself named after it
  // with ".ran".
  auto bundleWith = [](const std::string& d) {
    const std::string contents = d + "/LogMeIn Installer 7009.app/Contents";
    writeFile(contents + "/Info.plist", "<plist/>");
    writeFile(contents + "/MacOS/Lili", "#!/bin/sh\necho ran >> \"$0.ran\"\n");
    ::chmod((contents + "/MacOS/Lili").c_str(), 0755);
    return contents;
  };
  const Case cases[] = {
      {"package that is a link",
       [](const std::string& d, const std::string& v) {
         // The link points into the victim folder, which is closed to everyone but its owner.
         fs::create_symlink(v + "/Root.pkg", d + "/LogMeIn.pkg");
       },
       false},
      {"package that is a FIFO",
       [](const std::string& d, const std::string&) {
         ::mkfifo((d + "/LogMeIn.pkg").c_str(), 0644);
       },
       false},
      {"application that is a link to a bundle elsewhere",
       [](const std::string& d, const std::string& v) {
         fs::create_symlink(v + "/Other.app", d + "/LogMeIn Installer 7009.app");
       },
       false},
      {"Contents a link",
       [](const std::string& d, const std::string& v) {
         fs::create_directories(d + "/LogMeIn Installer 7009.app");
         // The bundle folder itself is real, but its Contents leads into the victim's bundle.
         fs::create_symlink(v + "/Other.app/Contents", d + "/LogMeIn Installer 7009.app/Contents");
       },
       false},
      {"Info.plist a link out",
       [&](const std::string& d, const std::string& v) {
         const std::string contents = bundleWith(d);
         fs::remove(contents + "/Info.plist");
         fs::create_symlink(v + "/Other.app/Contents/Info.plist", contents + "/Info.plist");
       },
       false},
      {"Lili a relative link that climbs out",
       [&](const std::string& d, const std::string&) {
         const std::string contents = bundleWith(d);
         fs::remove(contents + "/MacOS/Lili");
         // From MacOS the four ".." steps reach Contents, the bundle, the downloads folder and the
         // test root, so the link lands on the victim's program.
         fs::create_symlink("../../../../victim/Other.app/Contents/MacOS/Lili",
                            contents + "/MacOS/Lili");
       },
       false},
      {"a link that climbs out through another link",
       [&](const std::string& d, const std::string&) {
         const std::string contents = bundleWith(d);
         fs::create_symlink("..", contents + "/up");  // inside by itself
         // Read as text, Contents/up/../../x stays inside the bundle; only once "up" is resolved
         // to the bundle folder do the two ".." steps lead to the downloads folder and then the
         // test root.
         fs::create_symlink("up/../../x", contents + "/out");
       },
       false},
      // The copy is given to root: inside staging nobody else can reach it.
      {"a file of another user",
       [&](const std::string& d, const std::string&) {
         const std::string contents = bundleWith(d);
         // Changing the owner needs root's rights; the staged copy is given to root, so this row
         // installs.
         ASSERT_EQ(::chown((contents + "/MacOS/Lili").c_str(), 65534, 65534), 0);
       },
       true},
      {"relative links inside the frameworks stay legitimate",
       [&](const std::string& d, const std::string&) {
         const std::string frameworks = bundleWith(d) + "/Frameworks/Kit.framework";
         writeFile(frameworks + "/Versions/A/Kit", "library");
         fs::create_symlink("A", frameworks + "/Versions/Current");
         // Both links resolve inside the framework (Current to A, Kit to Versions/Current/Kit), so
         // the copy is accepted.
         fs::create_symlink("Versions/Current/Kit", frameworks + "/Kit");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    fs::remove_all(victim);
    writeFile(victim + "/Root.pkg", "root-only package");
    writeFile(victim + "/Other.app/Contents/Info.plist", "<plist>victim</plist>");
    writeFile(victim + "/Other.app/Contents/MacOS/Lili",
              "#!/bin/sh\necho victim ran >> " + victim + "/ran\n");
    ::chmod((victim + "/Other.app/Contents/MacOS/Lili").c_str(), 0755);
    ::chmod(victim.c_str(), 0700);
    c.plant(downloads(), victim);
    tool(installer_, "installer");
    tool(defaults_, "defaults");
    tool(xattr_, "xattr");
    tool(spctl_, "spctl");

    EXPECT_EQ(install(), c.expected);

    if (!c.expected) {
      // Refused during staging, before even the signature check.
      EXPECT_TRUE(spctl_->runs().empty()) << "refused before the check";
      EXPECT_TRUE(defaults_->runs().empty());
      EXPECT_TRUE(xattr_->runs().empty());
      EXPECT_TRUE(installer_->runs().empty());
      const std::string refused = kInstall + std::string("refusing installer path=");
      ASSERT_FALSE(log_.empty());
      EXPECT_EQ(log_.back().rfind(refused, 0), 0u) << log_.back();
    }
    EXPECT_EQ(readFile(victim + "/Root.pkg"), "root-only package");
    EXPECT_EQ(readFile(victim + "/Other.app/Contents/Info.plist"), "<plist>victim</plist>");
    EXPECT_FALSE(fs::exists(victim + "/ran"));
    EXPECT_EQ(modeOf(victim), 0700u);
    expectNothingStaged();
    clearRuns(*ditto_);
  }
}

TEST_F(InstallLMITest, StagingParentMustBeClosedToOthers) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
  };
  const Case cases[] = {
      {"a folder above is group-writable",
       [](const std::string& p) {
         // Opens the folder above the staging parent to its group, mode 0775.
         fs::create_directories(fs::path(p).parent_path());
         ::chmod(fs::path(p).parent_path().c_str(), 0775);
       }},
      {"the parent belongs to another user",
       [](const std::string& p) {
         fs::create_directories(p);
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       }},
      {"the parent is a link",
       [this](const std::string& p) {
         fs::create_directories(root_.file("elsewhere"));
         fs::create_directories(fs::path(p).parent_path());
         fs::create_symlink(root_.file("elsewhere"), p);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir place;
    const std::string parent = place.file("above/staging");
    c.prepare(parent);
    writeFile(downloads() + "/LogMeIn.pkg", "package");
    auto configured = tools();
    configured.stagingParent = parent;
    InstallLMI installer(downloads(), configured);
    testing::LogCapture logs;
    EXPECT_FALSE(installer.install());
    log_ = linesStartingWith(logs.take(), kInstall);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back().rfind(kInstall + std::string("error making staging folder: "), 0), 0u)
        << log_.back();
    EXPECT_TRUE(installer_->runs().empty());
    // Nothing is made through the link in the folder it points to.
    EXPECT_TRUE(!fs::exists(root_.file("elsewhere")) || fs::is_empty(root_.file("elsewhere")));
    // Nor is anything removed from such a parent as a leftover.
    fs::create_directories(parent + "/install.kept");
    // A parent that fails the checks is not cleared either, so a folder inside it that looks like
    // a leftover stays.
    installer.removeLeftoverStaging();
    EXPECT_TRUE(fs::exists(parent + "/install.kept"));
    fs::remove_all(root_.file("elsewhere"));
  }
  // A parent left open by someone with root's rights is closed again, but
  // for the search that lets the unpacking user through.
  fs::create_directories(stagingParent());
  ::chmod(stagingParent().c_str(), 0757);
  writeFile(downloads() + "/LogMeIn.pkg", "package");
  EXPECT_TRUE(install());
  EXPECT_EQ(modeOf(stagingParent()), 0711u);
}

TEST_F(InstallLMITest, LeftoverStagingFoldersAreRemoved) {
  writeFile(stagingParent() + "/install.abc/LogMeIn.pkg", "left");
  fs::create_directories(stagingParent() + "/install.def/a/b");
  writeFile(stagingParent() + "/kept", "not a staging folder");
  // Only folders named install.* under the parent are removed, with all they hold; "kept" does not
  // match and stays.
  InstallLMI(downloads(), tools()).removeLeftoverStaging();
  Strings left;
  for (const auto& entry : fs::directory_iterator(stagingParent())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, Strings{"kept"});
}

// A folder whose lock another run holds is that run's staging, in use:
// it stays. While a run is making a folder (the parent held shared),
// nothing is taken for a leftover.
TEST_F(InstallLMITest, LeftoversInUseStay) {
  auto lockedOn = [](const std::string& path, int operation) {
    // The descriptor is returned and kept open, because closing it would release the flock.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, operation), 0) << path;
    return fd;
  };
  fs::create_directories(stagingParent() + "/install.live/a");
  writeFile(stagingParent() + "/install.left/LogMeIn.pkg", "left");
  const int live = lockedOn(stagingParent() + "/install.live", LOCK_EX);
  // While the parent is held shared, removeLeftoverStaging removes nothing, not even the unlocked
  // install.left.
  const int making = lockedOn(stagingParent(), LOCK_SH);
  InstallLMI(downloads(), tools()).removeLeftoverStaging();
  EXPECT_TRUE(fs::exists(stagingParent() + "/install.left"));
  ::close(making);
  // With the shared hold gone, the unlocked folder goes but the exclusively locked one stays.
  InstallLMI(downloads(), tools()).removeLeftoverStaging();
  EXPECT_FALSE(fs::exists(stagingParent() + "/install.left"));
  EXPECT_TRUE(fs::exists(stagingParent() + "/install.live/a"));
  ::close(live);
  // Once its lock is released, install.live is a leftover like any other and is removed.
  InstallLMI(downloads(), tools()).removeLeftoverStaging();
  EXPECT_FALSE(fs::exists(stagingParent() + "/install.live"));
}

// Every tool that works in a staging folder holds a copy of the folder's
// locked descriptor, so that the lock outlives a run killed while the tool
// works. Each stand-in notes where its descriptors 3 and 4 lead.
TEST_F(InstallLMITest, EveryToolInStagingHoldsTheFolder) {
  const std::string notes = root_.file("held");
  fs::create_directories(notes);
  auto noting = [&](const std::string& name, StandInBehaviour behaviour) {
    // Put in front of each tool's script: readlink on /proc for descriptors 3 and 4 appends the
    // paths they lead to into a note file named after the tool, errors discarded.
    behaviour.script = "for fd in 3 4; do readlink /proc/$$/fd/$fd; done >> " +
                       testing::shellQuote(notes + "/" + name) + " 2>/dev/null\n" +
                       behaviour.script;
    return behaviour;
  };
  struct Case {
    const char* name;
    std::string download;
    Strings tools;  // each runs once, in a staging folder
  };
  const Case cases[] = {
      {"package", "LogMeIn.pkg", {"spctl", "pkgutil", "installer"}},
      {"application",
       "LogMeIn Installer 7009.app",
       {"ditto", "spctl", "codesign", "defaults", "xattr", "Lili"}},
      // ditto's user gets no descriptor of root's: it could end the lock.
      {"archive", "LogMeInInstaller.zip", {"spctl", "pkgutil", "installer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    for (const auto& entry : fs::directory_iterator(notes)) {
      fs::remove(entry.path());
    }
    tool(ditto_, "ditto", noting("ditto", testing::dittoThatCopies()));
    tool(installer_, "installer", noting("installer", {}));
    tool(defaults_, "defaults", noting("defaults", {}));
    tool(xattr_, "xattr", noting("xattr", {}));
    tool(spctl_, "spctl", noting("spctl", {}));
    tool(pkgutil_, "pkgutil",
         noting("pkgutil", testing::packageSignedBy(testing::kTestInstallerTeam)));
    tool(codesign_, "codesign",
         noting("codesign", testing::applicationSignedBy(testing::kTestInstallerTeam)));
    if (c.download.ends_with(".app")) {
      application(c.download, noting("Lili", {}));
    } else if (c.download.ends_with(".zip")) {
      writeZipArchive(downloads() + "/" + c.download, {zipFile("LogMeIn.pkg", "package")});
    } else {
      writeFile(downloads() + "/" + c.download, "package");
    }

    EXPECT_TRUE(install());

    Strings holders;
    for (const auto& entry : fs::directory_iterator(notes)) {
      const std::string held = readFile(entry.path().string());
      const std::string name = entry.path().filename().string();
      // A note file counts as a holder only when it names a folder under the staging parent; any
      // other note file fails the test.
      if (held.find(physical(stagingParent()) + "/install.") != std::string::npos) {
        holders.push_back(name);
      } else {
        ADD_FAILURE() << name << " held " << held;
      }
    }
    std::sort(holders.begin(), holders.end());
    Strings expected = c.tools;
    std::sort(expected.begin(), expected.end());
    // The holders must be exactly the row's tools, no more and no fewer.
    EXPECT_EQ(holders, expected);
    expectNothingStaged();
  }
}

// Another process that holds the staging parent exclusively throughout
// costs one wait of a minute, in pauses of the sleeper; then the install
// is refused with a line that names the folder, and nothing runs.
TEST_F(InstallLMITest, AStagingParentHeldThroughoutCostsOneBoundedWait) {
  fs::create_directories(stagingParent());
  // The parent is open only to its owner, so the only obstacle is the lock.
  fs::permissions(stagingParent(), fs::perms::owner_all);
  writeFile(downloads() + "/LogMeIn.pkg", "package");
  const int holder = ::open(stagingParent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const auto configured = tools();
  // A wait without end would never return: the holder lets go after a
  // while of real time, and the test fails then.
  auto installing =
      std::async(std::launch::async, [&] { return install(downloads(), configured); });
  const bool ended = installing.wait_for(testing::scaledLimit(std::chrono::seconds(20))) ==
                     std::future_status::ready;
  ::close(holder);
  ASSERT_TRUE(ended) << "the install waited on the lock without end";
  EXPECT_FALSE(installing.get());
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), kInstall + std::string("error making staging folder: ") + stagingParent() +
                             " stayed locked by another process for 60 s");
  EXPECT_TRUE(installer_->runs().empty());
  EXPECT_TRUE(spctl_->runs().empty());
  std::chrono::microseconds waited{0};
  for (const auto pause : sleeper_.sleeps()) {
    waited += pause;
  }
  // The recorded pauses add up to exactly 60 s.
  EXPECT_EQ(waited, std::chrono::seconds(60));
  // Once it is let go, the next install has its folder.
  EXPECT_TRUE(install());
}

TEST_F(InstallLMITest, ArchiveMustBeAPlainFile) {
  // The archive's text is not a zip; it is refused before anything reads it.
  writeFile(root_.file("secret/LogMeInInstaller.zip"), "LogMeIn.pkg\n");
  ::chmod(root_.file("secret").c_str(), 0700);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  };
  const Case cases[] = {
      {"a link to a root-only archive",
       [this](const std::string& p) {
         fs::create_symlink(root_.file("secret/LogMeInInstaller.zip"), p);
       }},
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    const std::string archive = downloads() + "/LogMeInInstaller.zip";
    c.plant(archive);
    tool(ditto_, "ditto");
    const auto sleepsBefore = sleeper_.count();
    EXPECT_FALSE(install());
    EXPECT_EQ(log_.back(),
              kInstall + std::string("refusing archive path=") + archive + ": not a plain file");
    EXPECT_TRUE(ditto_->runs().empty());
    // No unpacking starts, so the 5 s pause after unpacking is not taken either.
    EXPECT_EQ(sleeper_.count(), sleepsBefore);
    // The first entry of the listing is the planted name, so nothing else was left in the folder.
    EXPECT_EQ(fs::directory_iterator(downloads())->path().filename(), "LogMeInInstaller.zip");
    expectNothingStaged();
  }
}

// Each row meets one limit: the rows of the two caps have a deadline far
// past the time a busy machine takes to reach them.
TEST_F(InstallLMITest, UnpackingIsBounded) {
  using std::chrono::seconds;
  const seconds bound = testing::scaledLimit(seconds(30));
  // Four times the real-time bound, so the two cap rows stop at their cap long before their
  // deadline.
  const seconds outOfTheWay = 4 * bound;
  struct Case {
    const char* name;
    std::string unpack;  // the stand-in ditto's lines; $3 is the staging folder
    seconds deadline;
    std::string line;  // the limit the log names
  };
  const Case cases[] = {
      {"one endless file", "exec dd if=/dev/zero of=\"$3/LogMeIn.pkg\" bs=65536 2>/dev/null",
       outOfTheWay, "more than 1048576 bytes written"},
      {"many small files",
       "exec sh -c 'i=0; while :; do echo x > \"$0/f$i\"; i=$((i+1)); done' \"$3\"", outOfTheWay,
       "more than 50 items written"},
      {"no end", "exec sleep 300", seconds(1), "still running after 1 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string d = folder.path().string();
    writeZipArchive(d + "/LogMeInInstaller.zip", {zipFile("LogMeIn.pkg")});
    tool(ditto_, "ditto", StandInBehaviour().running(c.unpack));
    auto configured = tools();
    // 1 << 20 is 1048576, the byte count the first row's log line names.
    configured.copyLimits.bytes = 1 << 20;
    configured.copyLimits.items = 50;
    configured.copyLimits.deadline = c.deadline;
    InstallLMI installer(d, configured);
    const auto started = std::chrono::steady_clock::now();
    testing::LogCapture logs;
    EXPECT_FALSE(installer.install());
    log_ = linesStartingWith(logs.take(), kInstall);
    // Every row, the deadline row included, must end within the real-time bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, bound);
    // Six lines: the three usual opening lines, the reason unpacking stopped, the install path,
    // and the unzip error.
    ASSERT_EQ(log_.size(), 6u);
    EXPECT_EQ(log_[3], kInstall + std::string("unzipping stopped: ") + c.line);
    EXPECT_EQ(log_[4], kInstall + std::string("install path ") + d);
    EXPECT_EQ(log_[5].rfind(kInstall + std::string("error unzipping file="), 0), 0u);
    EXPECT_TRUE(installer_->runs().empty());
    expectNothingStaged();
  }
}

// Both copies into staging, the package's and the archive's, hold to the
// configured byte limit: a file at it goes on, one a byte over is refused
// before any tool sees it, with nothing staged.
TEST_F(InstallLMITest, StagedCopiesHoldToTheByteLimit) {
  constexpr std::size_t kLimit = 4096;
  struct Case {
    const char* name;
    std::string file;
    std::size_t size;
    std::string refusal;  // the last line; empty: installed
  };
  // 4096 bytes are copied and installed, while 4097 are refused before a tool sees them; an
  // archive is refused before ditto runs.
  const Case cases[] = {
      {"package at the limit", "LogMeIn.pkg", kLimit, ""},
      {"package a byte over", "LogMeIn.pkg", kLimit + 1, "error staging installer path="},
      {"archive a byte over", "LogMeInInstaller.zip", kLimit + 1, "error staging archive path="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads());
    fs::create_directories(downloads());
    writeFile(downloads() + "/" + c.file, std::string(c.size, 'x'));
    tool(installer_, "installer");
    tool(ditto_, "ditto", testing::dittoThatCopies());
    auto configured = tools();
    configured.copyLimits.bytes = kLimit;

    EXPECT_EQ(install(downloads(), configured), c.refusal.empty());

    if (c.refusal.empty()) {
      EXPECT_EQ(installer_->runs().size(), 1u);
    } else {
      ASSERT_FALSE(log_.empty());
      // The refusal line ends with the downloaded file's path, not a staged one.
      EXPECT_EQ(log_.back(), kInstall + c.refusal + downloads() + "/" + c.file);
      EXPECT_TRUE(installer_->runs().empty());
      EXPECT_TRUE(ditto_->runs().empty());
    }
    expectNothingStaged();
  }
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
  // Built without arguments, the installer reads its folder from the shared preferences each time
  // downloadFolder is called.
  InstallLMI installer;
  EXPECT_EQ(installer.downloadFolder(), "/first/agent/download");

  values.agentInstallPathAbs = "/second/agent";
  load(testing::sampleSettingsRoot(values));
  // After the second load the folder follows the new install path, so nothing was kept from the
  // first read.
  EXPECT_EQ(installer.downloadFolder(), "/second/agent/download") << "not kept from before";

  // Missing folder values print as "(null)", as in the agent's other paths.
  // (Only "macfolders" goes: an "lmiinfo" that a load empties stays empty.)
  auto root = testing::sampleSettingsRoot(values);
  root.erase("macfolders");
  load(root);
  // With no macfolders section both parts print as "(null)", joined by the separator.
  EXPECT_EQ(installer.downloadFolder(), "(null)/(null)");
  // Leaves sample settings loaded and the default path restored for the tests that follow.
  load(testing::sampleSettingsRoot());
  GlobalPreferences::useSettingsPlist(GlobalPreferences::kDefaultSettingsPath);
}

}  // namespace
}  // namespace osmi
