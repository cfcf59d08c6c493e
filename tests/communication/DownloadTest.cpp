/*
 * Checks downoadFileFromURLString against a local recording server: the URL it builds from base
 * and path, the file it writes at the destination, the status taskStatus reports afterwards and
 * the lines it logs. Before each test the fixture puts an old pkg.zip in a temporary "files"
 * folder. Each failure case can then check that the old file survives and that no temporary file
 * is left beside it. Cases run in loops reset the server, the log and the destination themselves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "communication/Communications.h"
#include "foundation/CustomLogger.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"
#include "support/TestLogging.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using osmi::testing::readFile;
using osmi::testing::RecordingServer;
using osmi::testing::Reply;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

// Prefixes of the download call and of its two outcome callbacks; every log line begins with one
// of them.
const std::string kDownload =
    "-[Communications downoadFileFromURLString:withConnType:toDestination:]:";
const std::string kDidFail = "-[Communications download:didFailWithError:]:";
const std::string kDidFinish = "-[Communications downloadDidFinish:]:";

// Logs to a fallback file of its own; downloads land in "files/", which
// holds an older copy of the destination.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::logInto(dir_, "messages.log");
    fs::create_directory(dir_.file("files"));
    writeFile(destination(), "old content");
  }
  // Log locations are the only global state changed here; the temporary directory and the server
  // end with the fixture.
  void TearDown() override { CustomLogger::setLocations({}); }

  std::string destination() const { return dir_.file("files/pkg.zip"); }
  std::string base() const { return server_.baseURL() + "/dl"; }

  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(dir_.file("messages.log")));
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }
  void clearMessages() const { writeFile(dir_.file("messages.log"), ""); }
  // Names in "files/": a temporary file left behind shows here.
  std::vector<std::string> filesFolder() const {
    std::vector<std::string> names;
    // directory_iterator gives no set order, so the checks compare a one-entry list or only the
    // count.
    for (const auto& entry : fs::directory_iterator(dir_.file("files"))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir_;
  RecordingServer server_;
};

// The body is saved whatever the status, the final body after redirects replaces the old file, and
// a content coding is undone. taskStatus 0 marks success, and every request is a GET.
TEST_F(DownloadTest, StoresTheLastAnswersBodyWhateverItsStatus) {
  Reply notFound = Reply::text("no such package");
  notFound.status = 404;
  Reply gzipped = Reply::text("packed bytes");
  gzipped.gzip = true;
  // The redirect's own body must not survive into the file.
  Reply moved = Reply::redirect(302, "/dl/real.zip");
  // The redirect reply carries 5000 bytes of its own; the saved file must hold only the final
  // "real".
  moved.body = std::string(5000, 'r');
  // 3 MiB plus 17 bytes, large enough to take more than one read.
  const std::string large(3 * 1024 * 1024 + 17, 'x');
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string saved;
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {"success", {Reply::text("package bytes")}, "package bytes", {"/dl/pkg.zip"}},
      {"error status with a body", {notFound}, "no such package", {"/dl/pkg.zip"}},
      {"redirect", {moved, Reply::text("real")}, "real", {"/dl/pkg.zip", "/dl/real.zip"}},
      {"empty body", {Reply()}, "", {"/dl/pkg.zip"}},
      {"content coding undone", {gzipped}, "packed bytes", {"/dl/pkg.zip"}},
      {"body larger than any buffer", {Reply::text(large)}, large, {"/dl/pkg.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the old content, so even an empty body shows up as a real overwrite.
    writeFile(destination(), "old content");
    server_.reset();
    for (const Reply& reply : c.replies) {
      server_.enqueue(reply);
    }
    Communications communications(base());
    EXPECT_TRUE(communications.downoadFileFromURLString("pkg.zip", 3, destination()));
    EXPECT_EQ(communications.taskStatus(), 0);
    EXPECT_EQ(readFile(destination()), c.saved);
    // Only pkg.zip is left: nothing written on the way stays beside it.
    EXPECT_EQ(filesFolder(), std::vector<std::string>{"pkg.zip"});
    std::vector<std::string> targets;
    for (const auto& request : server_.requests()) {
      EXPECT_EQ(request.method, "GET");
      targets.push_back(request.target);
    }
    EXPECT_EQ(targets, c.targets);
  }
}

// The log shows the base and the destination but not the joined path, then the success line from
// the finish callback.
TEST_F(DownloadTest, LogsBaseAndDestinationThenTheOutcome) {
  server_.enqueue(Reply::text("bytes"));
  Communications communications(base());
  ASSERT_TRUE(communications.downoadFileFromURLString("secret/path.zip", 0, destination()));
  EXPECT_EQ(logLines(), (std::vector<std::string>{
                            kDownload + "downloading " + base() + " to " + destination(),
                            kDidFinish + "download successfully completed",
                        }));

  clearMessages();
  server_.enqueue(Reply::dropped());
  // With no base and no destination both are logged as "(null)". The path alone is a whole URL
  // here, so a request is made; it fails on the dropped connection, and the failure line names
  // that URL.
  Communications unset;
  EXPECT_FALSE(unset.downoadFileFromURLString(base() + "/x", 0, std::nullopt));
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], kDownload + "downloading (null) to (null)");
  EXPECT_EQ(lines[1].rfind(kDidFail + "Download failed! Error - ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" " + base() + "/x"), std::string::npos) << lines[1];
}

// Base and path are joined with one "/" between them, and neither loses a slash of its own. An
// empty or absent path leaves the base alone, and without a base the path is used as it is.
TEST_F(DownloadTest, JoinsBaseAndPathWithOneSlashAndNothingElse) {
  struct Case {
    std::optional<std::string> base;
    std::optional<std::string> path;
    std::string target;
  };
  const std::string root = server_.baseURL();
  const Case cases[] = {
      {root + "/dl", "a.bin", "/dl/a.bin"},
      {root + "/dl/", "a.bin", "/dl//a.bin"},  // a base ending in "/" gives two
      {root + "/dl", "/a.bin", "/dl//a.bin"},  // so does a path beginning with one
      {root + "/dl", "", "/dl"},               // the base alone
      {root + "/dl", std::nullopt, "/dl"},
      {std::nullopt, root + "/only/path", "/only/path"},  // no "/" in front
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.value_or("(no base)") + " + " + c.path.value_or("(absent)"));
    server_.reset();
    EXPECT_TRUE(Communications(c.base).downoadFileFromURLString(c.path, 0, destination()));
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests()[0].target, c.target);
  }
}

TEST_F(DownloadTest, FailuresKeepTheOldFileAndLeaveNothingBehind) {
  // The server in this block is destroyed at its end, leaving a URL whose port nothing listens on.
  std::string closedPort;
  {
    RecordingServer gone;
    closedPort = gone.baseURL();
  }
  // A folder with a file-like name, used as a destination that cannot be written as a file.
  fs::create_directory(dir_.file("files/folder.zip"));
  Reply shortOfLength = Reply::text(std::string(100000, 'n'));
  shortOfLength.cutOffAfter = 60000;
  Reply stoppedChunks = Reply::text(std::string(100000, 'n'));
  stoppedChunks.chunked = true;
  stoppedChunks.cutOffAfter = 3 * (4096 + 8);  // three whole chunks, then nothing
  struct Case {
    const char* name;
    std::optional<std::string> base;
    std::string path;
    std::optional<std::string> destination;
    Reply reply = Reply::text("new content");
  };
  // Each case fails in the transfer, in the URL or at the destination; every one must leave
  // pkg.zip as it was.
  const Case cases[] = {
      {"connection dropped", base(), "dropped", destination(), Reply::dropped()},
      {"body short of its Content-Length", base(), "pkg.zip", destination(), shortOfLength},
      {"chunked body that stops", base(), "pkg.zip", destination(), stoppedChunks},
      {"nothing listens", closedPort, "pkg.zip", destination()},
      {"relative URL without a base", std::nullopt, "dl/pkg.zip", destination()},
      {"destination folder missing", base(), "pkg.zip", dir_.file("files/none/pkg.zip")},
      {"destination is a folder", base(), "pkg.zip", dir_.file("files/folder.zip")},
      {"destination names no file", base(), "pkg.zip", dir_.file("files/")},
      {"no destination", base(), "pkg.zip", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearMessages();
    server_.reset();
    server_.enqueue(c.reply);
    Communications communications(c.base);
    EXPECT_FALSE(communications.downoadFileFromURLString(c.path, 0, c.destination));
    // -1 marks a reported failure, unlike the 0 left when no URL could be formed (see
    // NoRequestForATextThatIsNoUrl).
    EXPECT_EQ(communications.taskStatus(), -1);
    EXPECT_EQ(readFile(destination()), "old content");
    EXPECT_TRUE(fs::is_directory(dir_.file("files/folder.zip")));
    EXPECT_EQ(filesFolder().size(), 2u);  // pkg.zip and folder.zip only
    const auto lines = logLines();
    // Whatever the cause, the log holds the download line and then the failure line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind(kDidFail + "Download failed! Error - ", 0), 0u) << lines[1];
  }
}

// Whatever name the file system takes works, up to its longest; the
// temporary file beside it is named so that it fits as well.
TEST_F(DownloadTest, AnyNameTheFileSystemTakesWorks) {
  const std::string eAcute = "\xC3\xA9";
  std::string accented;  // 255 bytes, cut in the middle of no character
  // Two-byte pieces are added while they fit in 254 bytes, stopping at 254; one ASCII byte then
  // makes 255.
  while (accented.size() + 2 <= 254) {
    accented += eAcute;
  }
  accented += 'z';
  // Lengths up to 255 bytes, plus a multi-byte name of 255. After each case the folder must again
  // hold only pkg.zip.
  for (const std::string& name :
       {std::string(241, 'a'), std::string(242, 'b'), std::string(255, 'c'), accented}) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes: " + name.substr(0, 8));
    server_.enqueue(Reply::text("named"));
    const std::string target = dir_.file("files/" + name);
    EXPECT_TRUE(Communications(base()).downoadFileFromURLString("pkg.zip", 0, target));
    EXPECT_EQ(readFile(target), "named");
    // Removed so the folder check sees only pkg.zip, which shows no temporary file stayed.
    fs::remove(target);
    EXPECT_EQ(filesFolder(), std::vector<std::string>{"pkg.zip"});
  }
}

// The destination is a symlink to another file. The download must replace the link with a regular
// file, and the file it pointed to keeps its content.
TEST_F(DownloadTest, ReplacesAPlantedLinkWithoutWritingThroughIt) {
  const std::string victim = dir_.file("victim");
  writeFile(victim, "precious");
  fs::remove(destination());
  fs::create_symlink(victim, destination());
  server_.enqueue(Reply::text("downloaded"));

  EXPECT_TRUE(Communications(base()).downoadFileFromURLString("pkg.zip", 0, destination()));
  EXPECT_FALSE(fs::is_symlink(destination()));
  EXPECT_EQ(readFile(destination()), "downloaded");
  EXPECT_EQ(readFile(victim), "precious");
}

// On one object, taskStatus follows the latest download. A failure sets -1 and keeps the earlier
// file; a later success sets 0 again.
TEST_F(DownloadTest, StatusFollowsTheLastOutcomeOnOneObject) {
  Communications communications(base());
  server_.enqueue(Reply::text("first"));
  ASSERT_TRUE(communications.downoadFileFromURLString("pkg.zip", 0, destination()));
  server_.enqueue(Reply::dropped());
  EXPECT_FALSE(communications.downoadFileFromURLString("pkg.zip", 0, destination()));
  EXPECT_EQ(communications.taskStatus(), -1);
  EXPECT_EQ(readFile(destination()), "first");
  server_.enqueue(Reply::text("third"));
  EXPECT_TRUE(communications.downoadFileFromURLString("pkg.zip", 0, destination()));
  EXPECT_EQ(communications.taskStatus(), 0);
}

// A path with a blank, or neither base nor path, gives no URL. Nothing is requested, no outcome
// callback runs, so taskStatus stays 0, and the last log line reports the failure.
TEST_F(DownloadTest, NoRequestForATextThatIsNoUrl) {
  for (const std::optional<std::string>& path :
       {std::optional<std::string>("a b.zip"), std::optional<std::string>()}) {
    SCOPED_TRACE(path.value_or("(absent)"));
    clearMessages();
    // Without a base and a path there is no URL text at all.
    Communications communications(path ? std::optional<std::string>(base()) : std::nullopt);
    EXPECT_FALSE(communications.downoadFileFromURLString(path, 0, destination()));
    EXPECT_EQ(communications.taskStatus(), 0);  // no outcome was reported
    EXPECT_EQ(logLines().back(), kDownload + "NSURLDownload Failed");
  }
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_EQ(readFile(destination()), "old content");
}

}  // namespace
}  // namespace osmi
