// The log of whole runs, entry by entry in order, time stamps removed.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "e2e/AgentSandbox.h"
#include "support/RecordingServer.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

namespace osmi::testing {
namespace {

using Entries = std::vector<std::string>;

// Replaces the content of each mndtime element with "(time)", so that a post whose document
// carries the moment it was sent compares equal to fixed expectations; it is applied to log
// entries and to standard output alike.
std::string withoutPostTime(const std::string& text) {
  // [^<]* stops at the closing tag, so two mndtime elements in one message are replaced one by one
  // and the text between them is kept.
  static const std::regex time("<mndtime>[^<]*</mndtime>");
  return std::regex_replace(text, time, "<mndtime>(time)</mndtime>");
}

// Runs whole jobs with logging on and compares the log, entry by entry, with the exact sequence
// each job is expected to write.
class WholeRunLog : public AgentSandbox {
 protected:
  // The 7 in the settings is the regid that every expected entry and URL below carries; OK is the
  // answer to any post that has no queued reply.
  void prepare() override {
    enableLogging();
    markInstanceLockInTheLog("/usr/bin/touch", "(instance lock made)");
    markInstanceLockInTheLog("/usr/bin/rm", "(instance lock removed)");
    writeSettings(settings(7, server.baseURL()));
    server.setDefaultReply(Reply::text("OK"));
  }

  // The tool keeps doing its work, but a run on the instance lock also
  // writes an entry of its own into the log, so the lock's place among the
  // steps shows.
  void markInstanceLockInTheLog(const std::string& tool, const std::string& marker) {
    // The tool's own content is kept beside it as tool.real, and the wrapper ends by exec'ing it
    // with every argument, so the tool's work is unchanged.
    box().writeFile(tool + ".real", readFile(tool), 0755);
    // `for last; do :; done` leaves the last argument in $last; only when it names the instance
    // lock is a line appended, under a fixed stamp in the log's format, so entries() reads it as
    // an entry of its own.
    box().writeScript(tool,
                      "for last; do :; done\n"
                      "case \"$last\" in */osmi_lmi.lock)\n"
                      "  printf '1/1/26, 1:00:00 AM " +
                          marker + "\\n' >> '" + std::string(kLogFile) + "';;\nesac\nexec '" +
                          tool + ".real' \"$@\"\n");
  }

  // The entries after the header: each starts with its time stamp and
  // runs up to the next one, so a message of several lines is one entry.
  Entries entries() {
    // A missing log reads as empty text, which yields no entries.
    const std::string text = box().readFile(kLogFile).value_or("");
    const std::string header = "---------------------------------\n\n";
    std::size_t at = text.find(header);
    // Without the header the whole text is searched for stamps.
    at = at == std::string::npos ? 0 : at + header.size();
    // Short date, medium time in the C locale; ICU puts a narrow no-break
    // space before AM or PM.
    const std::regex stamp(
        "(^|\n)[0-9]{1,2}/[0-9]{1,2}/[0-9]{2}, [0-9]{1,2}:[0-9]{2}:[0-9]{2}(\xE2\x80\xAF| )[AP]M ");
    Entries found;
    std::string body = text.substr(at);
    // For a stamp found after a newline, the first position skips that newline and the second is
    // just past the stamp's trailing space.
    std::vector<std::pair<std::size_t, std::size_t>> starts;  // stamp begin, message begin
    for (auto it = std::sregex_iterator(body.begin(), body.end(), stamp);
         it != std::sregex_iterator(); ++it) {
      // Group 1 is empty at the body's start and is the newline elsewhere, so length(1) is 0 or 1;
      // a match starting at 10 with "\n" gives a stamp begin of 11.
      starts.emplace_back(it->position() + it->length(1), it->position() + it->length());
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
      // An entry runs up to the next stamp, so lines of a message that do not begin with a stamp
      // stay in it; the last entry runs to the end of the body.
      const std::size_t end = i + 1 < starts.size() ? starts[i + 1].first : body.size();
      std::string message = body.substr(starts[i].second, end - starts[i].second);
      // Only the one newline before the next stamp is removed, so a message that itself ends in a
      // newline, as the usage text does, keeps it.
      if (!message.empty() && message.back() == '\n') {
        message.pop_back();
      }
      found.push_back(withoutPostTime(message));
    }
    return found;
  }

