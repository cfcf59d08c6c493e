#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/SecureFile.h"
#include "platform/install/LinkTrust.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

// A tree nested deeper than the walk goes is not vouched for: the first
// folder past the bound is named. One at the bound is walked whole.
TEST(FirstForeignItem, ATreeTooDeepToWalkIsNamedAtTheBound) {
  const auto nested = [](int levels) {
    std::string path;
    for (int level = 0; level < levels; ++level) {
      path += "/d";
    }
    return path;
  };
  struct Case {
    const char* name;
    int levels;  // folders below Kit.app, a file in the last
    std::string named;
  } const cases[] = {
      {"at the bound", 255, ""},
      {"past the bound", 300, "Kit.app" + nested(256)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    writeFile(root.file("Kit.app" + nested(c.levels) + "/file"), "x");
    const UniqueFd folder(::open(root.path().string().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(firstForeignItem(folder.get(), "Kit.app").value_or(""), c.named);
  }
}

}  // namespace
}  // namespace osmi::platform
