#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>

#include "e2e/AgentSandbox.h"
#include "support/RecordingServer.h"
#include "support/StandIns.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kVictim = "/etc/victim";
constexpr const char* kSecret = "/root/secret";
constexpr const char* kSecretText = "root-only-secret-5e1f";
constexpr const char* kWaitingLine = "Waiting for lock file to be removed\n";
constexpr time_t kOldTime = 946684800;  // 2000-01-01

std::size_t countOf(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// What a group member of the agent's folders (or a broken disk or pipe) can
// do to the root run, and that nothing of the victim changes.
class HostileLocal : public AgentSandbox {
 protected:
  void prepare() override {
    box().writeFile(kVictim, "precious\n", 0600);
    box().writeFile(kSecret, std::string(kSecretText) + "\n", 0600);
    for (const char* path : {kVictim, kSecret}) {
      const timespec old[2] = {{kOldTime, 0}, {kOldTime, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, box().hostPath(path).c_str(), old, 0), 0);
    }
  }

  void expectUntouched(const std::string& path, const std::string& content,
                       const std::string& label) {
    EXPECT_EQ(box().readFile(path), content) << label;
    struct stat info {};
    ASSERT_EQ(::stat(box().hostPath(path).c_str(), &info), 0) << label;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << label;
    EXPECT_EQ(info.st_uid, 0u) << label;
    EXPECT_EQ(info.st_mtime, kOldTime) << label;
  }
  void expectVictimsUntouched(const std::string& label) {
    expectUntouched(kVictim, "precious\n", label);
    expectUntouched(kSecret, std::string(kSecretText) + "\n", label);
  }

  // Long waits pass a hundred times faster; empty where that cannot be had.
  std::optional<Sandbox::RunOptions> fastOptions(int rate = 100) {
    auto options = rootOptions();
    options.wrapper = Sandbox::fasterClock(rate);
    if (options.wrapper.empty()) {
      return std::nullopt;
    }
    return options;
  }

  // LogMeIn installed, logging on, the agent's posts going to server.
  void reportTo(RecordingServer& server, int64_t regId) {
    server.setDefaultReply(Reply::text("OK"));
    enableLogging();
    agent().writeConfig("1A2B");
    writeSettings(settings(regId, server.baseURL()));
  }

  void chown(const std::string& path, uid_t uid) {
    ASSERT_EQ(::lchown(box().hostPath(path).c_str(), uid, uid), 0) << path;
  }
};

TEST_F(HostileLocal, LinkAtTheInstanceLockIsNeverFollowed) {
  const auto options = fastOptions();
  if (!options) {
    GTEST_SKIP() << "the 60 s wait needs a faster clock";
  }
  enableLogging();
  writeSettings(settings(7));
  const struct {
    const char* label;
    const char* target;
  } cases[] = {
      {"link to a file of root's", kVictim},
      // touch through it would lock every other user out of the machine.
      {"dangling link to /etc/nologin", "/etc/nologin"},
  };
  for (const auto& row : cases) {
    box().makeSymlink(row.target, kLockFile);
    const auto result = box().run({}, *options);
    EXPECT_EQ(result.exitStatus, 0) << row.label << result.standardError;
    EXPECT_FALSE(box().exists(kLockFile)) << row.label << ": the link outlived the run";
    EXPECT_FALSE(box().exists("/etc/nologin")) << row.label;
    expectVictimsUntouched(row.label);
  }
}

TEST_F(HostileLocal, BuildDateThatIsNoPlainFileIsNotRead) {
  const std::string buildDate = std::string(kLogFolder) + "/build_date";
  const struct {
    const char* label;
    std::function<void(Sandbox&)> plant;
  } cases[] = {
      {"link to a root-only secret", [&](Sandbox& box) { box.makeSymlink(kSecret, buildDate); }},
      {"hard link to a root-only secret",
       [&](Sandbox& box) {
         ASSERT_EQ(::link(box.hostPath(kSecret).c_str(), box.hostPath(buildDate).c_str()), 0);
       }},
      // Would hang the run in its first entry.
      {"FIFO",
       [&](Sandbox& box) { ASSERT_EQ(::mkfifo(box.hostPath(buildDate).c_str(), 0666), 0); }},
      // Would be read without end.
      {"link to /dev/zero", [&](Sandbox& box) { box.makeSymlink("/dev/zero", buildDate); }},
  };
  writeSettings(settings(7));
  for (const auto& row : cases) {
    box().remove(kLogFile);
    box().remove(buildDate);
    row.plant(box());
    auto options = rootOptions();
    options.timeout = scaledLimit(std::chrono::seconds(60));
    const auto result = box().run({"-x"}, options);
    EXPECT_FALSE(result.timedOut()) << row.label;
    EXPECT_EQ(result.exitStatus, 0) << row.label << result.standardError;
    const auto log = box().readFile(kLogFile).value_or("");
    EXPECT_EQ(log.rfind("Build Date\n-----------\nbuild date not configured\n", 0), 0u)
        << row.label;
    EXPECT_THAT(log, Not(HasSubstr(kSecretText))) << row.label;
    expectVictimsUntouched(row.label);
  }
}

// Seconds of the day in the time stamp of the last entry that ends with
// message; -1 when there is none.
int stampOf(const std::string& log, const std::string& message) {
  const auto end = log.rfind(message + "\n");
  if (end == std::string::npos) {
    return -1;
  }
  const auto start = log.rfind('\n', end) + 1;
  std::smatch match;
  const std::string line = log.substr(start, end - start);
  if (!std::regex_search(line, match, std::regex(R"((\d{1,2}):(\d{2}):(\d{2})\D+(AM|PM))"))) {
    return -1;
  }
  const int hour = std::stoi(match[1]) % 12 + (match[4] == "PM" ? 12 : 0);
  return hour * 3600 + std::stoi(match[2]) * 60 + std::stoi(match[3]);
}

TEST_F(HostileLocal, FolderAtEitherLockPathCostsOneWaitOnly) {
  const auto options = fastOptions(20);
  if (!options) {
    GTEST_SKIP() << "the waits need a faster clock";
  }
  enableLogging();
  writeSettings(settings(7));
  const std::string logLock = std::string(kLogFile) + ".lock";
  std::string tooDeep;
  for (int level = 0; level < 300; ++level) {
    tooDeep += "/d";
  }
  struct Row {
    const char* label;
    std::function<void(const std::string&)> plant;
    // A folder too deep to remove is moved aside, beside the lock, once.
    std::size_t movedAside;
  } const rows[] = {
      {"folder holding a file and a link",
       [this](const std::string& lock) {
         box().writeFile(lock + "/inside/file", "x");
         box().makeSymlink(kVictim, lock + "/link");
       },
       0},
      {"folder nested 300 deep",
       [this, &tooDeep](const std::string& lock) {
         box().writeFile(lock + tooDeep + "/file", "x");
       },
       1},
  };
  const auto asideOf = [this](const std::string& folder, const std::string& lockName) {
    std::size_t count = 0;
    for (const std::string& name : box().list(folder)) {
      count += name.rfind(lockName + ".stale.", 0) == 0 ? 1 : 0;
    }
    return count;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    box().remove(kLogFile);
    for (const std::string& lock : {logLock, std::string(kLockFile)}) {
      row.plant(lock);
    }
    // The clock of the run goes twenty times faster, its time stamps too:
    // the instance lock's wait shows as 60 s between the last entry before
    // it and the first after it, whatever the load of the machine.
    const std::string before = std::string(kSignature) + ":regid=7";
    const std::string after = std::string(kSignature) + ":argc=2";
    const auto first = box().run({"-x"}, *options);
    EXPECT_EQ(first.exitStatus, 0) << first.standardError;
    EXPECT_EQ(countOf(first.standardOutput, kWaitingLine), 1000u);
    auto log = box().readFile(kLogFile).value_or("");
    EXPECT_GE(stampOf(log, after) - stampOf(log, before), 59) << log.substr(0, 4096);
    EXPECT_FALSE(box().exists(logLock));
    EXPECT_FALSE(box().exists(kLockFile));
    EXPECT_EQ(asideOf(kLogFolder, "osmi_lmi.log.lock"), row.movedAside);
    EXPECT_EQ(asideOf(kExecutableFolder, "osmi_lmi.lock"), row.movedAside);

    const auto second = box().run({"-x"}, *options);
    EXPECT_EQ(second.exitStatus, 0) << second.standardError;
    EXPECT_EQ(countOf(second.standardOutput, kWaitingLine), 0u);
    log = box().readFile(kLogFile).value_or("");
    EXPECT_LT(stampOf(log, after) - stampOf(log, before), 30) << log.substr(0, 4096);
    EXPECT_EQ(countOf(log, ":argc=2\n"), 2u);
    expectVictimsUntouched(row.label);
  }
}

TEST_F(HostileLocal, ClosedStandardOutputDoesNotStopTheRun) {
  RecordingServer server;
  reportTo(server, 7);
  box().writeScript("/Library/Application Support/LogMeIn/uninstaller.sh",
                    "rm -rf \"/Library/Application Support/LogMeIn\"\n");
  const struct {
    const char* arguments;
    const char* post;
    const char* lastLine;
  } cases[] = {
      {"", "/lmi/hostreg", "-[LMICommunications sendNumHostID:]:commResponse=OK"},
      // LogMeIn is gone by the time its report goes out.
      {"-uninstall", "/lmi/uninstallstatus",
       "-[LMICommunications sendUninstallStatus:withNumHostID:]:commResponse=OK"},
  };
  for (const auto& row : cases) {
    server.reset();
    // The reader is gone before the run starts: a FIFO opened for writing
    // while the shell held its read end, which it then closed.
    const std::string script = std::string("rm -f /tmp/out; mkfifo /tmp/out; ") +
                               "exec 3<>/tmp/out 4>/tmp/out 3<&-; " + Sandbox::kBinaryPath + " " +
                               row.arguments + " >&4 4>&-; echo $? > /tmp/status";
    const auto result = box().runCommand({"/bin/sh", "-c", script}, rootOptions());
    EXPECT_EQ(box().readFile("/tmp/status"), "0\n") << row.arguments << result.standardError;
    ASSERT_EQ(server.requestCount(), 1u) << row.arguments;
    EXPECT_EQ(server.requests()[0].target.rfind(row.post, 0), 0u) << row.arguments;
    EXPECT_FALSE(box().exists(kLockFile)) << row.arguments;
    const auto messages = logMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_THAT(messages.back(), HasSubstr(row.lastLine)) << row.arguments;
  }
}

TEST_F(HostileLocal, SettingsPasswordReachesNoChild) {
  RecordingServer server;
  reportTo(server, 0);
  // The registration tool registers the agent; both it and LogMeIn's
  // uninstaller write down the environment they were given.
  box().writeFile("/tmp/registered.plist", settings(7, server.baseURL()).document());
  box().writeScript(std::string(kExecutableFolder) + "/osmi_register",
                    "env > /tmp/register.env\n"
                    "cp /tmp/registered.plist " +
                        std::string(kSettings) + "\n");
  box().writeScript("/Library/Application Support/LogMeIn/uninstaller.sh",
                    "env > /tmp/uninstaller.env\n");
  const auto result = runAsRoot({"-uninstall"});
  EXPECT_EQ(result.exitStatus, 0);
  for (const char* file : {"/tmp/register.env", "/tmp/uninstaller.env"}) {
    const auto environment = box().readFile(file);
    ASSERT_TRUE(environment.has_value()) << file << " was not run";
    EXPECT_THAT(*environment, HasSubstr("PATH=")) << file;
    EXPECT_THAT(*environment, Not(HasSubstr("OSMI_SETTINGS_PASSWORD"))) << file;
    EXPECT_THAT(*environment, Not(HasSubstr(kPassword))) << file;
  }
  // The run itself still opened the encrypted endpoint with it.
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].target.rfind("/lmi/uninstallstatus", 0), 0u);
}

