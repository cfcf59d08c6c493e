/*
 * Runs the built agent binary in a sandbox and judges its entry routine by exit status, standard
 * output, the log files and the lock file. Runs by any user other than root exit 0 and leave
 * nothing behind. A root run writes time-stamped entries under a build-date header, or, without a
 * build date, bare lines to a fallback file that are also echoed. Other tests cover the usage text
 * for wrong arguments, running osmi_register when the settings' regid is 0, unreadable and binary
 * settings files, and how long the lock file lives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/AgentSandbox.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;

// Every log message starts with this function signature and a colon.
const std::string kMain = "int main(int, const char **)";
// The usage text is one message, so it carries the prefix once, followed by its own blank lines.
const std::string kUsage =
    kMain +
    ":\n\n\nInvalid arguments in command line\n\nSupported methods of invocation are \n"
    "osmi_lmi\t\t-\tsend current NumHostID to server\n"
    "osmi_lmi -install\t-\tInstalls LogMeIn\n"
    "osmi_lmi -uninstall\t-\tUninstalls LogMeIn\n";

class EntryRoutine : public AgentSandbox {};

// Even with logging on and settings present, these users get no output, no log, no fallback log
// and no lock.
TEST_F(EntryRoutine, AnyoneButRootLeavesWithoutATrace) {
  enableLogging();
  writeSettings(settings(7));
  for (const char* user : {"nobody", "daemon"}) {
    auto options = rootOptions();
    options.user = user;
    const auto result = box().run({}, options);
    EXPECT_EQ(result.exitStatus, 0) << user;
    EXPECT_EQ(result.standardOutput, "") << user;
    EXPECT_FALSE(box().exists(kLogFile)) << user;
    EXPECT_FALSE(box().exists(kFallbackLog)) << user;
    EXPECT_FALSE(box().exists(kLockFile)) << user;
  }
}

// The header is written only when the log is first created, before any entry.
TEST_F(EntryRoutine, FirstEntryCreatesTheLogWithItsHeader) {
  enableLogging("Tue Dec  1 10:00:00 UTC 2026\n");
  const auto result = runAsRoot();
  EXPECT_EQ(result.exitStatus, 0);
  const auto log = box().readFile(kLogFile);
  ASSERT_TRUE(log.has_value());
  // The build-date text goes in as read, with its own line break.
  const std::string header =
      "Build Date\n-----------\nTue Dec  1 10:00:00 UTC 2026\n\n"
      "---------------------------------\n\n";
  ASSERT_EQ(log->substr(0, header.size()), header);
  // One time-stamped entry per message, the first being the greeting.
  const std::string firstEntry =
      log->substr(header.size(), log->find('\n', header.size()) - header.size());
  EXPECT_THAT(firstEntry, ::testing::EndsWith(" " + kMain + ":LogMeIn handler"));
  EXPECT_FALSE(box().exists(kFallbackLog));
  // No helper lock is left beside the log either.
  EXPECT_FALSE(box().exists(std::string(kLogFile) + ".lock"));
}

// With logging left off there is no build date, so messages go without time stamps to the fallback
// file and to standard output. With no settings the regid reads 0 and the install path "(null)",
// and the run stops there.
TEST_F(EntryRoutine, WithoutBuildDateEntriesGoBareToTheFallbackFile) {
  const auto result = runAsRoot();
  EXPECT_EQ(result.exitStatus, 0);
  const std::string expected = kMain + ":LogMeIn handler\n" + kMain + ":regid=0\n" + kMain +
                               ":agentInstallPath=(null)\n" + kMain +
                               ":RegID is still 0, exiting\n";
  EXPECT_EQ(box().readFile(kFallbackLog), expected);
  EXPECT_EQ(result.standardOutput, expected);  // echoed too
  EXPECT_FALSE(box().exists(kLogFile));
  EXPECT_FALSE(box().exists(kLockFile));
}

// The run writes through the planted link's name without reaching its target, which keeps its
// content.
TEST_F(EntryRoutine, PlantedLinkAtTheFallbackFileIsNotFollowed) {
  box().writeFile("/etc/victim", "keep\n");
  box().makeSymlink("/etc/victim", kFallbackLog);
  EXPECT_EQ(runAsRoot().exitStatus, 0);
  EXPECT_EQ(box().readFile("/etc/victim"), "keep\n");
}

// Each line is wrong in letter case, in the number of arguments or in the missing dash. Each still
// exits 0, prints the usage and removes its lock.
TEST_F(EntryRoutine, WrongCommandLinesLogTheUsageText) {
  enableLogging();
  writeSettings(settings(7));
  const std::vector<std::vector<std::string>> commandLines = {
      {"-INSTALL"},  // letter case counts
      {"-Uninstall"},
      {"-install", "-install"},  // exactly one argument
      {"-install", "now"},
      {"install"},
      {""},
  };
  for (const auto& arguments : commandLines) {
    const auto result = runAsRoot(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_THAT(result.standardOutput, HasSubstr(kUsage + "\n"));
    EXPECT_FALSE(box().exists(kLockFile)) << "lock released";
    const auto log = box().readFile(kLogFile).value_or("");
    EXPECT_THAT(log, HasSubstr(" " + kUsage + "\n"));
  }
  // The usage text comes after the lock, the arguments and config.xml.
  const auto messages = logMessages();
  ASSERT_GE(messages.size(), 5u);
  // The last command line is one empty argument, so argc is 2 and the argument prints as nothing.
  EXPECT_EQ(messages[messages.size() - 5], kMain + ":argc=2");
  EXPECT_EQ(messages[messages.size() - 4], kMain + ":commandline argument=");
}

TEST_F(EntryRoutine, RegistrationToolThatRegistersLetsTheRunGoOn) {
  enableLogging();
  writeSettings(settings(0));
  // The stand-in registers the agent by rewriting the settings file.
  box().writeFile("/tmp/registered.plist", settings(4242).document());
  box().writeScript(std::string(kExecutableFolder) + "/osmi_register",
                    "echo \"$#\" > /tmp/register.args\n"
                    "cp /tmp/registered.plist /opt/local/share/osmira_mac/config/settings.plist\n");
  const auto result = runAsRoot({"-bogus"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(box().readFile("/tmp/register.args"), "0\n");
  const auto messages = logMessages();
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(messages[1], kMain + ":regid=0");
  EXPECT_EQ(messages[2], kMain + ":agentInstallPath=" + kInstallPath);
  EXPECT_EQ(messages[3], kMain + ":current regid=4242");
  EXPECT_THAT(result.standardOutput, HasSubstr(kUsage));
}

// If osmi_register leaves the regid at 0, the run stops after four messages, before any lock file
// exists.
TEST_F(EntryRoutine, RegistrationThatFailsStopsBeforeTheLock) {
  enableLogging();
  writeSettings(settings(0));
  box().writeScript(std::string(kExecutableFolder) + "/osmi_register", "exit 1\n");
  const auto result = runAsRoot();
  EXPECT_EQ(result.exitStatus, 0);
  const auto messages = logMessages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[3], kMain + ":RegID is still 0, exiting");
  EXPECT_FALSE(box().exists(kLockFile));
}

// Each unusable content reads like a missing file: regid 0, then the stop. None of them makes the
// run fail.
TEST_F(EntryRoutine, UnusableSettingsFilesReadAsMissing) {
  enableLogging();
  const std::vector<std::pair<const char*, std::string>> files = {
      {"array root", PlistText::array({PlistText::integer(1)}).document()},
      {"garbage", "\x01\x02 this is not a property list \xff\xfe"},
      {"truncated", settings(7).document().substr(0, 150)},
      {"empty", ""},
      {"truncated binary", std::string("bplist00\xd1\x01\x02", 10)},
  };
  for (const auto& [what, content] : files) {
    box().writeFile(kSettings, content);
    const auto result = runAsRoot();
    EXPECT_EQ(result.exitStatus, 0) << what;
    EXPECT_THAT(result.standardOutput, HasSubstr(kMain + ":regid=0\n")) << what;
    EXPECT_THAT(result.standardOutput, HasSubstr(kMain + ":RegID is still 0, exiting\n")) << what;
  }
}

// The settings are converted to binary with plistutil, and the test is skipped where that tool is
// missing.
TEST_F(EntryRoutine, BinarySettingsFileIsRead) {
  enableLogging();
  box().writeFile("/tmp/settings.xml", settings(31337).document());
  box().makeDirectory("/opt/local/share/osmira_mac/config");
  const auto converted = box().runCommand(
      {"/usr/bin/plistutil", "-i", "/tmp/settings.xml", "-o", kSettings, "-f", "bin"},
      rootOptions());
  if (converted.exitStatus != 0) {
    GTEST_SKIP() << "plistutil unavailable: " << converted.standardError;
  }
  // Checks the binary magic so the test does not pass on an XML file by mistake.
  ASSERT_EQ(box().readFile(kSettings).value_or("").substr(0, 8), "bplist00");
  const auto result = runAsRoot({"-x"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_THAT(result.standardOutput, HasSubstr(kMain + ":regid=31337\n"));
}

// A lock file that no run holds makes the run wait the whole timeout once, then take over and
// remove the lock at the end.
TEST_F(EntryRoutine, StaleLockFileCostsOneWaitAndIsGoneAfterwards) {
  const auto faster = Sandbox::fasterClock(100);
  if (faster.empty()) {
    GTEST_SKIP() << "no faster clock here; the wait is covered with a fake sleeper";
  }
  enableLogging();
  writeSettings(settings(7));
  box().writeFile(kLockFile, "");
  auto options = rootOptions();
  // One hundred times faster: the 60 s wait takes about 0.6 s.
  options.wrapper = faster;
  const auto started = std::chrono::steady_clock::now();
  const auto result = box().run({"-x"}, options);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  // At a hundred times speed the full wait is about 0.6 s, so at least 0.5 s shows it was not cut
  // short.
  EXPECT_GE(took, std::chrono::milliseconds(500)) << "the 600 checks were not made";
  EXPECT_THAT(result.standardOutput, HasSubstr(kUsage));
  EXPECT_FALSE(box().exists(kLockFile));
}

// The probe starts the binary in the background and looks for the lock every 50 ms, up to 600
// times. After the run ends, it checks that the lock is gone, so the expected output is "held" and
// then "released".
TEST_F(EntryRoutine, LockIsHeldWhileConfigIsReadAndReleasedAfter) {
  enableLogging();
  writeSettings(settings(7));
  // With config.xml present the reader waits a second, under the lock.
  box().writeFile("/Library/Application Support/LogMeIn/config.xml", "<config/>");
  // Looks for the lock every 50 ms while the run waits on config.xml.
  const std::string probe = std::string(Sandbox::kBinaryPath) + " -x >/dev/null & " +
                            "for i in $(seq 600); do test -e " + kLockFile +
                            " && { echo held; break; }; sleep 0.05; done; wait; test -e " +
                            kLockFile + " || echo released";
  const auto result = box().runCommand({"/bin/sh", "-c", probe}, rootOptions());
  EXPECT_EQ(result.standardOutput, "held\nreleased\n");
}

}  // namespace
}  // namespace osmi::testing
