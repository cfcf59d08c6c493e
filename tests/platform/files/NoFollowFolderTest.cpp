#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/NoFollowFolder.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using osmi::testing::inodeOf;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

// A link or a file anywhere on the way, first or last component included,
// means no folder; relative paths start at the working folder.
TEST(FolderPath, OpensOnlyAFolderReachedWithoutLinks) {
  TempDir root;
  osmi::testing::ScopedWorkingDirectory inside(root.path().string());
  fs::create_directories("real/sub/leaf");
  writeFile("real/file", "x");
  fs::create_symlink(fs::absolute("real/sub"), "real/link");
  fs::create_symlink("real", "top");

  struct Case {
    std::string path;
    bool opens;
  };
  const Case cases[] = {
      {"real/sub/leaf", true},    {"real/sub/leaf/", true},
      {"./real//sub/leaf", true}, {"real/link", false},  // the folder itself is a link
      {"real/link/leaf", false},                         // a link above it
      {"top/sub", false},                                // the first component
      {"real/file", false},       {"real/file/x", false},
      {"real/missing", false},    {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const UniqueFd folder = openFolderNoFollow(c.path);
    EXPECT_EQ(folder.valid(), c.opens);
    if (folder) {
      EXPECT_EQ(inodeOf(folder.get()), inodeOf("real/sub/leaf"));
    }
  }
  // Absolute paths start at "/"; "/" itself opens.
  const std::string top = fs::canonical(root.path()).string();
  const UniqueFd absolute = openFolderNoFollow(top + "/real/sub/leaf");
  ASSERT_TRUE(absolute.valid());
  EXPECT_EQ(inodeOf(absolute.get()), inodeOf("real/sub/leaf"));
  EXPECT_FALSE(openFolderNoFollow(top + "/real/link").valid());
  const UniqueFd slash = openFolderNoFollow("/");
  ASSERT_TRUE(slash.valid());
  EXPECT_EQ(inodeOf(slash.get()), inodeOf("/"));
}

}  // namespace
}  // namespace osmi::platform
