/*
 * Tests CustomLogger, a static logger. When a build_date file is in the log folder, it writes
 * time-stamped entries under a build-date header to <logFolder>/<processName>.log. Without that
 * file, it writes bare entries to a fallback file. Every entry is also echoed to stdout. The
 * fixture points the logger's locations at a temporary folder, records posted distributed
 * notifications through an observer, and holds a FakeSleeper whose counted sleeps stand in for
 * real waits. Tests cover the header, how the build date is read, waiting on and clearing lock
 * files, retrying log-file creation after a notification, file modes for two process names, and
 * refusing links, FIFOs and hard links planted at the logger's paths. TearDown clears the observer
 * and the locations so nothing reaches the next test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CustomLogger.h"
#include "platform/notification/DistributedNotification.h"
#include "platform/time/DateFormatter.h"
#include "support/FakeSleeper.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using osmi::testing::modeOf;
using osmi::testing::readFile;
using osmi::testing::writeFile;
using std::chrono::microseconds;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A header is kHeaderTop, the build date text, then kHeaderBottom: 11 dashes above the date, 33
// below, and a blank line before the first entry.
const std::string kHeaderTop = "Build Date\n-----------\n";
const std::string kHeaderBottom = "\n---------------------------------\n\n";

// getline yields no piece after a final newline, so "a\nb\n" gives two lines, while a blank line
// in the middle stays as an empty string.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The umask can only be read by setting it, so it is set to 0 and restored at once; a umask of 022
// gives 0644, the mode a file created with 0666 ends up with.
mode_t defaultFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A temporary log folder and fallback file, a fake sleeper, and a record of
// the notifications posted.
class CustomLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder exists but starts empty, so a test can tell whether the logger created a log file
    // in it.
    fs::create_directories(folder());
    useProcessName("osmi_lmi");
    // The observer may run on logging threads, hence the mutex around the shared list.
    platform::setDistributedNotificationObserver([this](const std::string& name) {
      std::lock_guard<std::mutex> lock(notificationsMutex_);
      notifications_.push_back(name);
    });
  }
  void TearDown() override {
    platform::setDistributedNotificationObserver({});
    CustomLogger::setLocations({});
  }

  // setLocations replaces all three locations at once, and processName_ is kept so logPath() names
  // the file the logger will use.
  void useProcessName(const std::string& name) {
    CustomLogger::Locations locations;
    locations.logFolder = folder();
    locations.fallbackFile = fallback();
    locations.processName = name;
    CustomLogger::setLocations(locations);
    processName_ = name;
  }
  void configure(const std::string& buildDate) { writeFile(folder() + "/build_date", buildDate); }

  std::string folder() const { return dir_.file("log"); }
  std::string fallback() const { return dir_.file("osmira_NOLOG.log"); }
  // A process name with a slash, such as "late/osmi_lmi", gives folder()/late/osmi_lmi.log, a file
  // in a subfolder.
  std::string logPath() const { return folder() + "/" + processName_ + ".log"; }
  std::string lockPath() const { return logPath() + ".lock"; }
  std::vector<std::string> notifications() {
    std::lock_guard<std::mutex> lock(notificationsMutex_);
    return notifications_;
  }

  testing::TempDir dir_;
  testing::FakeSleeper sleeper_;
  std::string processName_;
  std::mutex notificationsMutex_;
  std::vector<std::string> notifications_;
};

// The line the logger writes for message at some instant in [before, after].
::testing::AssertionResult isEntry(const std::string& line, const std::string& message,
                                   std::chrono::system_clock::time_point before,
                                   std::chrono::system_clock::time_point after) {
  const platform::DateFormatter formatter;
  // The stamp's exact second is unknown, so every whole second from before, rounded down, through
  // after is tried: before 10:00:00.7 and after 10:00:01.2 try 10:00:00 and 10:00:01.
  for (auto at = std::chrono::floor<std::chrono::seconds>(before); at <= after;
       at += std::chrono::seconds(1)) {
    if (line == formatter.stringFromDate(at) + " " + message) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure()
         << "\"" << line << "\" is not a stamped \"" << message << "\"";
}

TEST_F(CustomLoggerTest, WithoutBuildDateMessagesGoBareToFallback) {
  // No build_date is configured, so messages go unchanged to stdout and the fallback, each given
  // one newline; an embedded newline stays inside the message.
  CaptureStdout();
  CustomLogger::MyCustomLog("main:one");
  CustomLogger::MyCustomLog("main:two\nthree");
  EXPECT_EQ(GetCapturedStdout(), "main:one\nmain:two\nthree\n");
  EXPECT_EQ(readFile(fallback()), "main:one\nmain:two\nthree\n");
  // The fallback path alone is used, and no log file is made.
  EXPECT_TRUE(fs::is_empty(folder()));
}

// A component's entry is its signature, one colon and the text, whatever
// colons the signature or the text hold themselves.
TEST_F(CustomLoggerTest, SignatureAndTextAreJoinedByOneColon) {
  CaptureStdout();
  CustomLogger::MyCustomLog("-[InstallLMI setPermission:]", "path:/a");
  // An empty text still gets the joining colon.
  CustomLogger::MyCustomLog("int main(int, const char **)", "");
  const std::string expected =
      "-[InstallLMI setPermission:]:path:/a\nint main(int, const char **):\n";
  EXPECT_EQ(GetCapturedStdout(), expected);
  EXPECT_EQ(readFile(fallback()), expected);
}

TEST_F(CustomLoggerTest, FirstEntryCreatesHeaderThenStampedEntry) {
  configure("2024-05-01 build 17\n");
  const auto before = std::chrono::system_clock::now();
  CaptureStdout();
  CustomLogger::MyCustomLog("int main(int, const char **):LogMeIn handler");
  const std::string echoed = GetCapturedStdout();
  // Only the first line of a multi-line entry is stamped; "lines" follows bare, so three lines are
  // expected after the header.
  CustomLogger::log("-[InstallLMI install]:two\nlines");
  const auto after = std::chrono::system_clock::now();

  EXPECT_EQ(echoed, "int main(int, const char **):LogMeIn handler\n");
  const std::string content = readFile(logPath());
  const std::string header = kHeaderTop + "2024-05-01 build 17\n" + kHeaderBottom;
  ASSERT_EQ(content.substr(0, header.size()), header);
  const auto lines = splitLines(content.substr(header.size()));
  ASSERT_EQ(lines.size(), 3u) << content;
  EXPECT_TRUE(isEntry(lines[0], "int main(int, const char **):LogMeIn handler", before, after));
  EXPECT_TRUE(isEntry(lines[1], "-[InstallLMI install]:two", before, after));
  EXPECT_EQ(lines[2], "lines");
  EXPECT_EQ(content.back(), '\n');
  // A clean first entry leaves no lock file behind and uses neither the fallback, a sleep nor a
  // notification.
  EXPECT_FALSE(fs::exists(lockPath()));
  EXPECT_FALSE(fs::exists(fallback()));
  EXPECT_EQ(sleeper_.count(), 0u);
  EXPECT_TRUE(notifications().empty());
}

TEST_F(CustomLoggerTest, HeaderTakesBuildDateAsRead) {
  struct Case {
    const char* label;
    std::string buildDate;
    std::string headerText;
  } const cases[] = {
      {"no line break of its own", "v1.2", "v1.2"},
      {"two lines", "v1\nv2\n", "v1\nv2\n"},
      {"empty file", "", ""},
      {"not UTF-8", "v\xff\xfe", "build date not configured"},
      {"overlong encoding", "\xc0\xaf", "build date not configured"},
      {"more than 64 KiB: read no further", std::string(70000, 'b'), std::string(65536, 'b')},
  };
  // Removing the log file each time forces a new header, which reads the build date again; invalid
  // UTF-8, overlong forms included, becomes "build date not configured", and reading stops after
  // 65536 bytes.
  for (const auto& row : cases) {
    configure(row.buildDate);
    fs::remove(logPath());
    CustomLogger::log("x:y");
    const std::string header = kHeaderTop + row.headerText + kHeaderBottom;
    EXPECT_EQ(readFile(logPath()).substr(0, header.size()), header) << row.label;
  }
}

TEST_F(CustomLoggerTest, UnreadableBuildDateStillConfiguresLogging) {
  // A folder at the build_date path cannot be read, yet it still selects the log file; 25 is the
  // length of "build date not configured".
  fs::create_directories(folder() + "/build_date");
  CustomLogger::log("x:y");
  EXPECT_EQ(readFile(logPath()).substr(0, kHeaderTop.size() + 25),
            kHeaderTop + "build date not configured");
  EXPECT_FALSE(fs::exists(fallback()));
}

// Each entry looks for the build-date file anew, and a link counts by what
// it leads to: one that leads nowhere is no build-date file.
TEST_F(CustomLoggerTest, BuildDateFileChoosesBetweenLogFileAndFallbackForEachEntry) {
  const std::string buildDate = folder() + "/build_date";
  struct Case {
    const char* label;
    std::function<void()> plant;  // nothing: no build-date file
    bool logFile;
  } const cases[] = {
      {"none", nullptr, false},
      {"a file", [this] { configure("b"); }, true},
      {"none again", nullptr, false},
      {"an empty file", [this] { configure(""); }, true},
      {"a link to a file",
       [&] {
         writeFile(dir_.file("elsewhere"), "b");
         fs::create_symlink(dir_.file("elsewhere"), buildDate);
       },
       true},
      {"a link that leads nowhere", [&] { fs::create_symlink(dir_.file("absent"), buildDate); },
       false},
  };
  // Rows run in order: "none again" after "a file" shows the choice is not cached from an earlier
  // entry.
  for (const auto& row : cases) {
    // All three paths are cleared so each row sees only what it planted.
    fs::remove(buildDate);
    fs::remove(logPath());
    fs::remove(fallback());
    if (row.plant) {
      row.plant();
    }
    CustomLogger::log("x:entry");
    EXPECT_EQ(fs::exists(logPath()), row.logFile) << row.label;
    EXPECT_EQ(fs::exists(fallback()), !row.logFile) << row.label;
  }
}

TEST_F(CustomLoggerTest, DeletedLogFileIsCreatedAnewWithHeader) {
  configure("b1");
  CustomLogger::log("x:first");
  fs::remove(logPath());
  configure("b2");
  CustomLogger::log("x:second");
  const auto lines = splitLines(readFile(logPath()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "b2");
  EXPECT_NE(lines[5].find("x:second"), std::string::npos);
}

TEST_F(CustomLoggerTest, GetLogArrayReturnsNonEmptyLinesHeaderIncluded) {
  configure("b1\n");
  CustomLogger::log("x:first\nsecond");
  CustomLogger::log("x:third");
  const auto lines = CustomLogger::getLogArray();
  // Header lines "Build Date", dashes, "b1", dashes (blank ones dropped) plus "x:first", "second"
  // and "x:third" make 7.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Build Date");
  EXPECT_EQ(lines[1], std::string(11, '-'));
  EXPECT_EQ(lines[2], "b1");
  EXPECT_EQ(lines[3], std::string(33, '-'));
  EXPECT_NE(lines[4].find(" x:first"), std::string::npos);
  EXPECT_EQ(lines[5], "second");
  EXPECT_NE(lines[6].find(" x:third"), std::string::npos);
}

TEST_F(CustomLoggerTest, GetLogArrayKeepsLinesThatAreNotUtf8) {
  configure("b");
  writeFile(logPath(), "caf\xe9\n\nok\n");
  // Byte e9 is not UTF-8 on its own and comes back as the two-byte "\xc3\xa9", one character per
  // byte; the blank line is dropped.
  EXPECT_EQ(CustomLogger::getLogArray(), (std::vector<std::string>{"caf\xc3\xa9", "ok"}));
}

TEST_F(CustomLoggerTest, ClearLogOnMissingFileCreatesThenEmptiesIt) {
  configure("b");
  // clearLog on a missing file creates it empty, with no header.
  CustomLogger::clearLog();
  ASSERT_TRUE(fs::exists(logPath()));
  EXPECT_EQ(fs::file_size(logPath()), 0u);
  EXPECT_TRUE(CustomLogger::getLogArray().empty());
  // The file exists now, so the next entry gets no header.
  CustomLogger::log("x:after");
  const auto lines = splitLines(readFile(logPath()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" x:after"), std::string::npos);
}

// locationPath creates the file and its header as a side effect, which later tests rely on before
// planting lock files.
TEST_F(CustomLoggerTest, LocationPathCreatesTheFileOfTheProcessName) {
  configure("b");
  EXPECT_EQ(CustomLogger::locationPath(), folder() + "/osmi_lmi.log");
  EXPECT_EQ(readFile(logPath()), kHeaderTop + "b" + kHeaderBottom);
}

TEST_F(CustomLoggerTest, ConcurrentEntriesLoseAndInterleaveNothing) {
  configure("b");
  constexpr int kThreads = 4;
  constexpr int kEntries = 25;
  CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread's messages are "t<thread>:<index>", so file order can be checked per thread.
    threads.emplace_back([t] {
      for (int i = 0; i < kEntries; ++i) {
        CustomLogger::MyCustomLog("t" + std::to_string(t) + ":" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  const auto echoed = splitLines(GetCapturedStdout());

  const std::string content = readFile(logPath());
  const std::string header = kHeaderTop + "b" + kHeaderBottom;
  ASSERT_EQ(content.substr(0, header.size()), header);
  const auto lines = splitLines(content.substr(header.size()));
  // 4 threads of 25 entries give 100 lines, none lost or merged.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEntries));
  ASSERT_EQ(echoed.size(), lines.size());
  std::vector<int> next(kThreads, 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Same order on the console and in the file, each thread's in sequence.
    const auto message = lines[i].substr(lines[i].rfind(' ') + 1);
    EXPECT_EQ(message, echoed[i]);
    // With fewer than ten threads the thread index is the single digit after "t".
    const int t = message[1] - '0';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(message, "t" + std::to_string(t) + ":" + std::to_string(next[t]++));
  }
}

TEST_F(CustomLoggerTest, StaleLockCostsOneFullWaitAndIsRemoved) {
  configure("b");
  CustomLogger::locationPath();
  const std::string outside = dir_.file("outside");
  writeFile(outside, "keep\n");
  struct Case {
    const char* label;
    std::function<void(const std::string&)> plant;
  } const cases[] = {
      {"file", [](const std::string& at) { writeFile(at, ""); }},
      {"dangling link",
       [this](const std::string& at) { fs::create_symlink(dir_.file("absent"), at); }},
      // rm -f alone would leave a folder, and every entry would wait.
      {"folder holding a file and a link out",
       [&outside](const std::string& at) {
         fs::create_directories(at + "/deeper");
         writeFile(at + "/deeper/file", "x");
         fs::create_symlink(outside, at + "/link");
       }},
      // Too deep to remove: moved aside instead, once.
      {"folder nested 300 deep",
       [](const std::string& at) {
         std::string deepest = at;
         for (int level = 0; level < 300; ++level) {
           deepest += "/d";
         }
         fs::create_directories(deepest);
       }},
  };
  for (const auto& row : cases) {
    // The lock path is planted afresh for each row; the earlier row's lock has already been
    // removed.
    row.plant(lockPath());
    const size_t sleepsBefore = sleeper_.count();
    CaptureStdout();
    CustomLogger::log("x:first");
    const std::string waited = GetCapturedStdout();

    // A stale lock costs 1000 sleeps of 10000 µs, one "Waiting…" line per sleep, before the logger
    // removes it and writes.
    EXPECT_EQ(sleeper_.count() - sleepsBefore, 1000u) << row.label;
    for (const auto sleep : sleeper_.sleeps()) {
      ASSERT_EQ(sleep, microseconds(10000));
    }
    EXPECT_EQ(splitLines(waited),
              std::vector<std::string>(1000, "Waiting for lock file to be removed"))
        << row.label;
    // symlink_status checks the path itself, so a dangling link left in place would still count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(lockPath()))) << row.label;
    CustomLogger::log("x:second");
    // The second entry finds no lock and adds no sleep.
    EXPECT_EQ(sleeper_.count() - sleepsBefore, 1000u) << row.label << ": waited again";
    // Removing the folder must not follow its link to the outside file.
    EXPECT_EQ(readFile(outside), "keep\n") << row.label;
  }
  // Four header lines plus two entries for each of the four rows make 12.
  EXPECT_EQ(CustomLogger::getLogArray().size(), 4u + 2 * std::size(cases));
  std::vector<std::string> aside;
  // The 300-deep lock is renamed aside with the "osmi_lmi.log.lock.stale." prefix and kept, so
  // exactly one such entry exists, still holding its nested folders.
  for (const auto& item : fs::directory_iterator(folder())) {
    const std::string name = item.path().filename().string();
    if (name.rfind("osmi_lmi.log.lock.stale.", 0) == 0) {
      aside.push_back(name);
      EXPECT_TRUE(fs::is_directory(item.path() / "d" / "d")) << name;
    }
  }
  EXPECT_EQ(aside.size(), 1u);
}

TEST_F(CustomLoggerTest, WaitEndsWhenOtherWriterRemovesLockFile) {
  configure("b");
  CustomLogger::locationPath();
  writeFile(lockPath(), "");
  // The callback removes the lock during the third sleep, so the wait ends after exactly 3 sleeps.
  sleeper_.onSleep([this](size_t count) {
    if (count == 3) {
      fs::remove(lockPath());
    }
  });
  CustomLogger::log("x:entry");
  EXPECT_EQ(sleeper_.count(), 3u);
  EXPECT_NE(readFile(logPath()).find(" x:entry\n"), std::string::npos);
}

TEST_F(CustomLoggerTest, CreationIsRetriedAfterNotificationUntilItWorks) {
  // The log file's folder appears only after the second wait.
  useProcessName("late/osmi_lmi");
  configure("b");
  // Each failed creation posts a notification and then sleeps 2 s; the folder appears during the
  // second sleep, so the third attempt succeeds after 2 notifications and 2 sleeps.
  sleeper_.onSleep([this](size_t count) {
    if (count == 2) {
      fs::create_directories(folder() + "/late");
    }
  });
  CustomLogger::log("x:entry");
  EXPECT_EQ(notifications(), std::vector<std::string>(2, "com.osmira.changelogpermission"));
  EXPECT_EQ(sleeper_.sleeps(), std::vector<microseconds>(2, microseconds(2000000)));
  EXPECT_EQ(readFile(logPath()).substr(0, kHeaderTop.size()), kHeaderTop);
  EXPECT_NE(readFile(logPath()).find(" x:entry\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(fallback()));
}

TEST_F(CustomLoggerTest, NeverCreatableLogFileIsGivenUpOnceThenEntriesGoToFallback) {
  // Longer than any file name may be: creation can never succeed.
  useProcessName(std::string(300, 'n'));
  configure("b");
  CustomLogger::log("x:first");
  // Creation is tried five times, each failure followed by a notification and a 2 s sleep, and
  // then the entry goes to the fallback.
  EXPECT_EQ(notifications(), std::vector<std::string>(5, "com.osmira.changelogpermission"));
  EXPECT_EQ(sleeper_.sleeps(), std::vector<microseconds>(5, microseconds(2000000)));
  EXPECT_EQ(readFile(fallback()), "x:first\n");

  // Once given up, later entries go straight to the fallback: no further sleeps or notifications,
  // though locationPath still names the log file.
  CustomLogger::MyCustomLog("x:second");
  EXPECT_EQ(CustomLogger::locationPath(), logPath());
  EXPECT_TRUE(CustomLogger::getLogArray().empty());
  EXPECT_EQ(sleeper_.count(), 5u);
  EXPECT_EQ(notifications().size(), 5u);
  EXPECT_EQ(readFile(fallback()), "x:first\nx:second\n");
}

TEST_F(CustomLoggerTest, SiblingApplicationsLogFilesAreOpenedToAll) {
  configure("b");
  struct Case {
    const char* processName;
    mode_t mode;
  } const cases[] = {
      {"osmi_communicatorapp", 0777},
      {"osmi_Helpdeskapp", 0777},
      {"osmi_lmi", defaultFileMode()},
      {"osmi_helpdeskapp", defaultFileMode()},
      {"osmi_communicatorapp2", defaultFileMode()},
      {"osmi_Helpdeskap", defaultFileMode()},
  };
  for (const auto& row : cases) {
    useProcessName(row.processName);
    CustomLogger::locationPath();
    EXPECT_EQ(modeOf(logPath()), row.mode) << row.processName << " on creation";
    ::chmod(logPath().c_str(), 0600);
    CustomLogger::log("x:entry");
    EXPECT_EQ(modeOf(logPath()), row.mode == 0777 ? 0777 : 0600) << row.processName;
  }
}

// Links and foreign files planted where this root process writes.
class CustomLoggerHostileTest : public CustomLoggerTest {
 protected:
  void SetUp() override {
    CustomLoggerTest::SetUp();
    // The victim's content, 0600 mode and fixed time are all checked afterwards, so any write,
    // chmod or touch through a link shows.
    writeFile(victim(), "precious\n");
    ::chmod(victim().c_str(), 0600);
    const timespec old[2] = {{946684800, 0}, {946684800, 0}};
    ::utimensat(AT_FDCWD, victim().c_str(), old, 0);
  }
  std::string victim() const { return dir_.file("victim"); }
  void expectVictimUntouched(const std::string& label) {
    EXPECT_EQ(readFile(victim()), "precious\n") << label;
    EXPECT_EQ(modeOf(victim()), 0600u) << label;
    struct stat info {};
    ASSERT_EQ(::stat(victim().c_str(), &info), 0) << label;
    EXPECT_EQ(info.st_mtime, 946684800) << label;
  }
};

TEST_F(CustomLoggerHostileTest, PlantedFilesAreNeverWrittenThrough) {
  enum class Where { kFallback, kLogFile, kSiblingLogFile };
  enum class Plant { kSymlink, kHardLink, kFifo };
  struct Case {
    const char* label;
    Where where;
    Plant plant;
  } const cases[] = {
      {"symlink as fallback", Where::kFallback, Plant::kSymlink},
      {"hard link as fallback", Where::kFallback, Plant::kHardLink},
      {"FIFO as fallback", Where::kFallback, Plant::kFifo},
      {"symlink as log file", Where::kLogFile, Plant::kSymlink},
      {"hard link as log file", Where::kLogFile, Plant::kHardLink},
      {"symlink as sibling log file", Where::kSiblingLogFile, Plant::kSymlink},
      // The 0777 sibling logs let anyone link them elsewhere.
      {"hard link as sibling log file", Where::kSiblingLogFile, Plant::kHardLink},
  };
  for (const auto& row : cases) {
    fs::remove(folder() + "/build_date");
    fs::remove(fallback());
    // osmi_Helpdeskapp is used for sibling rows so the 0777 chmod on entry is exercised through
    // the planted link.
    useProcessName(row.where == Where::kSiblingLogFile ? "osmi_Helpdeskapp" : "osmi_lmi");
    // The fallback rows leave build_date absent so the entry targets the fallback; the others
    // configure it so it targets the log file.
    if (row.where != Where::kFallback) {
      configure("b");
    }
    const std::string at = row.where == Where::kFallback ? fallback() : logPath();
    fs::remove(at);
    switch (row.plant) {
      case Plant::kSymlink:
        fs::create_symlink(victim(), at);
        break;
      case Plant::kHardLink:
        fs::create_hard_link(victim(), at);
        break;
      case Plant::kFifo:
        ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
        break;
    }
    ::testing::internal::CaptureStderr();
    CustomLogger::log("x:entry");
    const std::string reported = ::testing::internal::GetCapturedStderr();
    // Refusing the fallback leaves no file to write to, so the entry is reported on stderr
    // instead.
    if (row.where == Where::kFallback) {
      // Nowhere to write it: said once, not dropped in silence.
      EXPECT_EQ(reported, "log entry written to no file: x:entry\n") << row.label;
    } else {
      // The refused log file's entry goes where entries go without one.
      EXPECT_EQ(readFile(fallback()), "x:entry\n") << row.label;
      EXPECT_EQ(reported, "") << row.label;
      // clearLog and getLogArray must refuse the planted log file too, neither truncating nor
      // reading the victim.
      CustomLogger::clearLog();
      EXPECT_TRUE(CustomLogger::getLogArray().empty()) << row.label;
    }
    expectVictimUntouched(row.label);
    fs::remove(at);
  }
}

TEST_F(CustomLoggerHostileTest, FilesOfOtherUsersTakeTheirEntries) {
  // Giving a file to another owner with chown needs root.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a file away";
  }
  struct Case {
    const char* label;
    const char* processName;  // absent: no build_date, the fallback file
    mode_t mode;
  } const cases[] = {
      {"fallback file another process made", nullptr, 0644},
      {"sibling log of another user", "osmi_communicatorapp", 0777},
      {"log file of another user", "osmi_lmi", 0644},
  };
  for (const auto& row : cases) {
    fs::remove(folder() + "/build_date");
    if (row.processName != nullptr) {
      configure("b");
      useProcessName(row.processName);
    }
    const std::string at = row.processName != nullptr ? logPath() : fallback();
    writeFile(at, "theirs\n");
    // The file is handed to uid 65534 with the row's mode; the logger must append after the
    // existing "theirs\n" and leave the owner as it was.
    ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(at.c_str(), row.mode), 0);
    CustomLogger::log("x:entry");
    const std::string content = readFile(at);
    EXPECT_EQ(content.substr(0, 7), "theirs\n") << row.label;
    EXPECT_NE(content.find("x:entry\n", 7), std::string::npos) << row.label;
    struct stat info {};
    ASSERT_EQ(::stat(at.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u) << row.label;
    fs::remove(at);
  }
}

TEST_F(CustomLoggerHostileTest, SymlinkAtLockPathIsNeitherTouchedThroughNorFollowed) {
  configure("b");
  CustomLogger::locationPath();
  const std::string absent = dir_.file("would-be-created");
  struct Case {
    const char* label;
    std::string target;
  } const cases[] = {
      {"link to an existing file", victim()},
      {"dangling link", absent},
  };
  for (const auto& row : cases) {
    // A link at the lock path is treated as a stale lock: the link itself is removed, its target
    // is neither created nor changed.
    fs::create_symlink(row.target, lockPath());
    CaptureStdout();
    CustomLogger::log("x:entry");
    GetCapturedStdout();
    EXPECT_FALSE(fs::exists(fs::symlink_status(lockPath()))) << row.label;
    EXPECT_FALSE(fs::exists(absent)) << row.label;
    expectVictimUntouched(row.label);
  }
  // Four header lines plus one entry per row give 6.
  EXPECT_EQ(CustomLogger::getLogArray().size(), 6u);
}

}  // namespace
}  // namespace osmi
