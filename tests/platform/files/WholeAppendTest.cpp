#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/SecureFile.h"
#include "platform/files/WholeAppend.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

using osmi::testing::readFile;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

// One write call of ours: what another process appends just before it,
// then how many bytes the call takes, or none for a failure (a full disk).
struct Call {
  std::string otherFirst;
  std::optional<size_t> takes;
};

// Two writers on one shared file, as the logger and another process of the
// agent on the fallback file: ours goes through appendWhole, with each of
// its write calls scripted; the other appends whole entries in between.
TEST(AppendWhole, CutsBackOnlyItsOwnTornEntry) {
  const std::string entry = "ENTRY-ABCDEFGH\n";
  struct Case {
    const char* name;
    std::vector<Call> calls;
    bool appended;
    std::string after;  // the file's content, which began as "old\n"
  } const cases[] = {
      {"whole, in two pieces", {{"", 5}, {"", 100}}, true, "old\n" + entry},
      {"lone short write", {{"", 5}, {"", std::nullopt}}, false, "old\n"},
      {"other entry before ours", {{"B\n", 5}, {"", std::nullopt}}, false, "old\nB\n"},
      {"other entry after our piece", {{"", 5}, {"B\n", std::nullopt}}, false, "old\nENTRYB\n"},
      {"other entry between our pieces",
       {{"", 5}, {"B\n", 4}, {"", std::nullopt}},
       false,
       "old\nENTRYB\n-ABC"},
      {"nothing of ours written", {{"B\n", std::nullopt}}, false, "old\nB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("shared.log");
    writeFile(path, "old\n");
    UniqueFd ours(::open(path.c_str(), O_RDWR | O_APPEND));
    UniqueFd other(::open(path.c_str(), O_WRONLY | O_APPEND));
    ASSERT_TRUE(ours && other);
    size_t next = 0;
    const detail::WriteCall scripted = [&](int fd, const void* data, size_t size) -> ssize_t {
      if (next == c.calls.size()) {
        ADD_FAILURE() << "more write calls than scripted";
        errno = EIO;
        return -1;
      }
      const Call& call = c.calls[next++];
      if (!call.otherFirst.empty()) {
        EXPECT_TRUE(writeAll(other.get(), call.otherFirst));
      }
      if (!call.takes) {
        errno = ENOSPC;
        return -1;
      }
      return ::write(fd, data, std::min(size, *call.takes));
    };
    EXPECT_EQ(detail::appendWholeWith(ours.get(), entry, scripted), c.appended);
    EXPECT_EQ(next, c.calls.size());
    EXPECT_EQ(readFile(path), c.after);
  }
}

}  // namespace
}  // namespace osmi::platform
