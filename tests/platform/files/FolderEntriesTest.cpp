/*
 * Checks that folderEntries can list the same open folder descriptor more than once and returns
 * the same names each time, without "." or "..". The names are sorted before comparing, so the
 * test does not depend on listing order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/FolderEntries.h"
#include "platform/files/NoFollowFolder.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

TEST(FolderPath, ListsAnOpenFolderAsOftenAsAsked) {
  TempDir root;
  for (const char* name : {"a", "b", "c"}) {
    writeFile(root.file(name), "x");
  }
  // The canonical path avoids any link in the temporary folder's path, since openFolderNoFollow
  // refuses to open through links.
  const UniqueFd folder = openFolderNoFollow(fs::canonical(root.path()).string());
  ASSERT_TRUE(folder.valid());
  for (int pass = 0; pass < 2; ++pass) {
    auto names = folderEntries(folder.get());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"})) << "pass " << pass;
  }
}

}  // namespace
}  // namespace osmi::platform