  // Its baseURL goes into the settings and into every expected URL.
  RecordingServer server;
};

// What the Parts give for each job, message by message. The time in
// "mndtime" is the post's own and is checked elsewhere; here it reads
// "(time)".
const std::string kMain = "int main(int, const char **):";
const std::string kPost = "-[Communications sendDataToURLString:dataString:]:";
const std::string kDownloads = AgentLayout::kDownloadFolder;
// These must equal the markers given in prepare; the test erases them again before comparing
// standard output, since the wrapper writes them only to the log.
const std::string kLockMade = "(instance lock made)";
const std::string kLockRemoved = "(instance lock removed)";

// argc counts the program itself: no argument gives argc=1 and {"-install"} gives argc=2; the
// lock's marker comes between the regid and argc.
Entries startOfRun(const std::vector<std::string>& arguments, const Entries& numHostIDRead,
                   const std::string& numHostID) {
  Entries entries{kMain + "LogMeIn handler", kMain + "regid=7", kLockMade,
                  kMain + "argc=" + std::to_string(arguments.size() + 1)};
  for (const std::string& argument : arguments) {
    entries.push_back(kMain + "commandline argument=" + argument);
  }
  entries.insert(entries.end(), numHostIDRead.begin(), numHostIDRead.end());
  entries.push_back(kMain + "Current LMI NumHostID=" + numHostID);
  return entries;
}

// A read of config.xml that finds the NumHostID.
Entries configRead(const std::string& hex, const std::string& decimal) {
  // The hex value of the tag is logged as found, then its decimal: "1A2B" gives 6699 and "2A"
  // gives 42.
  return {"-[LMIInfo parser:foundCharacters:]:NumHostID tag found in config.xml, value=" + hex,
          "-[LMIInfo numHostID]:Parsing config.xml", "-[LMIInfo numHostID]:numHostID=" + decimal};
}

// One post answered at the first attempt, without a proxy.
Entries post(const std::string& url, const std::string& document, const std::string& signature,
             const std::string& reply) {
  // The first four entries carry the posting method's prefix; the last carries the caller's, given
  // as signature.
  return {kPost + "fullURL=" + url, kPost + "dataString=" + document,
          kPost + "Connecting without proxy server", kPost + "responseFromServer=" + reply,
          signature + ":commResponse=" + reply};
}

// Concatenates the parts in the order given.
Entries joined(std::initializer_list<Entries> parts) {
  Entries all;
  for (const Entries& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The config holds 1A2B, so the registration post reports lmihostid 6699.
Entries noArgumentRun(const std::string& base) {
  return joined({startOfRun({}, configRead("1A2B", "6699"), "6699"),
                 post(base + "/lmi/hostreg?mid=1001&sid=2002&rid=7&atype=MAC",
                      "<wpmaclmihostregrel><regid>7</regid><regtype>MAC</regtype>"
                      "<lmihostid>6699</lmihostid></wpmaclmihostregrel>",
                      "-[LMICommunications sendNumHostID:]", "OK")});
}

// "-INSTALL" in capitals is not a known argument: the run prints the usage text after the
// NumHostID and posts nothing.
Entries usageRun() {
  return joined(
      {startOfRun({"-INSTALL"}, configRead("1A2B", "6699"), "6699"),
       {kMain + "\n\n\nInvalid arguments in command line\n\nSupported methods of invocation "
                "are \nosmi_lmi\t\t-\tsend current NumHostID to server\nosmi_lmi "
                "-install\t-\tInstalls LogMeIn\nosmi_lmi -uninstall\t-\tUninstalls LogMeIn\n"}});
}

// The uninstaller of this case exits 3; 768 is 3 shifted left by eight, the raw wait status of
// that exit.
Entries uninstallRun(const std::string& base) {
  const std::string uninstall = "-[LMICommunications unInstallLMI:]:";
  return joined(
      {startOfRun({"-uninstall"}, configRead("1A2B", "6699"), "6699"),
       {uninstall + "Uninstalling LogMeIn", uninstall + "LMI installation found. Uninstalling...",
        "-[UninstallLMI unInstall]:Inside uninstall",
        "-[UninstallLMI unInstall]:LMI uninstallStatus=768",
        "-[UninstallLMI unInstall]:Removing install file"},
       post(base + "/lmi/uninstallstatus?mid=1001&sid=2002&rid=7&atype=MAC",
            "<wpmaclmiuninstallstatus><regid>7</regid><regtype>MAC</regtype>"
            "<numhostid>6699</numhostid><mndtime>(time)</mndtime>"
            "<status>success</status></wpmaclmiuninstallstatus>",
            "-[LMICommunications sendUninstallStatus:withNumHostID:]", "OK")});
}

// The plainest install: permission granted, no LogMeIn yet, a package in
// the download folder whose installer writes config.xml at once.
Entries installRun(const std::string& base) {
  // With no config the NumHostID read is a single entry giving 0; the permission entries walk from
  // the download folder up through each parent to /opt.
  const std::string install = "-[InstallLMI install]:";
  const std::string permission = "-[InstallLMI setPermission:]:path:";
  return joined(
      {startOfRun({"-install"}, {"-[LMIInfo numHostID]:numHostID=0"}, "0"),
       {kMain + "Installing LogMeIn",
        "-[LMICommunications shouldInstallNumHostID:]:should install"},
       post(base + "/lmi/permission?mid=1001&sid=2002&rid=7&atype=MAC",
            "<wpmaclmiinstallpermission><regid>7</regid><memberid>1001</memberid>"
            "<siteid>2002</siteid><regtype>MAC</regtype><numhostid>0</numhostid>"
            "<mndtime>(time)</mndtime></wpmaclmiinstallpermission>",
            "-[LMICommunications shouldInstallNumHostID:]", "install"),
       {"-[LMICommunications shouldInstallNumHostID:]:inside should install",
        "-[LMICommunications unInstallLMI:]:Uninstalling LogMeIn",
        "-[LMICommunications unInstallLMI:]:LMI directory does not exist", permission + kDownloads,
        permission + "/opt/local/share/osmira_mac", permission + "/opt/local/share",
        permission + "/opt/local", permission + "/opt", install + "Starting installation",
        install + "installPath " + kDownloads, install + "zip file " + kDownloads + "/(null)",
        install + "LMIInstallFileName=LogMeIn.pkg path=" + kDownloads,
        install + "task launchPath=/usr/sbin/installer arguments=(\"-pkg\", \"LogMeIn.pkg\", "
                  "\"-target\", \"/\")",
        install + "waiting for installer to finish", install + "installStatus=0",
        install + "installOutput=installer: Package name is LogMeIninstaller: done",
        install + "Removing install file"},
       configRead("2A", "42"),
       {kMain + "Num host Id 42"},
       configRead("2A", "42"),  // the wait's first read finds it
       configRead("2A", "42"),  // and one more read for the post
       post(base + "/lmi/installstatus?mid=1001&sid=2002&rid=7&atype=MAC",
            "<wpmaclmiagntinstallstatus><regid>7</regid><regtype>MAC</regtype>"
            "<numhostid>42</numhostid><proxy></proxy><status>success</status>"
            "</wpmaclmiagntinstallstatus>",
            "-[LMICommunications sendInstallaionStatus:withNumHostID:]", "OK")});
}

// Standard output repeats each message on a line of its own.
std::string echoOf(const Entries& entries) {
  std::string text;
  for (const std::string& entry : entries) {
    text += entry + "\n";
  }
  return text;
}

TEST_F(WholeRunLog, EachJobLogsItsStepsInOrder) {
  constexpr const char* kRecords = "/tmp/runs";
  const std::string support = "/Library/Application Support/LogMeIn";
  const std::string base = server.baseURL();
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::function<void()> prepare;
    Entries expected;
    int exitStatus;
  } cases[] = {
      {"no argument", {}, [&] { agent().writeConfig("1A2B"); }, noArgumentRun(base), 0},
      {"usage", {"-INSTALL"}, [&] { agent().writeConfig("1A2B"); }, usageRun(), 0},
      {"-uninstall",
       {"-uninstall"},
       [&] {
         // The uninstaller removes the support folder and exits 3, and the package in the download
         // folder gives the "Removing install file" entry.
         agent().writeConfig("1A2B");
         box().writeScript(support + "/uninstaller.sh", "rm -rf '" + support + "'\nexit 3\n");
         box().writeFile("/opt/local/share/osmira_mac/downloads/LogMeIn.pkg", "package");
       },
       uninstallRun(base),
       0},
      {"-install",
       {"-install"},
       [&] {
         // With the support folder gone the run logs that no directory exists and goes on to
         // install.
         box().remove(support);
         for (const char* tool :
              {"/usr/sbin/spctl", "/usr/bin/ditto", "/usr/bin/defaults", "/usr/bin/xattr"}) {
           box().writeFile(tool, standInScript(std::string(kRecords) + tool), 0755);
         }
         signerTools(kRecords);
         StandInBehaviour installer;
         // The run logs this output with its newlines removed, as "installer: Package name is
         // LogMeIninstaller: done".
         installer.standardOutput = "installer: Package name is LogMeIn\ninstaller: done\n";
         // Writes a config with 2A, which the later reads give as NumHostID 42.
         installer.script =
             "mkdir -p '" + support +
             "'\nprintf '<config><dword name=\"numhostid\">2A</dword></config>' > '" + support +
             "/config.xml'\n";
         box().writeFile("/usr/sbin/installer",
                         standInScript(std::string(kRecords) + "/usr/sbin/installer", installer),
                         0755);
         box().writeFile(kDownloads + "/LogMeIn.pkg", "package");
         // Answers the permission post with "install"; every other post gets the default OK.
         server.enqueue(Reply::text("install"));
       },
       installRun(base),
       0},
  };
  bool installSkipped = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the install case is skipped, and the skip is reported after the loop, so the other
    // cases still run and count.
    if (c.arguments == std::vector<std::string>{"-install"} && trustsNoInstaller()) {
      installSkipped = true;
      continue;
    }
    // Each case starts from an empty log and a reset server whose default answer is OK again.
    box().remove(kLogFile);
    server.reset();
    server.setDefaultReply(Reply::text("OK"));
    c.prepare();
    auto options = rootOptions();
    // Timed waits inside the run pass ten times faster.
    options.wrapper = Sandbox::fasterClock(10);
    const Sandbox::Result result = box().run(c.arguments, options);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    Entries expected = c.expected;
    // Removing the instance lock is the last entry of every run.
    expected.push_back(kLockRemoved);
    EXPECT_EQ(entries(), expected);
    // The same messages on standard output, without the lock's marks.
    std::erase(expected, kLockMade);
    std::erase(expected, kLockRemoved);
    // The post time is masked here too, since the same documents are echoed on standard output.
    EXPECT_EQ(withoutPostTime(result.standardOutput), echoOf(expected));
  }
  if (installSkipped) {
    // Reached only after every other case has been checked.
    GTEST_SKIP() << "-install: " << kNoInstallerTeam;
  }
}

}  // namespace
}  // namespace osmi::testing
