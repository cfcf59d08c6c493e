#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "lmi/UninstallLMI.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

size_t countLines(const std::string& log, const std::string& line) {
  size_t count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    ++count;
  }
  return count;
}

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A machine in a temporary folder: LogMeIn's support folder, the downloads
// folder, the application and a stand-in uninstaller script.
class UninstallLMITest : public ::testing::Test {
 protected:
  UninstallLMITest() {
    paths_.supportFolder = root_.file("Application Support/LogMeIn");
    // Without links on the way, such as a temporary folder below /var on macOS:
    // the downloads folder is not cleared through one.
    paths_.downloadsFolder = fs::canonical(root_.path()).string() + "/downloads";
    paths_.applicationPath = root_.file("Applications/LogMeIn");
    fs::create_directories(paths_.supportFolder);
    fs::create_directories(paths_.downloadsFolder);
  }

  // Installs a stand-in uninstaller with the given script body.
  void uninstallerDoes(const std::string& body) {
    std::string script = root_.file("Application Support/uninstaller.sh");
    writeFile(script, "#!/bin/sh\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
    // The path holds a blank, kept inside one shell word by the backslash.
    std::string command = script;
    command.replace(command.find(' '), 1, "\\ ");
    paths_.uninstallerCommand = command;
  }

  std::string removesSupportFolder() const { return "rm -rf '" + paths_.supportFolder + "'"; }

  // Runs unInstall and keeps its log.
  bool run() {
    logs_.take();
    bool result = UninstallLMI(paths_).unInstall();
    log_ = logs_.take();
    return result;
  }

  TempDir root_;
  UninstallLMI::Paths paths_;
  testing::LogCapture logs_;
  std::string log_;
};

TEST_F(UninstallLMITest, ResultFollowsTheSupportFolderNotTheScriptStatus) {
  struct Case {
    const char* name;
    std::string script;  // empty: no uninstaller at all
    bool replaceFolderWithFile;
    bool expected;
    int loggedStatus;
  };
  const Case cases[] = {
      {"removes folder", removesSupportFolder(), false, true, 0},
      {"removes folder, fails", removesSupportFolder() + "; exit 1", false, true, 256},
      {"leaves folder", "exit 0", false, false, 0},
      {"no uninstaller", "", false, false, 127 << 8},
      // Any item at the support path means LogMeIn is still there.
      {"plain file left", "exit 0", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(paths_.supportFolder);
    if (c.replaceFolderWithFile) {
      writeFile(paths_.supportFolder, "not a folder");
    } else {
      fs::create_directories(paths_.supportFolder);
    }
    if (c.script.empty()) {
      paths_.uninstallerCommand = root_.file("missing/uninstaller.sh");
    } else {
      uninstallerDoes(c.script);
    }
    EXPECT_EQ(run(), c.expected);
    EXPECT_NE(log_.find("-[UninstallLMI unInstall]:Inside uninstall\n"), std::string::npos);
    EXPECT_NE(log_.find("-[UninstallLMI unInstall]:LMI uninstallStatus=" +
                        std::to_string(c.loggedStatus) + "\n"),
              std::string::npos)
        << log_;
  }
}

TEST_F(UninstallLMITest, RemovesExactlyTheInstallerFiles) {
  uninstallerDoes("exit 0");  // leaves the folder: files go all the same
  const std::vector<std::string> installers = {
      "LogMeIn.pkg",     "log_me_in_2.PKG", "LOGMEIN.pkg",
      "log\\me\\in.pkg",  // backslash is a plain character
      "log[me]in.pkg",    // so are brackets
  };
  const std::vector<std::string> others = {
      "LogMeInInstaller123.zip",  // the archive stays
      "deployinfo.txt",
      "[logmein].pkg",  // whole-name match: must begin with "log"
      "logmein.pkg.part",
      "LogMeIn.app",  // an application without "Installer"
  };
  for (const std::string& name : installers) {
    writeFile(paths_.downloadsFolder + "/" + name, "x");
  }
  for (const std::string& name : others) {
    writeFile(paths_.downloadsFolder + "/" + name, "x");
  }
  // Installer applications are bundles: removed with all they hold.
  writeFile(paths_.downloadsFolder + "/LogMeInInstaller.app/Contents/MacOS/Lili", "bin");
  writeFile(paths_.downloadsFolder + "/logmein_v2_installer.APP/Contents/Info.plist", "x");

  EXPECT_FALSE(run());

  EXPECT_EQ(entries(paths_.downloadsFolder), std::set<std::string>(others.begin(), others.end()));
  EXPECT_EQ(countLines(log_, "-[UninstallLMI unInstall]:Removing install file\n"),
            installers.size() + 2);
}

TEST_F(UninstallLMITest, NeverFollowsALinkOutOfTheFolder) {
  uninstallerDoes(removesSupportFolder());
  const std::string outsideFile = root_.file("outside/keep.pkg");
  const std::string outsideFolder = root_.file("outside/Keep.app");
  writeFile(outsideFile, "keep");
  writeFile(outsideFolder + "/Contents/file", "keep");
  // Links named like installers, and a bundle holding a link.
  ASSERT_EQ(::symlink(outsideFile.c_str(), (paths_.downloadsFolder + "/LogMeIn.pkg").c_str()), 0);
  ASSERT_EQ(
      ::symlink(outsideFolder.c_str(), (paths_.downloadsFolder + "/LogMeInInstaller.app").c_str()),
      0);
  fs::create_directories(paths_.downloadsFolder + "/LogMeIn2Installer.app/Contents");
  ASSERT_EQ(
      ::symlink(root_.file("outside").c_str(),
                (paths_.downloadsFolder + "/LogMeIn2Installer.app/Contents/Resources").c_str()),
      0);
  // The application, itself a link to a folder outside.
  fs::create_directories(fs::path(paths_.applicationPath).parent_path());
  ASSERT_EQ(::symlink(outsideFolder.c_str(), paths_.applicationPath.c_str()), 0);

  EXPECT_TRUE(run());

  EXPECT_TRUE(entries(paths_.downloadsFolder).empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths_.applicationPath)));
  EXPECT_EQ(readFile(outsideFile), "keep");
  EXPECT_EQ(readFile(outsideFolder + "/Contents/file"), "keep");
}