// The agent's other processes share the fallback file and the sibling
// applications' logs; root's run writes what is another user's there, but
// never through a hard link.
TEST_F(HostileLocal, SharedLogFilesTakeTheirEntriesButNoHardLink) {
  writeSettings(settings(7));
  const std::string sibling = "/opt/osmi-test/bin/osmi_Helpdeskapp";
  const std::string siblingLog = std::string(kLogFolder) + "/osmi_Helpdeskapp.log";
  box().writeFile(sibling, box().readFile(Sandbox::kBinaryPath).value(), 0755);
  const std::string lastLine = "int main(int, const char **):Current LMI NumHostID=0\n";

  // Logging not configured: the fallback file another agent process made.
  box().writeFile(kFallbackLog, "theirs\n", 0644);
  chown(kFallbackLog, 65534);
  EXPECT_EQ(runAsRoot({"-x"}).exitStatus, 0);
  auto fallback = box().readFile(kFallbackLog).value_or("");
  EXPECT_EQ(fallback.substr(0, 7), "theirs\n");
  EXPECT_THAT(fallback, HasSubstr(lastLine));

  // A sibling's 0777 log that another user's process created.
  enableLogging();
  box().writeFile(siblingLog, "theirs\n", 0777);
  chown(siblingLog, 65534);
  EXPECT_EQ(box().runCommand({sibling, "-x"}, rootOptions()).exitStatus, 0);
  const auto log = box().readFile(siblingLog).value_or("");
  EXPECT_EQ(log.substr(0, 7), "theirs\n");
  EXPECT_THAT(log, HasSubstr(" " + lastLine));

  // The same log hard-linked elsewhere: refused, its entries to the
  // fallback file.
  box().remove(kFallbackLog);
  box().writeFile("/opt/grab", "precious\n", 0600);
  box().remove(siblingLog);
  ASSERT_EQ(::link(box().hostPath("/opt/grab").c_str(), box().hostPath(siblingLog).c_str()), 0);
  EXPECT_EQ(box().runCommand({sibling, "-x"}, rootOptions()).exitStatus, 0);
  EXPECT_EQ(box().readFile("/opt/grab"), "precious\n");
  fallback = box().readFile(kFallbackLog).value_or("");
  EXPECT_EQ(fallback.rfind("int main(int, const char **):LogMeIn handler\n", 0), 0u);
  EXPECT_THAT(fallback, HasSubstr(lastLine));
}

