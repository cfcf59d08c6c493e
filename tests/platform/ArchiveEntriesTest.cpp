/*
 * Tests unsafeZipEntry, which reads a zip archive through an open descriptor and returns an entry
 * that would land outside the extraction folder, or an empty optional when it finds none. Each
 * case writes its items as an archive into a fresh temporary folder, opens the archive read-only
 * and checks it, sometimes under tighter ArchiveListLimits. A refusal is matched by the entry name
 * it reports and by a substring of its reason. An archive that cannot be listed consistently is
 * refused with an empty name.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ArchiveEntries.h"
#include "platform/SecureFile.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"

namespace osmi::platform {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

using Item = testing::ZipItem;
using testing::zipFile;
using testing::zipFolder;
using testing::zipLink;
constexpr auto writeZip = testing::writeZipArchive;

// The checker gets only a descriptor, never the path. A failed open is recorded as a test failure,
// but the invalid descriptor is still passed on.
std::optional<UnsafeEntry> check(const std::string& path, const ArchiveListLimits& limits = {}) {
  // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  return unsafeZipEntry(fd.get(), limits);
}

// The items as a zip archive, checked.
std::optional<UnsafeEntry> checkItems(const std::vector<Item>& items,
                                      const ArchiveListLimits& limits = {}) {
  // The folder lives until this function returns, so the archive still exists while it is checked.
  TempDir dir;
  writeZip(dir.file("archive.zip"), items);
  return check(dir.file("archive.zip"), limits);
}

// An application whose framework has the relative links every framework
// has.
std::vector<Item> application() {
  // The trailing slash lets the framework's entries be built by appending to this prefix.
  const std::string kit = "LogMeIn Installer.app/Contents/Frameworks/Kit.framework/";
  // The links cover a sibling target, a deeper target, a target that starts with "./", and a climb
  // that stays inside. Versions/A/Up resolves from Versions/A, and "../../Kit" leads to
  // Kit.framework/Kit.
  return {zipFolder("LogMeIn Installer.app/"),
          zipFile("LogMeIn Installer.app/Contents/Info.plist", "<plist/>"),
          zipFile("LogMeIn Installer.app/Contents/MacOS/Lili", "#!/bin/sh\n"),
          zipFolder(kit),
          zipFile(kit + "Versions/A/Kit", "library"),
          zipFile(kit + "Versions/A/Resources/Info.plist", "<plist/>"),
          zipLink(kit + "Versions/Current", "A"),
          zipLink(kit + "Kit", "Versions/Current/Kit"),
          zipLink(kit + "Resources", "./Versions/Current/Resources"),
          zipLink(kit + "Versions/A/Up", "../../Kit")};
}

TEST(ArchiveEntries, EntriesThatStayInsideAreAccepted) {
  struct Case {
    const char* name;
    std::vector<Item> items;
  };
  // For "a/b/l", the target resolves from a/b: two steps up reach the archive's top, and x is
  // inside. "lib2/x" shows that a link named "lib" covers whole components only, not a name
  // prefix.
  const Case cases[] = {
      {"an application with relative framework links", application()},
      {"a package", {zipFile("LogMeIn.pkg")}},
      {"harmless spellings: ./, //, a name with dots", {zipFile("./a//b"), zipFile("a/..b/c..")}},
      {"a link whose folder it climbs to", {zipLink("a/b/l", "../../x")}},
      {"a file beside a link of a similar name", {zipLink("lib", "a"), zipFile("lib2/x")}},
      {"names that are not ASCII", {zipFile("caf\xC3\xA9/x"), zipFile("raw\xE9")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items);
    // The streamed message is evaluated only when the expectation fails, which is when the
    // optional holds a value, so the dereference is reached only then.
    EXPECT_FALSE(unsafe) << unsafe->name << " " << unsafe->reason;
  }
}

TEST(ArchiveEntries, EntriesThatLeaveAreRefusedWhereverTheyStand) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string entry;   // the entry named in the refusal
    std::string reason;  // part of the reason
  };
  // Each bad entry is refused wherever it stands in the listing. Links are judged by where their
  // target resolves and by entries that would be written through them, whether those entries come
  // before or after the link.
  const Case cases[] = {
      {"climbing name",
       {zipFile("LogMeIn.pkg"), zipFile("../../../../etc/x")},
       "../../../../etc/x",
       "has a \"..\" component"},
      {"climbing in the middle", {zipFile("a/../../x")}, "a/../../x", "\"..\""},
      // The library reads backslashes as slashes.
      {"climbing with backslashes", {zipFile("..\\..\\etc\\x")}, "../../etc/x", "\"..\""},
      {"absolute name", {zipFile("/etc/x")}, "/etc/x", "has an absolute name"},
      {"absolute link target", {zipLink("l", "/etc")}, "l", "is a link to /etc, outside"},
      {"link that climbs out", {zipLink("a/l", "../../etc")}, "a/l", "outside the folder"},
      {"link that climbs out on the way", {zipLink("l", "a/../../x")}, "l", "outside"},
      {"link with no target", {zipLink("l", "")}, "l", "outside"},
      {"link in the place of the folder", {zipLink(".", "a")}, ".", "the folder itself"},
      {"file under a link", {zipLink("l", "sub"), zipFile("l/x")}, "l/x", "lies under the link l"},
      {"file under a link listed after it",
       {zipFile("l/x"), zipLink("l", "sub")},
       "l/x",
       "lies under the link l"},
      {"folder under a link",
       {zipLink("a/l", "."), zipFolder("a/l/b/")},
       "a/l/b/",
       "under the link"},
      {"file through a link of another case",
       {zipLink("L", "sub"), zipFile("l/x")},
       "l/x",
       "under the link L"},
      {"file through a link that is not ASCII",
       {zipLink("\xE2\x84\xAA", "sub"), zipFile("k/x")},
       "k/x",
       "under the link"},
      {"file with a link's name",
       {zipLink("l", "a"), zipFile("l")},
       "l",
       "has the name of the link"},
      {"two links of one name", {zipLink("l", "a"), zipLink("l", "b")}, "l", "name of the link"},
      {"link under a link", {zipLink("l", "a"), zipLink("l/m", "b")}, "l/m", "under the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items);
    // Skipping the rest of the case avoids dereferencing an empty optional below.
    if (!unsafe) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    EXPECT_EQ(unsafe->name, c.entry);
    EXPECT_THAT(unsafe->reason, HasSubstr(c.reason));
  }
}

// Each limit refuses one more than it allows.
TEST(ArchiveEntries, ListingIsBounded) {
  // With 3 entries allowed, the link cases (2 or 3 entries) can trip only the link limit.
  // "0123456789" is exactly 10 bytes and passes; "0123456789a" is 11 bytes and is refused.
  ArchiveListLimits limits;
  limits.entries = 3;
  limits.links = 2;
  limits.nameLength = 10;
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string reason;  // empty: accepted
  };
  const Case cases[] = {
      {"as many entries as allowed", {zipFile("a"), zipFile("b"), zipFile("c")}, ""},
      {"one entry more",
       {zipFile("a"), zipFile("b"), zipFile("c"), zipFile("d")},
       "more than 3 entries"},
      {"as many links as allowed", {zipLink("a", "x"), zipLink("b", "x")}, ""},
      {"one link more",
       {zipLink("a", "x"), zipLink("b", "x"), zipLink("c", "x")},
       "more than 2 links"},
      {"the longest name allowed", {zipFile("0123456789")}, ""},
      {"a longer one", {zipFile("0123456789a")}, "has a name longer than 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items, limits);
    if (c.reason.empty()) {
      EXPECT_FALSE(unsafe) << unsafe->reason;
    } else {
      if (!unsafe) {
        ADD_FAILURE() << "accepted";
        continue;
      }
      EXPECT_THAT(unsafe->reason, HasSubstr(c.reason));
    }
  }
}

// What cannot be listed whole is refused, and so is an archive that shows
// unzip tools other names than a reader of its entries' own headers sees.
TEST(ArchiveEntries, DamagedOrTwoFacedArchivesAreRefused) {
  TempDir dir;
  const std::string good = dir.file("good.zip");
  // The folder name is 11 bytes, the same length as "../../tmp/x", so the later replacement keeps
  // every length and offset in the archive unchanged.
  writeZip(good, {zipFile("aaaaaaaaa/x", std::string(5000, 'x')), zipFile("LogMeIn.pkg")});
  const std::string bytes = testing::readFile(good);
  std::string twoFaced = bytes;
  // The last occurrence lies in the central directory, which follows the local headers.
  const auto central = twoFaced.rfind("aaaaaaaaa/x");  // the central directory's copy
  // The name must occur twice, so that the local header's copy keeps the original name.
  ASSERT_NE(central, twoFaced.find("aaaaaaaaa/x"));
  // Only the central directory now says "../../tmp/x"; the entry's own header still says
  // "aaaaaaaaa/x".
  twoFaced.replace(central, 11, "../../tmp/x");
  const std::string linkFolder = dir.file("link-folder.zip");
  // The trailing slash gives the link a folder-style name, and a file is listed beneath it.
  writeZip(linkFolder, {zipLink("l/", "/etc"), zipFile("l/x")});
  const std::string linkAsFolder = testing::readFile(linkFolder);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated", bytes.substr(0, bytes.size() - 30)},
      {"cut before its central directory", bytes.substr(0, bytes.size() / 2)},
      {"not an archive", "just text, longer than the end record of a zip archive"},
      {"empty", ""},
      {"names that differ between the two lists", twoFaced},
      {"a link that the library reads as a folder", linkAsFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses one path, and each write replaces the previous case's bytes.
    const std::string zip = dir.file("damaged.zip");
    testing::writeFile(zip, c.bytes);
    const auto unsafe = check(zip);
    if (!unsafe) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    // These archives are refused as a whole, so no single entry is named.
    EXPECT_EQ(unsafe->name, "");
  }
}

}  // namespace
}  // namespace osmi::platform