// Others may write the downloads folder and the folders above it: a link
// there leads to someone else's files, and nothing through it is removed.
TEST_F(UninstallLMITest, ClearsNothingReachedThroughALink) {
  uninstallerDoes(removesSupportFolder());
  const std::string victim = fs::canonical(root_.path()).string() + "/victim";
  const std::string downloads = paths_.downloadsFolder;
  struct Case {
    const char* name;
    std::string link;       // planted here, pointing at victim
    std::string victimDir;  // what the downloads folder path reaches through it
    std::string downloadsFolder;
  };
  const Case cases[] = {
      {"at the folder", downloads, victim, downloads},
      {"above the folder", downloads + "/up", victim + "/downloads", downloads + "/up/downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(downloads);
    fs::remove_all(victim);
    fs::create_directories(paths_.supportFolder);
    writeFile(c.victimDir + "/LogMeIn.pkg", "keep");
    writeFile(c.victimDir + "/LogMeInInstaller.app/Contents/MacOS/Lili", "keep");
    fs::create_directories(fs::path(c.link).parent_path());
    ASSERT_EQ(::symlink(victim.c_str(), c.link.c_str()), 0);
    paths_.downloadsFolder = c.downloadsFolder;

    EXPECT_TRUE(run());

    EXPECT_EQ(readFile(c.victimDir + "/LogMeIn.pkg"), "keep");
    EXPECT_EQ(readFile(c.victimDir + "/LogMeInInstaller.app/Contents/MacOS/Lili"), "keep");
    EXPECT_EQ(countLines(log_, "Removing install file"), 0u);
    EXPECT_TRUE(fs::is_symlink(c.link));
  }
}

TEST_F(UninstallLMITest, RemovesTheApplicationWhenPresent) {
  uninstallerDoes(removesSupportFolder());
  writeFile(paths_.applicationPath + "/LogMeIn.app/Contents/MacOS/LogMeIn", "bin");

  EXPECT_TRUE(run());
  EXPECT_FALSE(fs::exists(paths_.applicationPath));
  EXPECT_TRUE(fs::exists(fs::path(paths_.applicationPath).parent_path()));

  // Absent: nothing to do, and no downloads folder at all is no error either.
  fs::create_directories(paths_.supportFolder);
  fs::remove_all(paths_.downloadsFolder);
  EXPECT_TRUE(run());
  EXPECT_EQ(countLines(log_, "Removing install file"), 0u);
}

}  // namespace
}  // namespace osmi
