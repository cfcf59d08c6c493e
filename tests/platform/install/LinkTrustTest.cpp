#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/files/SecureFile.h"
#include "platform/install/LinkTrust.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using osmi::testing::scaledLimit;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

UniqueFd openFolder(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// What `work` returns, computed in a child process that is ended when it
// takes longer than `limit`; absent then, so that a check that never ends
// fails the test instead of hanging it.
std::optional<std::string> inChildWithin(const std::function<std::string()>& work,
                                         std::chrono::milliseconds limit) {
  int ends[2];
  if (::pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const std::string text = work();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t written = ::write(ends[1], text.data() + done, text.size() - done);
      if (written <= 0) {
        ::_exit(1);
      }
      done += static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::optional<std::string> result;
  pollfd ready{ends[0], POLLIN, 0};
  if (child > 0 && ::poll(&ready, 1, static_cast<int>(limit.count())) == 1) {
    result.emplace();
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(ends[0], buffer, sizeof buffer)) > 0) {
      result->append(buffer, static_cast<std::size_t>(count));
    }
  }
  ::close(ends[0]);
  if (child > 0) {
    if (!result) {
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  return result;
}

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
    const UniqueFd folder = openFolder(root.path().string());
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(firstForeignItem(folder.get(), "Kit.app").value_or(""), c.named);
  }
}

// Links inside a staged bundle that loop, or that run through more links
// than the bound, are not vouched for, and the check ends; a chain at the
// bound still resolves inside.
TEST(FirstForeignItem, LinksThatLoopOrChainPastTheBoundAreRefused) {
  auto chain = [](int links) {
    return [links](const std::string& contents) {
      writeFile(contents + "/end", "x");
      for (int i = 0; i < links; ++i) {
        const std::string next = i + 1 == links ? "end" : "l" + std::to_string(i + 1);
        fs::create_symlink(next, contents + "/l" + std::to_string(i));
      }
    };
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& contents)> plant;
    std::set<std::string> refused;  // any one of these is named; empty: none
  };
  const std::string in = "Kit.app/Contents/";
  const Case cases[] = {
      {"two links that name each other",
       [](const std::string& d) {
         fs::create_symlink("b", d + "/a");
         fs::create_symlink("a", d + "/b");
       },
       {in + "a", in + "b"}},
      {"a link to itself",
       [](const std::string& d) { fs::create_symlink("self", d + "/self"); },
       {in + "self"}},
      {"a loop through a folder",
       [](const std::string& d) {
         fs::create_directories(d + "/d");
         fs::create_symlink("../d/x", d + "/d/x");
       },
       {in + "d/x"}},
      // l0's target meets every later link of the chain.
      {"a chain one link past the bound", chain(kMaxStagedLinkHops + 2), {in + "l0"}},
      {"a chain at the bound", chain(kMaxStagedLinkHops + 1), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    fs::create_directories(root.file(in));
    c.plant(root.file(in));
    const UniqueFd folder = openFolder(root.path().string());
    ASSERT_TRUE(folder.valid());

    const auto found =
        inChildWithin([&] { return firstForeignItem(folder.get(), "Kit.app").value_or(""); },
                      scaledLimit(std::chrono::milliseconds(10000)));

    if (!found) {
      ADD_FAILURE() << "the check did not end";
    } else if (c.refused.empty()) {
      EXPECT_EQ(*found, "");
    } else {
      EXPECT_EQ(c.refused.count(*found), 1u) << "named: " << *found;
    }
  }
}

}  // namespace
}  // namespace osmi::platform
