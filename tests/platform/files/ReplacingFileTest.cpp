#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/ReplacingFile.h"
#include "platform/plist/PlistWriter.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using osmi::testing::readFile;
using osmi::testing::scaledLimit;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The settings file and the web-post table are saved through
// writeFileAtomically: the saved file keeps the old one's mode, owner and
// group, or is 0600 when there was none, whatever the umask.
TEST(ReplacingFile, SaveKeepsTheOldFilesModeOwnerAndGroup) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give files away";
  }
  TempDir dir;
  const std::string path = dir.file("settings.plist");
  const mode_t umask = ::umask(022);
  struct Case {
    const char* name;
    bool old;
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };
  const Case cases[] = {
      {"no old file: 0600, ours", false, 0600, 0, 0},
      {"group-readable under another group", true, 0660, 0, 20},
      {"another owner and group", true, 0640, 1, 1},
      {"wide open stays so despite the umask", true, 0666, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    if (c.old) {
      writeFile(path, "old");
      ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(readFile(path), "new");
    const struct stat saved = statOf(path);
    EXPECT_EQ(saved.st_mode & 07777, c.mode);
    EXPECT_EQ(saved.st_uid, c.uid);
    EXPECT_EQ(saved.st_gid, c.gid);
  }
  ::umask(umask);
}

TEST(ReplacingFile, LinkAtThePathIsReplacedAndItsTargetKept) {
  TempDir dir;
  const std::string victim = dir.file("victim");
  writeFile(victim, "precious");
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  fs::create_symlink(victim, dir.file("table.plist"));
  ASSERT_TRUE(writeFileAtomically(dir.file("table.plist"), "new"));
  const struct stat saved = statOf(dir.file("table.plist"));
  EXPECT_TRUE(S_ISREG(saved.st_mode));
  EXPECT_EQ(saved.st_mode & 07777, 0600u);  // the link's target lends nothing
  EXPECT_EQ(readFile(victim), "precious");
}

// A watcher opens every new file in the folder the moment it appears, as
// a user who can read the folder could. It never gets a temporary file
// that grants more than the 0600 settings file does.
TEST(ReplacingFile, TemporaryFileIsNeverWiderThanTheOldOne) {
  TempDir dir;
  const std::string path = dir.file("settings.plist");
  writeFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const mode_t umask = ::umask(0);  // a plain new file would be 0666

  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  std::atomic<int> wider{0};
  std::thread watcher([&] {
    alignas(inotify_event) char buffer[4096];
    while (!done) {
      pollfd ready{watch, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) {
        continue;
      }
      const ssize_t length = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const int fd = ::open(dir.file(event->name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
          continue;  // gone already
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0) {
          ++seen;
          if ((info.st_mode & 0077) != 0) {
            ++wider;
          }
        }
        ::close(fd);
      }
    }
  });
  // Saves until the watcher has opened a number of temporary files, so that
  // the check is about their mode and not about the scheduler; a count and
  // a time bound it where the watcher never gets one.
  constexpr int kWanted = 20;
  constexpr int kMostSaves = 20000;
  const auto until = std::chrono::steady_clock::now() + scaledLimit(std::chrono::seconds(60));
  int saves = 0;
  bool saved = true;
  while (saved && seen < kWanted && saves < kMostSaves &&
         std::chrono::steady_clock::now() < until) {
    saved = writeFileAtomically(path, std::string(4096, 's'));
    ++saves;
  }
  done = true;
  watcher.join();
  ::close(watch);
  ::umask(umask);
  EXPECT_TRUE(saved) << "save " << saves << " failed";
  EXPECT_GT(seen, 0) << "no temporary file opened in " << saves << " saves";
  EXPECT_EQ(wider, 0) << "of " << seen << " temporary files opened";
}

}  // namespace
}  // namespace osmi::platform
