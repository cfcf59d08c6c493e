#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/InstallSandbox.h"
#include "support/ZipArchive.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kWriterPid = "/tmp/writer.pid";
// Where the writer keeps writing once it runs: outside staging, so that
// it shows after the run whether the writer still lives.
constexpr const char* kWrites = "/tmp/writes";
constexpr const char* kLogLock = "/opt/local/share/osmira_mac/log/osmi_lmi.log.lock";

// Runs of the tool against stand-ins that start a writer of their own in
// the background, as a tool that forks would: the writer notes its pid,
// runs `writer` and then writes on for ever.
class StoppedRun : public InstallSandbox {
 protected:
  void prepare() override {
    InstallSandbox::prepare();
    allowInstall();
    agent().writeConfig("2A");
  }

  void allowInstall() {
    server.reset();
    server.enqueue(Reply::text("install"));
    server.setDefaultReply(Reply::text("OK"));
  }

  // The tool at path starts the writer, handing it its third argument (the
  // folder that ditto fills), and runs `then` once the writer is there.
  void toolWithWriter(const std::string& path, const std::string& writer, const std::string& then) {
    const std::string writes =
        std::string("while :; do echo x >> ") + kWrites + "; sleep 0.05; done";
    tool(path,
         StandInBehaviour().running(
             // Nothing of ours may keep the run's output open: the run's
             // end shows, whatever survives it.
             "exec >/dev/null 2>&1\n"
             "sh -c " +
             shellQuote(std::string("echo $$ > ") + kWriterPid + "; " + writer + "; " + writes) +
             " sh \"$3\" &\n"
             "while [ ! -s " +
             kWriterPid + " ]; do sleep 0.01; done\n" + then + "\n"));
  }

  // The processes of the run are gone: polled, as a killed process ends a
  // little after its signal; a survivor keeps running and never passes.
  void expectNothingRunsInside() {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!box().processesInside().empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(box().processesInside().empty())
        << "writer " << box().readFile(kWriterPid).value_or("?");
    const auto before = box().readFile(kWrites).value_or("").size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(box().readFile(kWrites).value_or("").size(), before) << "still written to";
    for (const pid_t survivor : box().processesInside()) {
      ::kill(survivor, SIGKILL);  // so that the next case starts clean
    }
  }
};

// One row of the table below: a stop while a child of the run works.
struct StopRow {
  const char* name;
  int signal;
  std::string tool;
  const char* argument;
  const char* download;    // the file or bundle the agent downloaded, or nullptr
  bool registers = false;  // the agent is not yet registered: osmi_register runs
};

std::ostream& operator<<(std::ostream& out, const StopRow& row) { return out << row.name; }

