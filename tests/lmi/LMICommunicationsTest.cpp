/*
 * Checks LMICommunications against a local RecordingServer. The fixture writes a settings file
 * whose four endpoints point at that server and whose query names are the test's own, and makes it
 * the shared store. Each test makes one or more calls, then reads back the recorded requests and
 * the captured log. Request bodies are parsed with libxml2 into a root name and ordered (child,
 * text) pairs, so whole documents can be compared. The cases cover query and body contents,
 * retries on empty replies, missing or reloaded settings, permission replies, the uninstall paths,
 * and the local-time stamp "mndtime", which is checked in a child run under faketime.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "lmi/LMICommunications.h"
#include "platform/plist/PropertyList.h"
#include "settings/GlobalPreferences.h"
#include "settings/LmiInfoSettings.h"
#include "support/LogCapture.h"
#include "support/RecordingServer.h"
#include "support/ScopedTimeZone.h"
#include "support/SettingsFixture.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using platform::PlistDictionary;
using testing::RecordedRequest;
using testing::RecordingServer;
using testing::Reply;
using testing::SampleSettings;
using testing::sampleSettingsRoot;
using testing::ScopedSettingsPassword;
using testing::TempDir;
using testing::writeFile;
using testing::writeSettingsFile;

// Pattern for mndtime: MM/DD/YYYY HH:MM:SS in digits. regex_match must cover the whole text, so
// any extra character fails.
const std::regex kTimeForm(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");

using Children = std::vector<std::pair<std::string, std::string>>;

// Root name and (child name, text) pairs of a posted document.
struct Document {
  std::string root;
  Children children;
};

// Returns an empty Document when the body is not well-formed XML, so the tests then see an empty
// root name.
Document parseDocument(const std::string& body) {
  Document document;
  // The deleter frees the parsed tree on every return path; XML_PARSE_NONET keeps the parser from
  // fetching anything over the network.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr, XML_PARSE_NONET),
      xmlFreeDoc);
  if (!doc) {
    return document;
  }
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  document.root = reinterpret_cast<const char*>(root->name);
  // Only element children are kept, in document order, so whitespace text between elements is
  // skipped and field order is part of every comparison.
  for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) {
      continue;
    }
    // xmlNodeGetContent returns a copy that must be released with xmlFree; a null result is stored
    // as an empty string.
    xmlChar* text = xmlNodeGetContent(child);
    document.children.emplace_back(reinterpret_cast<const char*>(child->name),
                                   text ? reinterpret_cast<const char*>(text) : "");
    xmlFree(text);
  }
  return document;
}

// The settings store loaded from a file of the test's own that points the
// four endpoints at a recording server; the log is read back per call.
class LMICommunicationsTest : public ::testing::Test {
 protected:
  // Every test starts from machine()'s values; tests that need other values call loadSettings
  // again.
  LMICommunicationsTest() { loadSettings(machine()); }

  // A negative member id must keep its sign.
  SampleSettings machine() const {
    SampleSettings values;
    values.memberId = -42;
    values.siteId = 7;
    values.dcRegId = 12345;
    values.agentType = "mac";
    // The base URL of this fixture's server, so every post is recorded here.
    values.baseUrl = server_.baseURL();
    return values;
  }

  void loadSettings(const SampleSettings& values) {
    PlistDictionary root = sampleSettingsRoot(values);
    // Names of our own, so that the query shows where they come from.
    (*root.at("lmiinfo").asDictionary())["getdata"] = PlistDictionary{
        {"memberid", "mid"}, {"siteid", "sid"}, {"registerid", "rid"}, {"agenttype", "type"}};
    writeSettingsFile(settingsPath_, root);
    GlobalPreferences* store = GlobalPreferences::getSharedInstance();
    // An earlier test of this program may have loaded a file without
    // "lmiinfo", which empties the property for good; give it a record again.
    if (!store->lmiInfo()) {
      store->setLmiInfo(std::make_shared<LmiInfoSettings>());
    }
    GlobalPreferences::useSettingsPlist(settingsPath_);
    // Installing the shared instance again after the path change is what lets LMICommunications
    // objects see the new values, as ReloadKeepsEndpointsButNotValues shows.
    GlobalPreferences::setStaticInstance(store);
  }

  // Runs a call with the log captured into log_.
  template <typename Call>
  auto logged(Call call) {
    // Drops whatever was logged before, so log_ holds only this call's lines; the call must return
    // a value, which is why several lambdas return 0.
    logs_.take();
    auto result = call();
    log_ = logs_.take();
    return result;
  }

  // Matches only where a line ends right after the text: "commResponse=" followed by a newline
  // matches an empty response, not "commResponse=ok".
  bool logHas(const std::string& line) const { return log_.find(line + "\n") != std::string::npos; }

  ScopedSettingsPassword password_;
  TempDir dir_;
  // Initialised from dir_, which works because dir_ is declared above it.
  std::string settingsPath_ = dir_.file("settings.plist");
  // The server is constructed before the constructor body runs, so machine() can read its base
  // URL.
  RecordingServer server_;
  testing::LogCapture logs_;
  std::string log_;
};

TEST_F(LMICommunicationsTest, NumHostIDReportIsOnePostOfItsDocument) {
  server_.setDefaultReply(Reply::text("ok"));
  LMICommunications communications;
  // ID 0 is still posted: this call does not refuse a zero NumHostID.
  EXPECT_TRUE(logged([&] { return communications.sendNumHostID(0); }));

  ASSERT_EQ(server_.requestCount(), 1u);
  const RecordedRequest request = server_.requests()[0];
  EXPECT_EQ(request.method, "POST");
  // Query names come from the "getdata" entries set in loadSettings, and values come from
  // machine(); the member id keeps its minus sign.
  EXPECT_EQ(request.target, "/register?mid=-42&sid=7&rid=12345&type=mac");
  EXPECT_EQ(request.header("Content-Type"), "application/html");
  const Document document = parseDocument(request.body);
  EXPECT_EQ(document.root, "wpmaclmihostregrel");
  // Field order counts; the register document carries the registration id and type as well as the
  // host id.
  EXPECT_EQ(document.children,
            (Children{{"regid", "12345"}, {"regtype", "mac"}, {"lmihostid", "0"}}));
  EXPECT_TRUE(logHas("-[LMICommunications sendNumHostID:]:commResponse=ok")) << log_;
}

// Each post: its endpoint and its document; "mndtime" is checked for its form.
TEST_F(LMICommunicationsTest, EveryPostCarriesItsDocumentAndTheSameQuery) {
  server_.setDefaultReply(Reply::text("ok"));
  LMICommunications communications;
  struct Case {
    const char* path;
    const char* root;
    Children children;
    std::function<void()> call;
  };
  // One row per endpoint: the permission document carries member and site ids and a timestamp; the
  // status document has an empty proxy and the word success or failure; the uninstall document has
  // a timestamp and a status. A negative ID and the largest int64_t ID must print in full.
  const Case cases[] = {
      {"/permission",
       "wpmaclmiinstallpermission",
       {{"regid", "12345"},
        {"memberid", "-42"},
        {"siteid", "7"},
        {"regtype", "mac"},
        {"numhostid", "-5"},
        {"mndtime", ""}},
       [&] { communications.shouldInstallNumHostID(-5); }},
      {"/status",
       "wpmaclmiagntinstallstatus",
       {{"regid", "12345"},
        {"regtype", "mac"},
        {"numhostid", "9223372036854775807"},
        {"proxy", ""},
        {"status", "failure"}},
       [&] { communications.sendInstallaionStatus(false, 9223372036854775807); }},
      {"/status",
       "wpmaclmiagntinstallstatus",
       {{"regid", "12345"},
        {"regtype", "mac"},
        {"numhostid", "1"},
        {"proxy", ""},
        {"status", "success"}},
       [&] { communications.sendInstallaionStatus(true, 1); }},
      {"/uninstall",
       "wpmaclmiuninstallstatus",
       {{"regid", "12345"},
        {"regtype", "mac"},
        {"numhostid", "6699"},
        {"mndtime", ""},
        {"status", "success"}},
       [&] { communications.sendUninstallStatus(true, 6699); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    // Clears the recorded requests so each case sees exactly its own post.
    server_.reset();
    logged([&] {
      c.call();
      return 0;
    });
    ASSERT_EQ(server_.requestCount(), 1u);
    const RecordedRequest request = server_.requests()[0];
    EXPECT_EQ(request.target, std::string(c.path) + "?mid=-42&sid=7&rid=12345&type=mac");
    Document document = parseDocument(request.body);
    EXPECT_EQ(document.root, c.root);
    for (auto& [name, text] : document.children) {
      // The time cannot be predicted here, so once its form is checked the text is blanked to
      // match the empty value in the table.
      if (name == "mndtime") {
        EXPECT_TRUE(std::regex_match(text, kTimeForm)) << text;
        text.clear();
      }
    }
    EXPECT_EQ(document.children, c.children);
  }
}

TEST_F(LMICommunicationsTest, EmptyRepliesGiveThreeAttempts) {
  LMICommunications communications;  // the server answers 200 with no body
  // With no body on any reply, the call posts three times and returns false.
  EXPECT_FALSE(logged([&] { return communications.sendInstallaionStatus(true, 1); }));
  ASSERT_EQ(server_.requestCount(), 3u);
  const auto requests = server_.requests();
  // The retries resend the same document to the same target.
  EXPECT_EQ(requests[0].body, requests[2].body);
  EXPECT_EQ(requests[0].target, requests[2].target);
  EXPECT_TRUE(logHas("-[LMICommunications sendInstallaionStatus:withNumHostID:]:commResponse="))
      << log_;

  // A reply on the second attempt ends the loop there.
  server_.reset();
  // Queued replies are served in order: the empty one causes a retry, and the second ends the loop
  // after two requests.
  server_.enqueue(Reply::text(""));
  server_.enqueue(Reply::text("thanks"));
  EXPECT_TRUE(logged([&] { return communications.sendNumHostID(3); }));
  EXPECT_EQ(server_.requestCount(), 2u);
  EXPECT_TRUE(logHas("-[LMICommunications sendNumHostID:]:commResponse=thanks")) << log_;
}

TEST_F(LMICommunicationsTest, AnErrorPageIsAReply) {
  // A 500 status with a body counts as an answer: one request, true, and no retry.
  server_.enqueue(Reply{500, {}, "internal error"});
  LMICommunications communications;
  EXPECT_TRUE(logged([&] { return communications.sendUninstallStatus(false, 1); }));
  EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(LMICommunicationsTest, ABlankInTheAgentTypeMeansNoRequest) {
  SampleSettings values = machine();
  values.agentType = "mac os";
  loadSettings(values);
  LMICommunications communications;
  EXPECT_FALSE(logged([&] { return communications.sendNumHostID(1); }));
  // No request at all reaches the server, not even the retries seen with empty replies.
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(LMICommunicationsTest, MissingSettingsFailQuietly) {
  server_.setDefaultReply(Reply::text("ok"));

  // Without "getdata" the names print as missing objects and the post goes out.
  PlistDictionary root = sampleSettingsRoot(machine());
  root.at("lmiinfo").asDictionary()->erase("getdata");
  writeSettingsFile(settingsPath_, root);
  // Rewrites the file at the path already in use; installing the shared instance again is what
  // makes the new content take effect.
  GlobalPreferences::setStaticInstance(GlobalPreferences::getSharedInstance());
  EXPECT_TRUE(LMICommunications().sendNumHostID(1));
  ASSERT_EQ(server_.requestCount(), 1u);
  // Without the names, each parameter prints as "(null)", but the values and the endpoint still
  // come through.
  EXPECT_EQ(server_.requests()[0].target, "/register?(null)=-42&(null)=7&(null)=12345&(null)=mac");

  // Without "lmiinfo" there are no endpoints: three failed attempts, no request.
  server_.reset();
  // Leaves the store without "lmiinfo"; loadSettings in later tests gives it a fresh record.
  root.erase("lmiinfo");
  writeSettingsFile(settingsPath_, root);
  GlobalPreferences::setStaticInstance(GlobalPreferences::getSharedInstance());
  LMICommunications communications;
  EXPECT_FALSE(logged([&] { return communications.sendNumHostID(1); }));
  // The permission call yields either no value or an empty one; value_or covers both, and the log
  // line may read empty or "(null)".
  EXPECT_EQ(logged([&] { return communications.shouldInstallNumHostID(1); }).value_or(""), "");
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_TRUE(logHas("-[LMICommunications shouldInstallNumHostID:]:commResponse=") ||
              logHas("-[LMICommunications shouldInstallNumHostID:]:commResponse=(null)"))
      << log_;
}

// The endpoints are those of construction; names and values those of the
// moment of each post.
TEST_F(LMICommunicationsTest, ReloadKeepsEndpointsButNotValues) {
  server_.setDefaultReply(Reply::text("ok"));
  // Built before the reload, so it keeps the original endpoints.
  LMICommunications communications;
  SampleSettings values = machine();
  values.memberId = 8;
  values.dcRegId = 99;
  // The moved base URL must be ignored: the request still arrives at this server under
  // "/register".
  values.baseUrl += "/moved";
  loadSettings(values);
  EXPECT_TRUE(logged([&] { return communications.sendNumHostID(1); }));
  ASSERT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/register?mid=8&sid=7&rid=99&type=mac");
}

TEST_F(LMICommunicationsTest, PermissionReplyIsReturnedAndOnlyLogged) {
  struct Case {
    const char* reply;
    bool skip;
    bool install;
  };
  // Read from the table: a reply ending in "skip" in any case, or "Error", logs skip; one ending
  // in "install" or "overwrite" logs the inside line; anything else logs neither. The reply itself
  // is returned unchanged every time.
  const Case cases[] = {
      {"SKIP", true, false},       {"please skip", true, false}, {"Error", true, false},
      {"Install", false, true},    {"reinstall", false, true},   {"OverWrite", false, true},
      {"installed", false, false},  // must end in the word
      {"skip now", false, false},  {"", false, false},
  };
  LMICommunications communications;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    server_.reset();
    server_.setDefaultReply(Reply::text(c.reply));
    std::optional<std::string> reply =
        logged([&] { return communications.shouldInstallNumHostID(1); });
    EXPECT_EQ(reply.value_or(""), c.reply);
    EXPECT_TRUE(logHas("-[LMICommunications shouldInstallNumHostID:]:should install"));
    EXPECT_EQ(logHas("-[LMICommunications shouldInstallNumHostID:]:skip"), c.skip);
    EXPECT_EQ(logHas("-[LMICommunications shouldInstallNumHostID:]:inside should install"),
              c.install);
    // An empty reply counts as none and is retried, three requests in all; any text ends the loop
    // after one.
    EXPECT_EQ(server_.requestCount(), *c.reply ? 1u : 3u);
  }
}

// LogMeIn's support folder and uninstaller stand in a temporary folder.
TEST_F(LMICommunicationsTest, UnInstallPostsTheUninstallerResult) {
  server_.setDefaultReply(Reply::text("ok"));
  // The paths point into the test's folder, so the uninstall touches nothing outside it.
  UninstallLMI::Paths paths;
  paths.supportFolder = dir_.file("LogMeIn");
  paths.downloadsFolder = dir_.file("downloads");
  paths.applicationPath = dir_.file("Applications/LogMeIn");
  struct Case {
    const char* name;
    const char* uninstaller;
    bool folder;  // else a plain file
    const char* status;
  };
  const Case cases[] = {
      {"removed", "rm -rf", true, "success"},
      {"left", "true", true, "failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reset();
    // Recreated for each case because the "removed" case deletes it.
    fs::create_directories(paths.supportFolder);
    // A shell line with the folder path quoted: "rm -rf" removes the folder and "true" leaves it,
    // and the posted status follows whether the folder is gone afterwards.
    paths.uninstallerCommand = std::string(c.uninstaller) + " '" + paths.supportFolder + "'";
    LMICommunications communications(paths);
    logged([&] {
      communications.unInstallLMI(6699);
      return 0;
    });
    EXPECT_TRUE(logHas("-[LMICommunications unInstallLMI:]:Uninstalling LogMeIn"));
    EXPECT_TRUE(
        logHas("-[LMICommunications unInstallLMI:]:LMI installation found. Uninstalling..."));
    ASSERT_EQ(server_.requestCount(), 1u);
    const RecordedRequest request = server_.requests()[0];
    EXPECT_EQ(request.target, "/uninstall?mid=-42&sid=7&rid=12345&type=mac");
    const Document document = parseDocument(request.body);
    // Five fields, with numhostid third, mndtime fourth and status last.
    ASSERT_EQ(document.children.size(), 5u);
    EXPECT_EQ(document.children[2], (std::pair<std::string, std::string>("numhostid", "6699")));
    EXPECT_EQ(document.children[3].first, "mndtime");
    EXPECT_TRUE(std::regex_match(document.children[3].second, kTimeForm));
    EXPECT_EQ(document.children[4], (std::pair<std::string, std::string>("status", c.status)));
  }
}

TEST_F(LMICommunicationsTest, UnInstallWithoutSupportFolderDoesNothing) {
  UninstallLMI::Paths paths;
  paths.supportFolder = dir_.file("LogMeIn");
  paths.uninstallerCommand = "touch '" + dir_.file("ran") + "'";
  // The absent case runs first, since the plain file is written only on the second pass.
  for (bool plainFile : {false, true}) {
    SCOPED_TRACE(plainFile ? "plain file" : "absent");
    if (plainFile) {
      writeFile(paths.supportFolder, "not a folder");
    }
    LMICommunications communications(paths);
    logged([&] {
      communications.unInstallLMI(1);
      return 0;
    });
    EXPECT_TRUE(logHas("-[LMICommunications unInstallLMI:]:LMI directory does not exist"));
    // The uninstaller command would create "ran"; its absence shows the command never ran, and no
    // status was posted.
    EXPECT_FALSE(fs::exists(dir_.file("ran")));
    EXPECT_EQ(server_.requestCount(), 0u);
  }
}

// "mndtime" is the local time of the post. The clock is moved (libfaketime,
// in a child run of this test) to 17:04:05 on 12/31/2027 in Los Angeles,
// 01:04:05 on 01/01/2028 in UTC: month and day differ, the hour is past
// noon, minutes differ from the month, and the week-based year is 2028.
constexpr const char* kFakedClockChild = "OSMI_TEST_FAKED_CLOCK";

// Formats a time point as local wall-clock text in kTimeForm's layout; localtime_r fills a
// caller-owned struct, and 32 bytes hold the 19-character result plus its terminator.
std::string localText(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local);
  return text;
}

TEST_F(LMICommunicationsTest, MndtimeIsTheLocalTimeOfThePost) {
  using namespace std::chrono;
  // Without the variable this is the parent run: it runs this binary again under faketime and
  // reports the child's result. With the variable set, the child does the real checks.
  if (std::getenv(kFakedClockChild) == nullptr) {
#if defined(OSMI_SANITIZED)
    GTEST_SKIP() << "the sanitizers' runtime hangs under libfaketime";
#endif
    if (::access("/usr/bin/faketime", X_OK) != 0) {
      GTEST_SKIP() << "no faketime";
    }
    // The target instant is 2028-01-01 01:04:05 UTC; the offset is how far the fake clock must
    // jump from now.
    const auto target = sys_days{year{2028} / 1 / 1} + 1h + 4min + 5s;
    const auto offset = duration_cast<seconds>(target - system_clock::now()).count();
    // Reads the running binary's path through /proc, so the child runs the same build filtered to
    // this one test, with stderr merged into the captured output.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command =
        std::string(kFakedClockChild) + "=1 /usr/bin/faketime -f +" + std::to_string(offset) +
        " '" + self + "' --gtest_filter=LMICommunicationsTest.MndtimeIsTheLocalTimeOfThePost 2>&1";
    std::string output;
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) {
      output.append(buffer, n);
    }
    // The child must exit with 0 and also report one passed test; a child that skipped or matched
    // no test would not print that line.
    EXPECT_EQ(::pclose(child), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    return;
  }

  // From here on, only the child run executes.
  testing::ScopedTimeZone zone(testing::kZoneWestOfUtc);
  server_.setDefaultReply(Reply::text("ok"));
  LMICommunications communications;
  // Floored to whole seconds, since mndtime has no fractions.
  const auto before = floor<seconds>(system_clock::now());
  // Compares the date, the hour and the first minute digit only, which leaves a few minutes for
  // the child to start.
  ASSERT_EQ(localText(before).substr(0, 15), "12/31/2027 17:0") << "the clock was not moved";
  logged([&] {
    communications.shouldInstallNumHostID(1);
    communications.sendUninstallStatus(true, 1);
    return 0;
  });
  const auto after = system_clock::now();
  ASSERT_EQ(server_.requestCount(), 2u);
  for (const RecordedRequest& request : server_.requests()) {
    std::string mndtime;
    for (const auto& [name, text] : parseDocument(request.body).children) {
      if (name == "mndtime") {
        mndtime = text;
      }
    }
    bool matches = false;
    // Each post's stamp must equal the local text of some whole second between before and after,
    // so the test still passes if a second boundary falls between the two posts.
    for (auto second = before; second <= after; second += 1s) {
      matches = matches || mndtime == localText(second);
    }
    EXPECT_TRUE(matches) << request.target << ": " << mndtime << ", expected " << localText(before);
  }
}

}  // namespace
}  // namespace osmi
