#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lmi/InstallLMI.h"
#include "support/LogCapture.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using testing::linesStartingWith;
using testing::modeOf;
using testing::ScopedWorkingDirectory;
using testing::TempDir;
using testing::writeFile;
using Strings = std::vector<std::string>;

constexpr const char* kSetPermission = "-[InstallLMI setPermission:]:";
constexpr uid_t kNobody = 65534;

// A tree in the test's folder, walked by relative paths so that the walk up
// to "/" never leaves the test's folder:
//   a/            0700
//   a/b/          0700
//   victim/       0700, a folder that links below "a" point at
//   victim/b/     0700
class SetPermissionTest : public ::testing::Test {
 protected:
  SetPermissionTest() : inside_(root_.path().string()) {
    for (const char* folder : {"a/b", "victim/b"}) {
      fs::create_directories(folder);
    }
    reset();
  }

  void reset() {
    for (const char* folder : {"a", "a/b", "victim", "victim/b"}) {
      ::chmod(folder, 0700);
    }
  }

  // The setPermission lines, without their signature.
  Strings run(const std::string& path) {
    logs_.take();
    InstallLMI("unused").setPermission(path);
    Strings lines = linesStartingWith(logs_.take(), kSetPermission);
    for (auto& line : lines) {
      line.erase(0, std::string(kSetPermission).size());
    }
    return lines;
  }

  TempDir root_;
  ScopedWorkingDirectory inside_;
  testing::LogCapture logs_;
};

// The folder gets 0775; each folder above it only gains search permission
// for group and others, the rest of its mode kept.
TEST_F(SetPermissionTest, OpensTheFolderAndLetsTheGroupPassThroughTheOnesAbove) {
  struct Case {
    std::string path;
    mode_t modeA;  // of "a" before
    Strings logged;
    mode_t modeAAfter;
    mode_t modeBAfter;
  };
  const Case cases[] = {
      {"a/b", 0700, {"path:a/b", "path:a"}, 0711, 0775},
      {"a/b/", 0700, {"path:a/b/", "path:a"}, 0711, 0775},  // a trailing separator is ignored
      {"a//b", 0700, {"path:a//b", "path:a"}, 0711, 0775},
      {"a/missing/c", 0700, {"path:a/missing/c", "path:a/missing", "path:a"}, 0711, 0700},
      {"a", 0700, {"path:a"}, 0775, 0700},
      // No group write added, none taken away; sticky and setgid bits stay.
      {"a/b", 0750, {"path:a/b", "path:a"}, 0751, 0775},
      {"a/b", 0770, {"path:a/b", "path:a"}, 0771, 0775},
      {"a/b", 03700, {"path:a/b", "path:a"}, 03711, 0775},
      {"a/b", 0755, {"path:a/b", "path:a"}, 0755, 0775},
      {"/", 0700, {}, 0700, 0700},
      {"//", 0700, {}, 0700, 0700},
      {"", 0700, {}, 0700, 0700},
  };
  const mode_t rootMode = modeOf("/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    reset();
    ::chmod("a", c.modeA);
    EXPECT_EQ(run(c.path), c.logged);
    EXPECT_EQ(modeOf("a"), c.modeAAfter);
    EXPECT_EQ(modeOf("a/b"), c.modeBAfter);
  }
  // The folder itself gets exactly 0775, as asked, whatever it had.
  reset();
  ::chmod("a/b", 02777);
  run("a/b");
  EXPECT_EQ(modeOf("a/b"), 0775u);
  EXPECT_EQ(modeOf("/"), rootMode);
}