std::vector<StopRow> stopRows() {
  const std::string uninstaller = "/Library/Application Support/LogMeIn/uninstaller.sh";
  const std::string registration = std::string(AgentLayout::kExecutableFolder) + "/osmi_register";
  return {
    {"unpack_SIGTERM", SIGTERM, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGINT", SIGINT, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGHUP", SIGHUP, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        // Every other signal whose default would end the run where it is.
        {"unpack_SIGQUIT", SIGQUIT, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGUSR1", SIGUSR1, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGUSR2", SIGUSR2, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGALRM", SIGALRM, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGVTALRM", SIGVTALRM, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGPROF", SIGPROF, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGXCPU", SIGXCPU, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGXFSZ", SIGXFSZ, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
#if defined(__linux__)
        // Those that end a process only where they exist.
        {"unpack_SIGPOLL", SIGPOLL, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGPWR", SIGPWR, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGSTKFLT", SIGSTKFLT, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGRTMIN", SIGRTMIN, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
        {"unpack_SIGRTMAX", SIGRTMAX, "/usr/bin/ditto", "-install", "LogMeInInstaller.zip"},
#endif
        {"package_installer", SIGTERM, "/usr/sbin/installer", "-install", "LogMeIn.pkg"},
        {"uninstaller", SIGTERM, uninstaller, "-uninstall", nullptr},
        // Children that are no installing tool's: the registration the entry
        // routine runs, and the edit of a 7009 bundle in staging.
        {"registration", SIGTERM, registration, "-install", nullptr, true},
        {"bundle_edit", SIGTERM, "/usr/bin/defaults", "-install", "LogMeIn 7009 Installer.app"},
  };
}

class StoppedRunRow : public StoppedRun, public ::testing::WithParamInterface<StopRow> {};

// A stop while a child of the run works, by any signal that would end the
// run: the child, which ignores SIGTERM,
// and the writer it left, which ignores it too, end with their group, also
// where no limit of ours would ever end them; the staging folders, the
// instance lock and the logger's lock go; nothing more is run or reported.
// Each row has a sandbox of its own, so that what one leaves fails it alone.
TEST_P(StoppedRunRow, StopWhileAChildWorksLeavesNothingBehind) {
  const StopRow& c = GetParam();
  if (c.registers) {
    writeSettings(settings(0, server.baseURL()));
  }
  const std::string download = c.download != nullptr ? this->download(c.download) : "";
  if (download.ends_with(".zip")) {
    writeZipArchive(box().hostPath(download), {zipFile("LogMeIn.pkg", "signed")});
  } else if (download.ends_with(".app")) {
    box().writeFile(download + "/Contents/MacOS/Lili",
                    standInScript(std::string(kRecords) + "/Lili", installsLogMeIn()), 0755);
  } else if (!download.empty()) {
    box().writeFile(download, "signed");
  }
  // The run is the tool's parent, or the shell's that runs the tool.
  toolWithWriter(
      c.tool, "trap '' TERM",
      "trap '' TERM\n"
      "run=$PPID\n"
      "[ \"$(cat /proc/$run/comm)\" = osmi_lmi ] || run=$(cut -d' ' -f4 /proc/$run/stat)\n"
      "kill -" +
          std::to_string(c.signal) +
          " $run\n"
          "while :; do sleep 0.05; done");
  auto options = rootOptions();
  options.wrapper = Sandbox::fasterClock(10);
  const auto result = box().run({c.argument}, options);
  EXPECT_FALSE(result.timedOut());
  EXPECT_EQ(result.exitStatus, 128 + c.signal) << result.standardOutput;
  ASSERT_EQ(runsOf(c.tool).size(), 1u) << result.standardOutput;
  expectNothingRunsInside();
  EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
  EXPECT_FALSE(box().exists(kLockFile));
  EXPECT_FALSE(box().exists(kLogLock));
  if (c.tool != "/usr/sbin/installer") {
    EXPECT_TRUE(runsOf("/usr/sbin/installer").empty());
  }
  EXPECT_TRUE(runsOf("/Lili").empty());
  EXPECT_TRUE(posts("/lmi/installstatus").empty());
}

// Named by their rows (CTest shows a row's name in place of its number).
INSTANTIATE_TEST_SUITE_P(EveryChild, StoppedRunRow, ::testing::ValuesIn(stopRows()));

// A stop while the logger holds its lock file, the first time it does:
// the lock goes too, so later entries of every tool do not wait on it.
TEST_F(StoppedRun, StopWhileTheLoggerHoldsItsLockLeavesNoLock) {
  box().writeScript("/usr/bin/touch",
                    "case \"$2\" in *.log.lock)\n"
                    "  [ -e /tmp/stopped ] || { : > /tmp/stopped; kill -TERM $PPID; } ;;\n"
                    "esac\n"
                    ": >> \"$2\"\n");
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM) << result.standardOutput;
  EXPECT_TRUE(box().exists("/tmp/stopped"));
  EXPECT_FALSE(box().exists(kLogLock));
  EXPECT_FALSE(box().exists(kLockFile));
}

// The writer that ditto left behind writes past the unpacking's byte
// limit: the limit ends ditto's whole group, not ditto alone.
TEST_F(StoppedRun, ByteLimitEndsTheUnpackersWholeGroup) {
  writeZipArchive(box().hostPath(download("LogMeInInstaller.zip")), {zipFile("LogMeIn.pkg")});
  toolWithWriter("/usr/bin/ditto",
                 "for part in 1 2 3 4; do head -c 167772160 /dev/zero > \"$1/part$part\"; done",
                 "wait");
  const auto result = install();
  EXPECT_FALSE(result.timedOut());
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
  EXPECT_THAT(result.standardOutput,
              HasSubstr("-[InstallLMI install]:unzipping stopped: more than 536870912 bytes "
                        "written\n"));
  expectNothingRunsInside();
  EXPECT_TRUE(box().list(AgentLayout::kStagingParent).empty());
}

// Staging folders that a killed run left are removed by the next -install
// once it holds the instance lock; nothing else of the staging parent is.
TEST_F(StoppedRun, LeftoverStagingFoldersAreRemoved) {
  const std::string parent = AgentLayout::kStagingParent;
  box().makeDirectory(parent, 0700);
  box().writeFile(parent + "/install.abcdefghijkl/LogMeIn.pkg", "left", 0600);
  box().makeDirectory(parent + "/install.mnopqrstuvwx/a/b", 0700);
  box().makeSymlink("/var", parent + "/install.link");
  box().writeFile(parent + "/other", "kept");
  const auto result = install();
  EXPECT_EQ(result.exitStatus, 1) << result.standardOutput;
  EXPECT_EQ(box().list(parent), std::vector<std::string>{"other"});
  EXPECT_TRUE(box().exists("/var/log")) << "a link is removed as itself";
}

}  // namespace
}  // namespace osmi::testing
