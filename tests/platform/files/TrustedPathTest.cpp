#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/FolderClosing.h"
#include "platform/files/TrustedPath.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

namespace fs = std::filesystem;
using osmi::testing::inodeOf;
using osmi::testing::modeOf;
using osmi::testing::TempDir;
using osmi::testing::writeFile;

constexpr uid_t kNobody = 65534;

// A tree in the test's own folder (root's, 0700, in the sticky /tmp), walked
// by absolute paths from "/".
class TrustedPathTest : public ::testing::Test {
 protected:
  TrustedPathTest() : top_(fs::canonical(root_.path()).string()) {}

  std::string at(const std::string& name) const { return top_ + "/" + name; }
  void folder(const std::string& name, mode_t mode, uid_t owner = 0) {
    fs::create_directories(at(name));
    ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
    ASSERT_EQ(::chown(at(name).c_str(), owner, owner), 0);
  }
  void file(const std::string& name, mode_t mode, uid_t owner = 0) {
    writeFile(at(name), "x");
    ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
    ASSERT_EQ(::chown(at(name).c_str(), owner, owner), 0);
  }
  void link(const std::string& target, const std::string& name, uid_t owner = 0) {
    ASSERT_EQ(::symlink(target.c_str(), at(name).c_str()), 0);
    ASSERT_EQ(::lchown(at(name).c_str(), owner, owner), 0);
  }

  TempDir root_;
  std::string top_;
};

