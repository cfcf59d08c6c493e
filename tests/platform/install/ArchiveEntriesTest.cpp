/*
 * Exercises the zip archive check, which reads an archive through a file descriptor and yields
 * nothing when it accepts it. Otherwise it yields an entry it refuses, by name and reason, when
 * that entry would land outside the unpack folder or when zip readers could disagree about it; an
 * empty name stands for the archive as a whole. Most tests build archives from ZipItem values and
 * the small modifier helpers, write them under kArchiveName in a TempDir and call check. Others
 * patch raw archive bytes, run real zip writers through a script, or compare judgedZipEntries with
 * libarchive's listing.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/files/SecureFile.h"
#include "platform/install/ArchiveEntries.h"
#include "support/StandIns.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"
#if defined(OSMI_HAVE_LIBARCHIVE)
#include "support/LibarchiveListing.h"
#endif

namespace osmi::platform {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

using Item = testing::ZipItem;
using testing::zipFile;
using testing::zipFolder;
using testing::zipLink;
constexpr auto writeZip = testing::writeZipArchive;

// check always passes this name as the archive's own, so an entry carrying it, even in another
// letter case, would be unpacked where the archive itself lies and is refused.
constexpr const char* kArchiveName = "LogMeInInstaller.zip";

// limits defaults to ArchiveListLimits{}, and the result is empty when the archive is accepted.
std::optional<UnsafeEntry> check(const std::string& path, const ArchiveListLimits& limits = {}) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  return unsafeZipEntry(fd.get(), limits, kArchiveName);
}

// The items as a zip archive, checked as if unpacked beside it.
std::optional<UnsafeEntry> checkItems(const std::vector<Item>& items,
                                      const ArchiveListLimits& limits = {}) {
  // A fresh TempDir per call keeps each case's archive apart.
  TempDir dir;
  writeZip(dir.file(kArchiveName), items);
  return check(dir.file(kArchiveName), limits);
}

// These modifiers take the item by value, set one field and return the copy, so they nest.
// withLocalName gives the entry header a name other than the central one. withCentralPath and
// withLocalPath add a Unicode Path field to the central or the local header, and the central one
// can carry an optional CRC.
Item withLocalName(Item item, std::string name) {
  item.localName = std::move(name);
  return item;
}
Item withCentralPath(Item item, std::string name, std::optional<std::uint32_t> crc = {}) {
  item.centralUnicodePath = testing::ZipUnicodePath{std::move(name), crc};
  return item;
}
Item withLocalPath(Item item, std::string name) {
  item.localUnicodePath = testing::ZipUnicodePath{std::move(name), {}};
  return item;
}
Item flaggedUtf8(Item item) {
  item.utf8Flag = true;
  return item;
}

Item deflated(Item item) {
  item.deflated = true;
  return item;
}

// l0 -> l1 -> ... -> l<links - 1> -> a file: following l0 follows every
// link of the chain.
std::vector<Item> chain(int links) {
  // chain(n) makes n links and one file, l0 to l1 and so on, so following l0 passes every link.
  // chain(40) is accepted and chain(41) refused, which places the follow limit between them.
  std::vector<Item> items;
  for (int i = 0; i < links; ++i) {
    items.push_back(zipLink("l" + std::to_string(i), "l" + std::to_string(i + 1)));
  }
  // The last link would otherwise point at a missing l<n>, so it is pointed at the file instead.
  items.back().text = "file";
  items.push_back(zipFile("file"));
  return items;
}

// An application whose framework has the relative links every framework
// has.
std::vector<Item> application() {
  // Each link resolves inside Kit.framework: Up sits in Versions/A, so ../../Kit climbs to
  // Kit.framework and names its Kit link. The two .rtf files spell one name in decomposed and
  // composed forms, and they sit in different folders so they never share a place.
  const std::string kit = "LogMeIn Installer.app/Contents/Frameworks/Kit.framework/";
  return {zipFolder("LogMeIn Installer.app/"),
          zipFile("LogMeIn Installer.app/Contents/Info.plist", "<plist/>"),
          zipFile("LogMeIn Installer.app/Contents/MacOS/Lili", "#!/bin/sh\n"),
          zipFolder(kit),
          zipFile(kit + "Versions/A/Kit", "library"),
          zipFile(kit + "Versions/A/Resources/Info.plist", "<plist/>"),
          zipLink(kit + "Versions/Current", "A"),
          zipLink(kit + "Kit", "Versions/Current/Kit"),
          zipLink(kit + "Resources", "./Versions/Current/Resources"),
          zipLink(kit + "Versions/A/Up", "../../Kit"),
          zipFile(kit + "Versions/A/Resources/Lisez-moi e\xCC\x81.rtf", "{\\rtf1}"),
          zipFile(kit + "Lisez-moi \xC3\xA9.rtf", "{\\rtf1}")};
}

TEST(ArchiveEntries, EntriesThatStayInsideAreAccepted) {
  struct Case {
    const char* name;
    std::vector<Item> items;
  };
  // Each case must be accepted. Links are judged by where they resolve, not by their letters: x
  // goes through d to a/b, and a/b/../.. is the folder itself, not its parent. Backslashes count
  // as name characters here, both in a name that already has a slash and in a link target.
  const Case cases[] = {
      {"an application with relative framework links", application()},
      {"a package", {zipFile("LogMeIn.pkg")}},
      {"harmless spellings: ./, //, a name with dots", {zipFile("./a//b"), zipFile("a/..b/c..")}},
      {"a link whose folder it climbs to", {zipLink("a/b/l", "../../x")}},
      {"a file beside a link of a similar name", {zipLink("lib", "a"), zipFile("lib2/x")}},
      {"names that are not ASCII", {zipFile("caf\xC3\xA9/x"), zipFile("raw\xE9")}},
      {"backslashes, which are part of a name on macOS",
       {zipFile("a\\b/c"), zipLink("l", "..\\..\\etc")}},
      {"a link whose letters climb out but whose place does not",
       {zipLink("d", "a/b"), zipLink("x", "d/../..")}},
      {"a chain of links as long as the system follows", chain(40)},
      {"the archive's own name deeper down", {zipFile(std::string("sub/") + kArchiveName)}},
      {"AppleDouble entries of files and folders",
       {zipFile("f"), zipFile("._f"), zipFolder("d/"), zipFile("__MACOSX/._d"),
        zipFile("__MACOSX/d/._f"), zipLink("l", "f"), zipFile("._x")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items);
    // gtest streams the message only when the expectation fails, which is when unsafe holds a
    // value, so the dereference needs no guard.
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
  // Where an entry sits in the list does not matter: a file under a link is refused whether the
  // link comes before or after it. In a/b/c, l1 resolves to a/b, l2 to a and l3 to the folder
  // itself, so l4 = l3/.. is the folder's parent and is the entry named. In the cycle, a leads
  // through b back to a, so following never ends and passes 40 links.
  const Case cases[] = {
      {"climbing name",
       {zipFile("LogMeIn.pkg"), zipFile("../../../../etc/x")},
       "../../../../etc/x",
       "has a \"..\" component"},
      {"climbing in the middle", {zipFile("a/../../x")}, "a/../../x", "\"..\""},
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
      // Each link alone stays inside; followed through the ones before it,
      // the fourth is the unpack folder's parent.
      {"links that climb out one step at a time",
       {zipLink("a/b/c/l1", ".."), zipLink("a/b/c/l2", "l1/.."), zipLink("a/b/c/l3", "l2/.."),
        zipLink("a/b/c/l4", "l3/.."), zipLink("a/b/c/out", "l4/etc"), zipFile("a/b/c/out/x")},
       "a/b/c/l4",
       "is a link to l3/.., outside the folder"},
      {"a link through a link that leads outside",
       {zipLink("up", "a/../.."), zipLink("x", "up/etc")},
       "up",
       "outside"},
      // Unzip tools make a link of as many bytes as the size says, read as
      // many as the entry's own header says: here "..".
      {"a link whose size cuts its target short",
       {[] {
         // The deflated data holds three dots but the central size says 2, so a tool that writes
         // as many bytes as the size makes a link to .., the parent. The check gives the
         // unreadable-target reason for it.
         Item link = deflated(zipLink("l", "..."));
         link.size = 2;
         return link;
       }()},
       "l",
       "is a link whose target cannot be read"},
      {"a link whose own header gives other sizes",
       {[] {
         // Only the entry header's sizes become 2, so the two records disagree about this link,
         // and that disagreement is the reason given.
         Item link = zipLink("l", "...");
         link.localSizes = 2;
         return link;
       }()},
       "l",
       "has sizes in its entry header other than the central ones"},
      // libarchive takes backslashes for slashes in a name without one.
      {"a name that climbs with backslashes",
       {zipFile("..\\..\\etc\\x")},
       "../../etc/x",
       "has a \"..\" component"},
      {"links in a cycle", {zipLink("a", "b/x"), zipLink("b", "a")}, "a", "beyond 40 links"},
      {"a chain of links longer than the system follows", chain(41), "l0", "beyond 40 links"},
      {"an AppleDouble entry of a link beside it",
       {zipLink("l", "a"), zipFile("._l")},
       "._l",
       "describes a link"},
      {"an AppleDouble entry of a link under __MACOSX",
       {zipLink("d/L", "a"), zipFile("__MACOSX/d/._l")},
       "__MACOSX/d/._l",
       "describes a link"},
      {"an entry with the archive's own name",
       {zipFile(kArchiveName)},
       kArchiveName,
       "the name of the archive itself"},
      {"the archive's own name in another case",
       {zipFolder("logmeininstaller.ZIP/"), zipFile("logmeininstaller.ZIP/x")},
       "logmeininstaller.ZIP/",
       "the name of the archive itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items);
    // continue avoids reading name and reason from an empty result after the failure is recorded.
    if (!unsafe) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    // For the backslash row the expected name is ../../etc/x, so name is the spelling the check
    // judged, with backslashes read as slashes, not the stored bytes.
    EXPECT_EQ(unsafe->name, c.entry);
    EXPECT_THAT(unsafe->reason, HasSubstr(c.reason));
  }
}

// A link to "a", deflated after as many empty blocks of 5 bytes.
Item padded(int emptyBlocks) {
  Item link = deflated(zipLink("l", "a"));
  std::string blocks;
  for (int i = 0; i < emptyBlocks; ++i) {
    blocks += std::string("\x00\x00\x00\xFF\xFF", 5);
  }
  // Each empty block is 5 stored bytes, and the last block adds 5 more plus the target byte. So
  // padded(13000) stores 13000 × 5 + 6 = 65006 bytes, under 64 KiB (65536), while padded(13200)
  // stores 66006, over it; only the second is refused.
  link.stored = blocks + std::string("\x01\x01\x00\xFE\xFF", 5) + "a";
  return link;
}

// Each limit refuses one more than it allows.
TEST(ArchiveEntries, ListingIsBounded) {
  // Limits this small let each boundary be reached with a few tiny entries. Each accepted row sits
  // at a limit, and the row after it goes one past.
  ArchiveListLimits limits;
  limits.entries = 3;
  limits.links = 2;
  limits.nameLength = 10;
  limits.bytes = 20;
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string reason;  // empty: accepted
  };
  // Three links stay within the limit of 3 entries, so their refusal comes from the link limit of
  // 2. Name length is measured in UTF-8, from a Unicode Path as from a raw name, so six code page
  // 437 bytes exceed 10 once converted. Bytes add up the unpacked sizes of all entries: 10 + 10 =
  // 20 passes, and 10 + 11 = 21 does not.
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
      {"a longer one in a Unicode Path",
       {withCentralPath(zipFile("a"), "0123456789a")},
       "has a name longer than 10 bytes"},
      {"a code page 437 name longer once it is UTF-8",
       {zipFile("\x82\x82\x82\x82\x82\x82")},
       "has a name longer than 10 bytes"},
      {"the longest link target allowed", {zipLink("a", "0123456789")}, ""},
      {"a longer one", {zipLink("a", "0123456789a")}, "target longer than 10 bytes"},
      {"the longest deflated link target allowed", {deflated(zipLink("a", "0123456789"))}, ""},
      {"a longer one", {deflated(zipLink("a", "0123456789a"))}, "longer than 10 bytes"},
      {"as many bytes as allowed, in all",
       {zipFile("a", std::string(10, 'a')), zipFile("b", std::string(10, 'b'))},
       ""},
      {"one byte more",
       {zipFile("a", std::string(10, 'a')), zipFile("b", std::string(11, 'b'))},
       "unpacks to more than 20 bytes"},
      {"a deflated link target of at most 64 KiB", {padded(13000)}, ""},
      {"a longer one", {padded(13200)}, "is a link whose target cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items, limits);
    if (c.reason.empty()) {
      // In accepted rows the message reads reason only when the expectation fails, that is, when a
      // result exists.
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
  // The folder entry's name aaaaaaaaa/x has 11 bytes, as does ../../tmp/x, so replacing one with
  // the other keeps every length and offset in the archive intact.
  writeZip(good, {zipFile("aaaaaaaaa/x", std::string(5000, 'x')), zipFile("LogMeIn.pkg")});
  const std::string bytes = testing::readFile(good);
  std::string twoFaced = bytes;
  // The directory follows the entry data, so rfind meets the central copy and find meets the entry
  // header's. The ASSERT makes sure these are two copies, not one.
  const auto central = twoFaced.rfind("aaaaaaaaa/x");  // the central directory's copy
  ASSERT_NE(central, twoFaced.find("aaaaaaaaa/x"));
  twoFaced.replace(central, 11, "../../tmp/x");
  const std::string linkFolder = dir.file("link-folder.zip");
  // This is a link entry whose name ends with a slash, as a folder's does, followed by a file
  // inside it.
  writeZip(linkFolder, {zipLink("l/", "/etc"), zipFile("l/x")});
  const std::string linkAsFolder = testing::readFile(linkFolder);
  // Both central entries point at the first entry's header, as archives
  // that read one entry many times do.
  std::string overlapping = bytes;
  // In a central record, bytes 42 to 45 hold the offset of its entry header. Zeroing them in the
  // last record makes it point at offset 0, the first entry's header.
  const auto second = overlapping.rfind("PK\x01\x02");
  overlapping.replace(second + 42, 4, std::string(4, '\0'));
  // A second directory after the first, which unzip tools read when they
  // take the gap before the end record for bytes put in front.
  const std::string hiddenDirectory = testing::zipArchiveWithHiddenDirectory(
      {zipFile("LogMeIn.pkg", std::string(200, 'p')), zipFile(std::string(29, 'a'))},
      {zipFile("LogMeIn.pkg", "pkg"), zipFile("../../../../../../../../etc/x")});
  struct Case {
    const char* name;
    std::string bytes;
    std::string entry;  // the entry named in the refusal, empty for the whole archive
  };
  // An empty expected name means the whole archive is refused; only the renamed copy and the link
  // with a folder's name are pinned to an entry. Dropping 30 bytes removes the 22-byte end record
  // and 8 bytes of the directory before it, and halving cuts off the whole directory. The plain
  // text is longer than 22 bytes yet holds no end record.
  const Case cases[] = {
      {"a gap between the directory and the end record", hiddenDirectory, ""},
      {"truncated", bytes.substr(0, bytes.size() - 30), ""},
      {"cut before its central directory", bytes.substr(0, bytes.size() / 2), ""},
      {"not an archive", "just text, longer than the end record of a zip archive", ""},
      {"empty", "", ""},
      {"names that differ between the two lists", twoFaced, "../../tmp/x"},
      {"a link with a folder's name", linkAsFolder, "l/"},
      {"entries that share a header", overlapping, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row overwrites the same damaged.zip in the one TempDir.
    const std::string zip = dir.file("damaged.zip");
    testing::writeFile(zip, c.bytes);
    const auto unsafe = check(zip);
    if (!unsafe) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    EXPECT_EQ(unsafe->name, c.entry);
  }
}

// The bytes of an archive with Zip64 end records in front of its end
// record, which gives `count` entries and the directory's size and place
// as they are or as all ones; `gap` bytes lie between the directory and
// the Zip64 record.
std::string withZip64End(const std::string& archive, bool allOnes, std::size_t gap = 0) {
  auto put = [](std::string* out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
      out->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    }
  };
  // The end record is taken as the last 22 bytes, so archive must have no comment. Its entry
  // count, directory size and directory offset are read little-endian from offsets 10, 12 and 16.
  std::string end = archive.substr(archive.size() - 22);
  std::uint64_t count = 0, size = 0, at = 0;
  for (int i = 1; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(end[10 + i]);
  for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(end[12 + i]);
  for (int i = 3; i >= 0; --i) at = at << 8 | static_cast<unsigned char>(end[16 + i]);
  // gap zero bytes go after the directory, which moves the Zip64 records but leaves the directory
  // where it was.
  std::string out = archive.substr(0, archive.size() - 22) + std::string(gap, '\0');
  const std::uint64_t recordAt = out.size();
  // Next comes the Zip64 end record: 44 for the size of its remainder, versions 45, zero disk
  // numbers, the counts, the size and the offset. The locator follows it, giving recordAt and one
  // disk.
  put(&out, 0x06064B50, 4);
  put(&out, 44, 8);
  put(&out, 45, 2);
  put(&out, 45, 2);
  put(&out, 0, 8);  // disks
  put(&out, count, 8);
  put(&out, count, 8);
  put(&out, size, 8);
  put(&out, at, 8);
  put(&out, 0x07064B50, 4);
  put(&out, 0, 4);
  put(&out, recordAt, 8);
  put(&out, 1, 4);
  // Bytes 8 to 19 of the old record hold both counts, the size and the offset. All ones there send
  // readers to the Zip64 record, while the other row keeps the real values in both records.
  if (allOnes) {
    end.replace(8, 12, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12));
  }
  return out + end;
}

// Archives too large for the end record's fields (Zip64) are read through
// the larger record; its directory too must end where the record begins.
TEST(ArchiveEntries, Zip64EndRecordsAreRead) {
  const std::string bytes = testing::zipArchiveBytes({zipFile("LogMeIn.pkg"), zipFile("x")});
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  // With 46 gap bytes the directory no longer ends where the Zip64 record begins, so that archive
  // is refused even though every offset still points right.
  const Case cases[] = {
      {"values given as all ones", withZip64End(bytes, true), true},
      {"values given in both records", withZip64End(bytes, false), true},
      {"a gap before the Zip64 record", withZip64End(bytes, true, 46), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeFile(dir.file(kArchiveName), c.bytes);
    const auto unsafe = check(dir.file(kArchiveName));
    EXPECT_EQ(!unsafe, c.accepted) << (unsafe ? unsafe->reason : "accepted");
  }
}

// Unzip tools differ in the name they take for an entry: the central
// directory's, the entry header's, either one's Unicode Path field, the
// raw bytes read as UTF-8 or as code page 437. Each must pass alone, and
// all must name one place.
TEST(ArchiveEntries, EveryNameOfAnEntryIsJudged) {
  // In the first row below, a decomposed name with a composed Unicode Path for it is accepted, so
  // the check takes the two spellings as one place.
  const std::string nfc = "Lisez-moi \xC3\xA9.rtf";
  const std::string nfd = "Lisez-moi e\xCC\x81.rtf";
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string entry;   // empty: accepted
    std::string reason;  // part of the reason
  };
  // A Unicode Path whose CRC is not its name's is skipped, as tools skip it, so its climbing name
  // goes unjudged. A refusal names the spelling the check took: the code page 437 name converted
  // to UTF-8, or x, the header name, in the NUL row. Letter case beyond ASCII, composition and a
  // character the volume ignores all count when deciding that a file lies under a link.
  const Case cases[] = {
      {"decomposed names, as macOS writes them",
       {flaggedUtf8(zipFile(nfd)), withCentralPath(zipFile(nfd), nfc)},
       "",
       ""},
      {"a code page 437 name whose Unicode Path agrees",
       {withLocalPath(withCentralPath(zipFile("caf\x82/x"), "caf\xC3\xA9/x"), "cafe\xCC\x81/x")},
       "",
       ""},
      {"a Unicode Path whose CRC is not its name's, which tools ignore",
       {withCentralPath(zipFile("x"), "../../../../etc/x", 1234)},
       "",
       ""},
      {"a climbing name in the central Unicode Path",
       {zipFile("LogMeIn.pkg"), withCentralPath(zipFile("x"), "../../../../etc/x")},
       "../../../../etc/x",
       "has a \"..\" component"},
      {"an absolute name in the local Unicode Path",
       {withLocalPath(zipFile("x"), "/etc/x")},
       "/etc/x",
       "has an absolute name"},
      {"a climbing name in the entry's own header",
       {withLocalName(zipFile("aaaa/x"), "../../x")},
       "../../x",
       "\"..\""},
      {"another place in the entry's own header",
       {withLocalName(zipFile("a"), "b")},
       "a",
       "has another name, b, for another place"},
      {"a Unicode Path for another place",
       {withCentralPath(zipFile("caf\x82"), "cafe")},
       "caf\xC3\xA9",
       "for another place"},
      {"a folder in one header and a file in the other",
       {withLocalName(zipFile("d"), "d/")},
       "d",
       "for another place"},
      {"a name marked UTF-8 that is not", {flaggedUtf8(zipFile("caf\x82"))}, "caf\x82", "UTF-8"},
      {"a NUL byte in a Unicode Path",
       {withCentralPath(zipFile("x"), std::string("x\0/../../y", 10))},
       "x",
       "NUL"},
      {"a name beside links", {zipLink("Resources", "A/Resources"), zipFile(nfc)}, "", ""},
      {"a file under a link, composed differently",
       {zipLink("caf\xC3\xA9", "sub"), zipFile("cafe\xCC\x81/x")},
       "cafe\xCC\x81/x",
       "lies under the link"},
      {"a file under a link, in another case beyond ASCII",
       {zipLink("\xC3\x89T\xC3\x89", "sub"), zipFile("\xC3\xA9t\xC3\xA9/x")},
       "\xC3\xA9t\xC3\xA9/x",
       "lies under the link"},
      {"a file under a link, with a character the volume ignores",
       {zipLink("l", "sub"), zipFile("l\xE2\x80\x8C/x")},
       "l\xE2\x80\x8C/x",
       "lies under the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items);
    if (c.entry.empty()) {
      EXPECT_FALSE(unsafe) << unsafe->name << " " << unsafe->reason;
      continue;
    }
    if (!unsafe) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    EXPECT_EQ(unsafe->name, c.entry);
    EXPECT_THAT(unsafe->reason, HasSubstr(c.reason));
  }
}

// sizesFollow flags an entry whose sizes come after its data, in a descriptor with or without its
// signature. zip64 gives the sizes in Zip64 fields, withExtra sets raw central and local extra
// fields, withMode sets a mode, and le writes size little-endian bytes.
Item sizesFollow(Item item, bool signature = true) {
  item.sizesFollow = true;
  item.descriptorSignature = signature;
  return item;
}
Item zip64(Item item) {
  item.zip64 = true;
  return item;
}
Item withExtra(Item item, std::string central, std::string local) {
  item.centralExtra = std::move(central);
  item.localExtra = std::move(local);
  return item;
}
Item withMode(Item item, std::uint32_t mode) {
  item.mode = mode;
  return item;
}
std::string le(std::uint64_t value, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) {
    out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  }
  return out;
}
// libarchive's "xl" field: the version made by and the external
// attributes.
std::string xl(std::uint16_t madeBy, std::uint32_t external) {
  // The external attributes carry the Unix kind and mode in their upper 16 bits, which is why
  // callers shift S_IFLNK | 0777u left by 16.
  return testing::zipExtraField(0x6c78, "\x05" + le(madeBy, 2) + le(external, 4));
}
// PKWARE's Unix field with a link target after its fixed part.
std::string pkwareUnix(const std::string& target) {
  // Twelve zero bytes fill the field's fixed part, so only the target after it varies.
  return testing::zipExtraField(0x000d, std::string(12, '\0') + target);
}
// In the made-by field, the upper byte 3 marks a Unix host and the lower byte 20 is the version.
constexpr std::uint16_t kMadeByUnix = 3 << 8 | 20;

// Only a zip in one canonical form passes: one row per rule, each an
// archive that shows a reader from the end and a reader in one pass (or
// two readers of one kind) different entries.
TEST(ArchiveEntries, OnlyTheCanonicalFormPasses) {
  const std::vector<Item> two = {zipFile("LogMeIn.pkg", "pkg"), zipFile("x")};
  auto bytes = [](const std::vector<Item>& items, const testing::ZipEnd& end = {}) {
    return testing::zipArchiveBytes(items, end);
  };
  // Each ZipEnd changes one thing at the end of the archive. uncounted adds a central record for a
  // link to /etc that the end record does not count; the others set counts or disk numbers or put
  // junk before the directory.
  testing::ZipEnd uncounted;
  uncounted.uncounted = {zipLink("l", "/etc")};
  testing::ZipEnd moreCounted;
  moreCounted.count = moreCounted.countOnDisk = 3;
  testing::ZipEnd countsDiffer;
  countsDiffer.countOnDisk = 1;
  testing::ZipEnd otherDisk;
  otherDisk.disk = 1;
  testing::ZipEnd otherDirectoryDisk;
  otherDirectoryDisk.directoryDisk = 1;
  testing::ZipEnd gapBeforeDirectory;
  gapBeforeDirectory.beforeDirectory = "junk";
  // before puts junk ahead of an entry's header: in front of the first entry for gapBefore, and
  // between the two entries for gapBetween.
  Item onDisk = zipFile("x");
  onDisk.disk = 1;
  Item gapBefore = zipFile("LogMeIn.pkg", "pkg");
  gapBefore.before = "junk";
  Item gapBetween = zipFile("x");
  gapBetween.before = "junk";
  // The stream of "data", then a whole entry of a link to /etc inside the
  // entry's data, where a reader in one pass meets it.
  Item early = deflated(zipFile("x", "data"));
  {
    // 31 skips the 30-byte fixed entry header and the one-byte name x, and the directory starts at
    // PK\x01\x02, so the slice is the deflate stream of data alone. The link archive appended
    // after it is what a reader in one pass meets once that stream ends.
    const std::string one = testing::zipArchiveBytes({deflated(zipFile("x", "data"))});
    early.stored = one.substr(31, one.find("PK\x01\x02") - 31) +
                   testing::zipArchiveBytes({zipLink("l", "/etc")});
  }
  // Sizes of 0 in the entry header, with no flag saying the sizes follow, disagree with the
  // central sizes.
  Item zeroLocal = zipFile("x", "data");
  zeroLocal.localSizes = 0;
  // The sizes follow, yet the header gives 2, which would cut the target ../../..x to its first
  // two bytes, ...
  Item otherLocal = sizesFollow(deflated(zipLink("l", "../../..x")));
  otherLocal.localSizes = 2;
  // The descriptor's sizes become 1, which disagrees with the central ones.
  Item otherDescriptor = sizesFollow(deflated(zipFile("x", "data")));
  otherDescriptor.descriptorSize = 1;
  // Two Unicode Path fields that disagree sit in the one entry header.
  const Item twoPaths =
      withExtra(zipFile("x"), "",
                testing::zipUnicodePathField("x", "x") + testing::zipUnicodePathField("y", "x"));
  // A version-0 field naming deep/deep/deep/L is still read: it is refused here as another place,
  // while the agreeing version-0 field in canonicalVariants passes.
  const Item versionZero =
      withExtra(zipFile("L"), testing::zipUnicodePathField("deep/deep/deep/L", "L", 0), "");
  // The Zip64 field of the entry's header renamed: its sizes are all ones.
  std::string noLocalZip64 = bytes({zip64(zipLink("l", "a"))});
  // find locates the Zip64 field's id and length in the entry header, which comes before the
  // central copy. Overwriting the two id bytes leaves that header with all-ones sizes and no field
  // to give them.
  noLocalZip64.replace(noLocalZip64.find(std::string("\x01\x00\x10\x00", 4)), 2, "\x99\x99");
  const std::string link = le((S_IFLNK | 0777u) << 16, 4);
  struct Case {
    const char* name;
    std::string bytes;
    std::string entry;   // the entry named in the refusal
    std::string reason;  // part of the reason
  };
  // Each row breaks one rule, and many are refused as the whole archive rather than as an entry.
  // One byte after the end record moves it off the archive's end, so no directory is found. The
  // libarchive field and the Unix field are judged whether they sit in the central record or in
  // the entry header.
  const Case cases[] = {
      {"a central record that the end record does not count", bytes(two, uncounted), "",
       "more central records than its end record counts"},
      {"fewer central records than counted", bytes(two, moreCounted), "",
       "fewer central records than its end record counts"},
      {"end record counts that differ", bytes(two, countsDiffer), "", "counts that differ"},
      {"an end record on another disk", bytes(two, otherDisk), "", "more than one disk"},
      {"a directory on another disk", bytes(two, otherDirectoryDisk), "", "more than one disk"},
      {"an entry on another disk", bytes({zipFile("LogMeIn.pkg"), onDisk}), "x",
       "lies on another disk"},
      {"bytes after the end record", bytes(two) + "x", "", "no readable central directory"},
      {"bytes before the first entry", bytes({gapBefore, zipFile("x")}), "",
       "bytes that no entry holds"},
      {"bytes between entries", bytes({zipFile("LogMeIn.pkg"), gapBetween}), "",
       "bytes that no entry holds"},
      {"bytes before the directory", bytes(two, gapBeforeDirectory), "",
       "bytes that no entry holds"},
      {"an entry header whose sizes are 0 though they do not follow",
       bytes({zipFile("LogMeIn.pkg"), zeroLocal}), "x",
       "sizes in its entry header other than the central ones"},
      {"a link whose sizes follow but whose header gives others", bytes({otherLocal}), "l",
       "sizes in its entry header other than the central ones"},
      {"stored data whose sizes follow", bytes({sizesFollow(zipFile("x"))}), "x",
       "is stored with sizes that do not give its end"},
      {"a descriptor with other sizes", bytes({otherDescriptor}), "x",
       "data descriptor other than the central values"},
      {"a deflate stream that ends before its size", bytes({early}), "x",
       "deflated data that does not end at its size"},
      {"a Zip64 size missing from the entry header", noLocalZip64, "", "cannot be read"},
      {"two Unicode Path fields in one header", bytes({twoPaths}), "x",
       "more than one Unicode Path field"},
      {"a Unicode Path field of version 0", bytes({versionZero}), "L",
       "has another name, deep/deep/deep/L, for another place"},
      {"libarchive's field making a file a link",
       bytes({withExtra(zipFile("x", "/etc"), "", xl(kMadeByUnix, (S_IFLNK | 0777u) << 16))}), "x",
       "another kind or mode"},
      {"libarchive's field in the central record",
       bytes({withExtra(zipFile("x", "/etc"), xl(kMadeByUnix, (S_IFLNK | 0777u) << 16), "")}), "x",
       "another kind or mode"},
      {"PKWARE's Unix field with a target on a file",
       bytes({withExtra(zipFile("x"), "", pkwareUnix("/etc"))}), "x", "another kind or mode"},
      {"PKWARE's Unix field with another target",
       bytes({withExtra(zipLink("l", "a"), pkwareUnix("/etc"), "")}), "l", "another kind or mode"},
      {"a folder's mode on a file's name", bytes({withMode(zipFile("d"), S_IFDIR | 0755)}), "d",
       "is a folder with a file's name"},
      {"a device", bytes({withMode(zipFile("d"), S_IFCHR | 0644)}), "d",
       "neither a file, a folder nor a link"},
      {"a file under a link, in a Georgian capital that HFS+ folds",
       bytes({zipLink("\xE1\x82\xA0", "sub"), zipFile("\xE1\x83\x90/x")}), "\xE1\x83\x90/x",
       "lies under the link"},
      {"a file under a link, Georgian the other way round",
       bytes({zipLink("\xE1\x83\x90", "sub"), zipFile("\xE1\x82\xA0/x")}), "\xE1\x82\xA0/x",
       "lies under the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeFile(dir.file(kArchiveName), c.bytes);
    const auto unsafe = check(dir.file(kArchiveName));
    if (!unsafe) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    EXPECT_EQ(unsafe->name, c.entry) << unsafe->reason;
    EXPECT_THAT(unsafe->reason, HasSubstr(c.reason));
  }
}

// The accepted forms of what those rules look at, as writers make them.
std::vector<std::pair<std::string, std::vector<Item>>> canonicalVariants() {
  // Each row is the accepted counterpart of a refusal in OnlyTheCanonicalFormPasses, and the rows
  // also feed LibarchiveMeetsTheJudgedEntries.
  return {
      {"a link whose sizes are in Zip64 fields", {zip64(zipLink("l", "a")), zipFile("a")}},
      {"Zip64 deflated entries whose sizes follow",
       {sizesFollow(zip64(deflated(zipLink("l", "a")))),
        sizesFollow(zip64(deflated(zipFile("a", std::string(3000, 'a')))))}},
      {"descriptors with and without their signature",
       {sizesFollow(deflated(zipFile("a", "aaaa"))),
        sizesFollow(deflated(zipLink("l", "a")), false),
        sizesFollow(deflated(zipFile("b", "")), false)}},
      {"a Unicode Path field of version 0 that agrees",
       {withExtra(zipFile("caf\x82"), testing::zipUnicodePathField("caf\xC3\xA9", "caf\x82", 0),
                  "")}},
      {"libarchive's and PKWARE's fields that agree",
       {withExtra(zipLink("l", "a"), "",
                  xl(kMadeByUnix, (S_IFLNK | 0755u) << 16) + pkwareUnix("a")),
        withExtra(zipFile("a"), xl(kMadeByUnix, (S_IFREG | 0644u) << 16), "")}},
      {"names that HFS+ and APFS fold, beside a link",
       {zipLink("\xE1\x83\x90", "sub"), zipFile("\xE2\x85\xA0"), zipFile("\xEF\xBC\xA1")}},
  };
}

TEST(ArchiveEntries, CanonicalVariantsPass) {
  for (const auto& [name, items] : canonicalVariants()) {
    SCOPED_TRACE(name);
    const auto unsafe = checkItems(items);
    EXPECT_FALSE(unsafe) << unsafe->name << " " << unsafe->reason;
  }
}

// Archives that real writers make of an application with framework
// links, a decomposed name and macOS's "__MACOSX/._" entries.
std::vector<std::pair<std::string, std::string>> writtenArchives(TempDir& dir) {
  // The script gets the tree folder and the output folder and must exit with 0. It lists each
  // archive in written.txt as a path, a tab and a label.
  const std::string tree = dir.file("tree");
  const std::string script = std::string(OSMI_TEST_SOURCE_DIR) + "/support/zip-writers.sh";
  const std::string command = "bash " + testing::shellQuote(script) + " " +
                              testing::shellQuote(tree) + " " + testing::shellQuote(dir.path());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::pair<std::string, std::string>> archives;
  const std::string listing = testing::readFile(dir.file("written.txt"));
  // Only lines ending in a newline are read, so a last line without one is skipped.
  for (std::size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = listing.substr(start, end - start);
    const auto tab = line.find('\t');
    archives.emplace_back(line.substr(tab + 1), testing::readFile(line.substr(0, tab)));
  }
  return archives;
}

TEST(ArchiveEntries, ArchivesThatRealWritersMakePass) {
  TempDir dir;
  const auto archives = writtenArchives(dir);
  // An empty list would let the loop pass without checking anything.
  EXPECT_FALSE(archives.empty());
  for (const auto& [name, bytes] : archives) {
    SCOPED_TRACE(name);
    testing::writeFile(dir.file(kArchiveName), bytes);
    const auto unsafe = check(dir.file(kArchiveName));
    EXPECT_FALSE(unsafe) << unsafe->name << " " << unsafe->reason;
  }
}

// libarchive, reading in one pass and from the end, lists exactly the
// entries that the check judged, for every archive of these tests that it
// accepts.
TEST(ArchiveEntries, LibarchiveMeetsTheJudgedEntries) {
#if defined(OSMI_HAVE_LIBARCHIVE)
  TempDir dir;
  // The corpus holds the archives from real writers, the canonical variants, the application and
  // every fuzzer seed file.
  std::vector<std::pair<std::string, std::string>> corpus = writtenArchives(dir);
  for (const auto& [name, items] : canonicalVariants()) {
    corpus.emplace_back(name, testing::zipArchiveBytes(items));
  }
  corpus.emplace_back("an application", testing::zipArchiveBytes(application()));
  for (const auto& seed : std::filesystem::directory_iterator(
           std::string(OSMI_TEST_SOURCE_DIR) + "/fuzz/corpus/archive_entries_fuzzer")) {
    corpus.emplace_back(seed.path().filename(), testing::readFile(seed.path()));
  }
  for (const auto& [name, bytes] : corpus) {
    SCOPED_TRACE(name);
    testing::writeFile(dir.file(kArchiveName), bytes);
    UniqueFd fd(::open(dir.file(kArchiveName).c_str(), O_RDONLY | O_CLOEXEC));
    // judgedZipEntries holds a vector of JudgedEntry when it accepts the archive. Any other result
    // is skipped, so only accepted archives are compared.
    const auto judged = judgedZipEntries(fd.get(), {}, kArchiveName);
    const auto* entries = std::get_if<std::vector<JudgedEntry>>(&judged);
    if (entries == nullptr) {
      continue;  // the fuzzer's hostile seeds
    }
    // differenceFromLibarchive returns an empty string when libarchive's listing matches the
    // judged entries.
    EXPECT_EQ(testing::differenceFromLibarchive(bytes, *entries), "");
  }
#else
  GTEST_SKIP() << "libarchive's headers are not installed (libarchive-dev)";
#endif
}

}  // namespace
}  // namespace osmi::platform
