#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/SecureFile.h"
#include "platform/install/FileCopy.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using osmi::testing::readFile;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

UniqueFd openFolder(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A copy of a file within the limit is whole; one past it, by a byte or
// by far, is refused with nothing left in the folder.
TEST(CopyFileInto, RefusesAFileOverTheLimitAndLeavesNothing) {
  constexpr std::uint64_t kLimit = 100000;  // more than one read
  struct Case {
    const char* name;
    std::uint64_t size;
    bool sparse;
    bool copied;
  };
  const Case cases[] = {
      {"empty", 0, false, true},
      {"at the limit", kLimit, false, true},
      {"a byte over", kLimit + 1, false, false},
      {"a sparse file of 64 MiB", std::uint64_t{1} << 26, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::string source = root.file("LogMeIn.pkg");
    std::string content;
    if (c.sparse) {
      writeFile(source, "");
      ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(c.size)), 0);
    } else {
      for (std::uint64_t i = 0; i < c.size; ++i) {
        content.push_back(static_cast<char>('a' + i % 26));
      }
      writeFile(source, content);
    }
    fs::create_directories(root.file("staging"));
    const UniqueFd folder = openFolder(root.file("staging"));
    const UniqueFd file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid() && file.valid());

    EXPECT_EQ(copyFileInto(file.get(), folder.get(), "LogMeIn.pkg", kLimit), c.copied);

    if (c.copied) {
      EXPECT_EQ(readFile(root.file("staging/LogMeIn.pkg")), content);
    } else {
      EXPECT_TRUE(namesIn(root.file("staging")).empty());
    }
  }
}

// A file whose size says less than it holds, as one that grows while it is
// read does, is held to the limit by what is read.
TEST(CopyFileInto, HoldsAGrowingFileToTheLimit) {
  // The kernel's files give a size of 0 and then their text.
  const UniqueFd file(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) {
    GTEST_SKIP() << "no regular file here whose size is 0 while it holds text";
  }
  TempDir root;
  const UniqueFd folder = openFolder(root.path().string());
  ASSERT_TRUE(folder.valid());

  EXPECT_FALSE(copyFileInto(file.get(), folder.get(), "status", 16));

  EXPECT_TRUE(namesIn(root.path().string()).empty());
}

}  // namespace
}  // namespace osmi::platform