// Root's links are followed where only root can change the folder holding
// them, absolute or relative, ".." included; a link of another user's, one
// in a folder others can change, or a loop stops the walk, which names the
// component. Under the stronger rule every folder must be closed too, and
// a file must be a plain one of root's that nobody else can write.
TEST_F(TrustedPathTest, FollowsOnlyLinksThatOnlyRootCouldHavePlaced) {
  folder("real/sub/leaf", 0755);
  file("real/file", 0644);
  file("real/writable", 0664);
  file("real/linked", 0644);
  ASSERT_EQ(::link(at("real/linked").c_str(), at("real/other").c_str()), 0);
  file("real/foreign", 0644, kNobody);
  link(at("real/sub"), "rootLink");
  link("real/sub", "relLink");
  link("real/sub/../sub/leaf/..", "dotLink");
  link(at("real/sub"), "foreignLink", kNobody);
  folder("open", 0777);
  link(at("real/sub"), "open/link");
  file("open/file", 0644);
  folder("sticky", 01777);
  link(at("real/sub"), "sticky/link");
  link("loopB", "loopA");
  link("loopA", "loopB");
  link("real/file", "fileLink");

  using R = PathRule;
  using E = PathEnd;
  struct Case {
    std::string path;
    PathRule rule;
    PathEnd end;
    std::string reaches;  // empty: refused
    std::string why;      // of a refusal, after the test's folder
  };
  const Case cases[] = {
      {"real/sub/leaf", R::kOnlyRootCanChange, E::kFolder, "real/sub/leaf", ""},
      {"rootLink/leaf", R::kOnlyRootCanChange, E::kFolder, "real/sub/leaf", ""},
      {"relLink/leaf", R::kOnlyRootCanChange, E::kFolder, "real/sub/leaf", ""},
      {"dotLink/leaf", R::kOnlyRootCanChange, E::kFolder, "real/sub/leaf", ""},
      {"sticky/link/leaf", R::kOnlyRootCanChange, E::kFolder, "real/sub/leaf", ""},
      {"foreignLink/leaf", R::kLinksJudged, E::kFolder, "",
       "/foreignLink is a link that is not root's"},
      {"open/link/leaf", R::kLinksJudged, E::kFolder, "",
       "/open/link is a link in a folder others can change"},
      {"open", R::kLinksJudged, E::kFolder, "open", ""},
      {"open", R::kOnlyRootCanChange, E::kFolder, "", "/open is a folder that others can change"},
      {"loopA", R::kLinksJudged, E::kFolder, "", " links followed"},
      {"real/file", R::kLinksJudged, E::kFolder, "", "/real/file is not a folder"},
      {"real/file", R::kOnlyRootCanChange, E::kDataFile, "real/file", ""},
      {"fileLink", R::kOnlyRootCanChange, E::kDataFile, "real/file", ""},
      {"real/writable", R::kOnlyRootCanChange, E::kProgram, "",
       "/real/writable is a file that others can change"},
      {"real/linked", R::kOnlyRootCanChange, E::kDataFile, "",
       "/real/linked is a file with another hard link"},
      {"real/linked", R::kOnlyRootCanChange, E::kProgram, "real/linked", ""},
      {"real/foreign", R::kOnlyRootCanChange, E::kProgram, "",
       "/real/foreign is a file that is not root's"},
      {"open/file", R::kOnlyRootCanChange, E::kDataFile, "",
       "/open is a folder that others can change"},
      {"real/sub", R::kOnlyRootCanChange, E::kDataFile, "", "/real/sub is not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto opened = openTrustedPath(at(c.path), c.rule, c.end);
    EXPECT_EQ(opened.fd.valid(), !c.reaches.empty()) << opened.why;
    if (opened.fd) {
      EXPECT_EQ(inodeOf(opened.fd.get()), inodeOf(at(c.reaches)));
    } else {
      EXPECT_NE(opened.why.find(c.why), std::string::npos) << opened.why;
      EXPECT_FALSE(opened.missing);
    }
  }
  const auto missing = openTrustedPath(at("real/none"), R::kOnlyRootCanChange, E::kDataFile);
  EXPECT_FALSE(missing.fd.valid());
  EXPECT_TRUE(missing.missing);
}

// A chain of root's links as long as the cap still leads to its folder;
// one more stops the walk.
TEST_F(TrustedPathTest, FollowsNoMoreLinksThanTheCap) {
  folder("end", 0755);
  std::string previous = "end";
  for (int i = 1; i <= kMaxTrustedLinks + 1; ++i) {
    const std::string name = "l" + std::to_string(i);
    link(previous, name);
    previous = name;
  }
  const std::string last = "l" + std::to_string(kMaxTrustedLinks);
  EXPECT_TRUE(openTrustedPath(at(last), PathRule::kLinksJudged, PathEnd::kFolder).fd.valid());
  const auto beyond = openTrustedPath(at(previous), PathRule::kLinksJudged, PathEnd::kFolder);
  EXPECT_FALSE(beyond.fd.valid());
  EXPECT_NE(beyond.why.find("links followed"), std::string::npos) << beyond.why;
}

// Root's folders on the way lose group and other write; sticky folders and
// other users' stay as they are, and the walk ends at a folder or link that
// fails, closing nothing below it.
TEST_F(TrustedPathTest, ClosesRootsFoldersOnTheWay) {
  folder("a/b/c/d", 0755);
  ::chmod(at("a").c_str(), 0775);
  ::chmod(at("a/b").c_str(), 01777);
  ::chmod(at("a/b/c").c_str(), 02777);
  link(at("a/b/c"), "a/viaLink");  // judged once "a" is closed
  folder("x/foreign/below", 0777, kNobody);
  ::chmod(at("x").c_str(), 0775);
  ::chmod(at("x/foreign").c_str(), 0777);
  ASSERT_EQ(::chown(at("x/foreign").c_str(), kNobody, kNobody), 0);
  folder("target", 0777);
  link(at("target"), "x/planted", kNobody);

  auto under = [&](const ClosedFolders& closed) {
    std::vector<std::string> lines;
    for (const auto& folder : closed.changed) {
      if (folder.path.rfind(top_, 0) == 0) {
        lines.push_back(folder.path.substr(top_.size()) + " " + std::to_string(folder.before) +
                        "->" + std::to_string(folder.after));
      }
    }
    return lines;
  };
  const auto closed = closeFoldersOnPath(at("a/viaLink/d"));
  EXPECT_TRUE(closed.why.empty()) << closed.why;
  EXPECT_EQ(under(closed), (std::vector<std::string>{"/a 509->493", "/a/b/c 1535->1517"}));
  EXPECT_EQ(modeOf(at("a/b")), 01777u);

  const auto foreign = closeFoldersOnPath(at("x/foreign/below"));
  EXPECT_EQ(foreign.why, at("x/foreign") + " is a folder that is not root's");
  EXPECT_EQ(under(foreign), std::vector<std::string>{"/x 509->493"});
  EXPECT_EQ(modeOf(at("x/foreign/below")), 0777u);

  const auto planted = closeFoldersOnPath(at("x/planted"));
  EXPECT_EQ(planted.why, at("x/planted") + " is a link that is not root's");
  EXPECT_EQ(modeOf(at("target")), 0777u);
}

// Each write bit but the owner's goes, whoever it is open to, and the rest
// of the mode stays; the walk then passes the folder and reaches the one
// below it.
TEST_F(TrustedPathTest, ClosingTakesEveryWriteBitButTheOwners) {
  struct Case {
    mode_t before;
    mode_t after;
  };
  const Case cases[] = {
      {0775, 0755},   {0757, 0755}, {0777, 0755}, {0770, 0750},   {0707, 0705}, {0773, 0751},
      {02777, 02755}, {0755, 0755}, {0700, 0700}, {01777, 01777},  // sticky: others may add, not
                                                                   // replace, entries
  };
  for (const auto& c : cases) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(c.before));
    const std::string name = std::string("mode") + octal;
    SCOPED_TRACE(name);
    folder(name + "/below", 0755);
    ASSERT_EQ(::chmod(at(name).c_str(), c.before), 0);

    const auto closed = closeFoldersOnPath(at(name + "/below"));

    EXPECT_TRUE(closed.why.empty()) << closed.why;
    EXPECT_EQ(modeOf(at(name)), c.after);
    std::vector<std::string> changed;
    for (const auto& folder : closed.changed) {
      changed.push_back(folder.path);
    }
    EXPECT_EQ(changed, c.before == c.after ? std::vector<std::string>{}
                                           : std::vector<std::string>{at(name)});
  }
}

}  // namespace
}  // namespace osmi::platform