// The log folder on a volume that the run finds full.
TEST_F(HostileLocal, FullDiskLeavesNoTornEntry) {
  const std::string folder = box().hostPath(kLogFolder);
  ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0)
      << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder};
  enableLogging();
  writeSettings(settings(7));
  // The log's last page has 20 bytes free: an entry fits only in part.
  std::string before =
      "Build Date\n-----------\n2026-12-01 (e2e)\n\n---------------------------------\n\n";
  before += std::string(4096 - 20 - before.size() - 1, '.') + "\n";
  box().writeFile(kLogFile, before);
  {
    const int filler = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(filler, 0);
    const std::string page(4096, 'f');
    while (::write(filler, page.data(), page.size()) > 0) {
    }
    while (::write(filler, "f", 1) > 0) {
    }
    ::close(filler);
  }

  const auto full = runAsRoot({"-x"});
  EXPECT_EQ(full.exitStatus, 0) << full.standardError;
  EXPECT_EQ(box().readFile(kLogFile), before) << "a piece of an entry was left behind";
  const auto fallback = box().readFile(kFallbackLog).value_or("");
  EXPECT_EQ(fallback.rfind("int main(int, const char **):LogMeIn handler\n", 0), 0u) << fallback;
  EXPECT_THAT(fallback, HasSubstr("int main(int, const char **):Current LMI NumHostID=0\n"));

  // Room again: the next run's entries start on lines of their own.
  ::unlink((folder + "/filler").c_str());
  EXPECT_EQ(runAsRoot({"-x"}).exitStatus, 0);
  const auto log = box().readFile(kLogFile).value_or("");
  ASSERT_EQ(log.substr(0, before.size()), before);
  EXPECT_TRUE(std::regex_search(
      log.substr(before.size()),
      std::regex(
          R"(^\d{1,2}/\d{1,2}/\d{2}, [^\n]+ int main\(int, const char \*\*\):LogMeIn handler\n)")))
      << log.substr(before.size());
}

}  // namespace
}  // namespace osmi::testing
