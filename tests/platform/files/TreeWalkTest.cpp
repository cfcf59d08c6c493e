#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "platform/files/SecureFile.h"
#include "platform/files/TreeWalk.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

std::string pathOf(const WalkItem& item) {
  std::string path;
  for (const std::string& folder : item.folders) {
    path += folder + "/";
  }
  return path + item.name;
}

class TreeWalkTest : public ::testing::TestWithParam<WalkHold> {
 protected:
  UniqueFd openTop() const {
    return UniqueFd(::open(dir_.file("top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  TempDir dir_;
};

// Each item comes with its path below the top; each folder is left after
// its entries, in the folder that holds it.
TEST_P(TreeWalkTest, ShowsEachItemWithItsPathAndLeavesEachFolder) {
  writeFile(dir_.file("top/a/b/file"), "x");
  writeFile(dir_.file("top/c"), "x");
  fs::create_directories(dir_.file("top/a/empty"));
  const UniqueFd top = openTop();
  std::set<std::string> seen;
  std::set<std::string> left;
  const WalkEnd end =
      walkBelow(top.get(), GetParam(),
                {[&](const WalkItem& item) {
                   EXPECT_EQ(item.level(), item.folders.size() + 1);
                   seen.insert(std::to_string(item.level()) + " " + pathOf(item));
                   return Visit::kEnter;
                 },
                 [&](int at, const std::string& name) {
                   struct stat info {};
                   EXPECT_EQ(::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW), 0) << name;
                   left.insert(name);
                 },
                 {}});
  EXPECT_EQ(end, WalkEnd::kFinished);
  EXPECT_EQ(seen, (std::set<std::string>{"1 a", "2 a/b", "3 a/b/file", "2 a/empty", "1 c"}));
  EXPECT_EQ(left, (std::set<std::string>{"a", "b", "empty"}));
}

// A folder that turns into a file between the look and the open is
// reported, with the error, and the walk goes on.
TEST_P(TreeWalkTest, ReportsAFolderItCouldNotEnter) {
  fs::create_directories(dir_.file("top/a/swapped"));
  writeFile(dir_.file("top/a/file"), "x");
  const UniqueFd top = openTop();
  std::string notEntered;
  int error = 0;
  std::set<std::string> seen;
  const WalkEnd end = walkBelow(top.get(), GetParam(),
                                {[&](const WalkItem& item) {
                                   seen.insert(pathOf(item));
                                   if (item.name == "swapped") {
                                     ::unlinkat(item.folderFd, "swapped", AT_REMOVEDIR);
                                     writeFile(dir_.file("top/a/swapped"), "now a file");
                                   }
                                   return Visit::kEnter;
                                 },
                                 {},
                                 [&](const WalkItem& item, int openError) {
                                   notEntered = pathOf(item);
                                   error = openError;
                                   return Visit::kPass;
                                 }});
  EXPECT_EQ(end, WalkEnd::kFinished);
  EXPECT_EQ(notEntered, "a/swapped");
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_EQ(seen, (std::set<std::string>{"a", "a/swapped", "a/file"}));
}

// A folder moved out of the one above while it is walked: the walk that
// climbs through ".." cannot go back and says so; the one that holds every
// level goes back to where it came from and finishes.
TEST_P(TreeWalkTest, AFolderMovedAwayMidWalk) {
  writeFile(dir_.file("top/a/b/file"), "x");
  const UniqueFd top = openTop();
  bool moved = false;
  const WalkEnd end = walkBelow(top.get(), GetParam(),
                                {[&](const WalkItem& item) {
                                   if (pathOf(item) == "a/b/file") {
                                     fs::rename(dir_.file("top/a/b"), dir_.file("top/b"));
                                     moved = true;
                                   }
                                   return Visit::kEnter;
                                 },
                                 {},
                                 {}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(end, GetParam() == WalkHold::kEveryLevel ? WalkEnd::kFinished : WalkEnd::kLost);
}

INSTANTIATE_TEST_SUITE_P(Holds, TreeWalkTest,
                         ::testing::Values(WalkHold::kTwoDescriptors, WalkHold::kEveryLevel),
                         [](const auto& hold) {
                           return hold.param == WalkHold::kEveryLevel ? "EveryLevel"
                                                                      : "TwoDescriptors";
                         });

}  // namespace
}  // namespace osmi::platform
