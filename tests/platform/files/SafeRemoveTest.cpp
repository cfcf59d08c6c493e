/*
 * Tests removeTreeAt, which removes a named entry below a folder descriptor. The fixture lays out
 * a "victim" tree beside a "work" folder. Each case plants work/entry as a file, a tree, a link, a
 * hard link or a FIFO, removes it through one descriptor for work, and checks that the entry is
 * gone while both victim files still read "keep".
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/files/SafeRemove.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using osmi::testing::readFile;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

// Everything below "victim" must outlive every removal; "work" holds the
// entry to remove.
class SafeRemoveTest : public ::testing::Test {
 public:  // the table's lambdas lay down entries through these
  SafeRemoveTest() {
    layDown();
    fs::create_directories(work());
  }

  // Afresh for each case, so that a case that went wrong leaves nothing
  // for the next one.
  void layDown() {
    // std::filesystem::remove_all removes links themselves, not what they point to, so a leftover
    // link cannot reach the victim here.
    fs::remove_all(victim());
    // Clears whatever a failed case left at the entry.
    fs::remove_all(work("entry"));
    writeFile(victim("file"), "keep");
    writeFile(victim("folder/inner"), "keep");
  }

  std::string victim(const std::string& name = "") const { return root_.file("victim/" + name); }
  std::string work(const std::string& name = "") const { return root_.file("work/" + name); }
  // It is static so that the capture-less lambdas in the case table can call it. A failed ASSERT
  // ends only this helper, not the test.
  static void plantLink(const std::string& target, const std::string& at) {
    // Parent folders are created first so that links can be planted deep inside a bundle.
    fs::create_directories(fs::path(at).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  }

  void expectVictimWhole() const {
    EXPECT_EQ(readFile(victim("file")), "keep");
    EXPECT_EQ(readFile(victim("folder/inner")), "keep");
  }

  TempDir root_;
};

TEST_F(SafeRemoveTest, RemovesTheEntryAndNothingItPointsAt) {
  struct Case {
    const char* name;
    std::function<void(SafeRemoveTest&)> plant;  // lays down work("entry")
  };
  const Case cases[] = {
      {"plain file", [](auto& t) { writeFile(t.work("entry"), "x"); }},
      {"nested folders",
       [](auto& t) {
         writeFile(t.work("entry/a/b/c"), "x");
         writeFile(t.work("entry/d"), "x");
         fs::create_directories(t.work("entry/empty"));
       }},
      {"link to a file", [](auto& t) { plantLink(t.victim("file"), t.work("entry")); }},
      {"link to a folder", [](auto& t) { plantLink(t.victim("folder"), t.work("entry")); }},
      {"dangling link", [](auto& t) { plantLink(t.root_.file("nowhere"), t.work("entry")); }},
      {"links inside a bundle",
       [](auto& t) {
         plantLink(t.victim("folder"), t.work("entry/Contents/Frameworks"));
         plantLink(t.victim("file"), t.work("entry/Contents/Info.plist"));
         // From work/entry/Contents, three steps up reach the temporary root, so this link names
         // the victim folder.
         plantLink("../../../victim", t.work("entry/Contents/up"));  // relative, up and out
       }},
      {"hard link to a file",
       [](auto& t) {
         fs::create_directories(t.work("entry"));
         // The hard link shares the victim file's inode; removing it must drop only this name and
         // leave the contents readable.
         ASSERT_EQ(::link(t.victim("file").c_str(), t.work("entry/hard").c_str()), 0);
       }},
      {"FIFO", [](auto& t) { ASSERT_EQ(::mkfifo(t.work("entry").c_str(), 0600), 0); }},
  };
  // One descriptor serves every case, because layDown clears only work/entry and never the work
  // folder itself.
  const int work = ::open(this->work().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(work, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    layDown();
    c.plant(*this);
    EXPECT_TRUE(removeTreeAt(work, "entry"));
    // symlink_status makes a link left in place, even a dangling one, still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(this->work("entry"))));
    expectVictimWhole();
  }
  EXPECT_TRUE(removeTreeAt(work, "entry")) << "nothing there is nothing left";
  ::close(work);
}

// A name that is a path: only its last component is never followed.
TEST_F(SafeRemoveTest, TakesAPathFromTheWorkingFolder) {
  plantLink(victim("folder"), work("app"));
  // The link at the last component is removed; the folder it points to is left whole.
  EXPECT_TRUE(removeTreeAt(AT_FDCWD, work("app")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(work("app"))));
  expectVictimWhole();
}

}  // namespace
}  // namespace osmi::platform