// A link that another user planted (or anything else than a folder)
// anywhere on the way is logged and left alone, and so is everything it
// leads to; the folders above it are still handled.
TEST_F(SetPermissionTest, NeverFollowsALinkOnTheWay) {
  struct Case {
    const char* name;
    std::string plant;  // replaces this path below "a" with a link to "victim" (or a file)
    bool asFile;
    std::string path;
    Strings logged;
    mode_t modeAAfter;
  };
  const Case cases[] = {
      {"link at the folder",
       "a/link",
       false,
       "a/link",
       {"path:a/link", "link left as it is:a/link", "path:a"},
       0711},
      {"link above the folder",
       "a/link",
       false,
       "a/link/b",
       {"path:a/link/b", "path:a/link", "link left as it is:a/link", "path:a"},
       0711},
      {"link at the top",
       "lnk",
       false,
       "lnk/b",
       {"path:lnk/b", "path:lnk", "link left as it is:lnk"},
       0700},
      {"file at the folder",
       "a/file",
       true,
       "a/file",
       {"path:a/file", "not a folder, left as it is:a/file", "path:a"},
       0711},
      {"file above the folder",
       "a/file",
       true,
       "a/file/b",
       {"path:a/file/b", "path:a/file", "not a folder, left as it is:a/file", "path:a"},
       0711},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    if (c.asFile) {
      writeFile(c.plant, "file");
      ::chmod(c.plant.c_str(), 0600);
    } else {
      ASSERT_EQ(::symlink(fs::absolute("victim").c_str(), c.plant.c_str()), 0);
      ASSERT_EQ(::lchown(c.plant.c_str(), kNobody, kNobody), 0);
    }
    EXPECT_EQ(run(c.path), c.logged);
    EXPECT_EQ(modeOf("a"), c.modeAAfter);
    EXPECT_EQ(modeOf("victim"), 0700u);
    EXPECT_EQ(modeOf("victim/b"), 0700u);
    if (c.asFile) {
      EXPECT_EQ(modeOf(c.plant), 0600u);
    }
    fs::remove(c.plant);
  }
}

// Root's own link (an administrator's moved folder) is followed where only
// root can change the folder that holds it: the folder it leads to is
// handled as the one it stands for. In a folder that others can change it
// could have been planted there, and is left as it is.
TEST_F(SetPermissionTest, FollowsRootsLinkOnlyInAFolderOnlyRootCanChange) {
  struct Case {
    const char* name;
    mode_t modeA;
    Strings logged;
    mode_t victimAfter;
    mode_t victimBAfter;
  };
  const Case cases[] = {
      {"in a folder only root can change",
       0700,
       {"path:a/link/b", "path:a/link", "path:a"},
       0711,
       0775},
      {"in a folder others can change",
       0777,
       {"path:a/link/b", "path:a/link", "link left as it is:a/link", "path:a"},
       0700,
       0700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    ::chmod("a", c.modeA);
    ASSERT_EQ(::symlink(fs::absolute("victim").c_str(), "a/link"), 0);
    EXPECT_EQ(run("a/link/b"), c.logged);
    EXPECT_EQ(modeOf("victim"), c.victimAfter);
    EXPECT_EQ(modeOf("victim/b"), c.victimBAfter);
    fs::remove("a/link");
  }
}

// An absolute path is walked from "/" itself, so a link high up is seen
// too. Only where the test's folder lies in this program's own /tmp: the
// folders above it gain search permission.
TEST_F(SetPermissionTest, AbsolutePathsAreWalkedFromTheTop) {
  const std::string top = fs::canonical(root_.path()).string();
  if (top.rfind("/tmp/", 0) != 0) {
    GTEST_SKIP() << "the test's folder is not in /tmp: " << top;
  }
  ASSERT_EQ(::symlink((top + "/victim").c_str(), "lnk"), 0);
  ASSERT_EQ(::lchown("lnk", kNobody, kNobody), 0);
  const Strings logged = run(top + "/lnk/b");
  ASSERT_GE(logged.size(), 3u);
  EXPECT_EQ(logged[0], "path:" + top + "/lnk/b");
  EXPECT_EQ(logged[2], "link left as it is:" + top + "/lnk");
  EXPECT_EQ(logged.back(), "path:/tmp");
  EXPECT_EQ(modeOf("victim"), 0700u);
  EXPECT_EQ(modeOf("victim/b"), 0700u);

  run(top + "/a/b");
  EXPECT_EQ(modeOf("a"), 0711u);
  EXPECT_EQ(modeOf("a/b"), 0775u);
}

}  // namespace
}  // namespace osmi
