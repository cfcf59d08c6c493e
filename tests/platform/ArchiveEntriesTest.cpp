#include <archive.h>
#include <archive_entry.h>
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

namespace osmi::platform {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

struct Item {
  std::string name;
  // A link's target when link is set, else the file's bytes; a name ending
  // in "/" is a folder.
  std::string text;
  bool link = false;
};

Item file(std::string name, std::string bytes = "data") {
  return {std::move(name), std::move(bytes)};
}
Item folder(std::string name) { return {std::move(name), ""}; }
Item symlink(std::string name, std::string target) {
  return {std::move(name), std::move(target), true};
}

// A zip archive of the items, in their order, written by the library.
void writeZip(const std::string& path, const std::vector<Item>& items) {
  archive* writer = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(writer), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const Item& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, item.name.c_str());
    if (item.link) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_perm(entry, 0755);
      archive_entry_copy_symlink(entry, item.text.c_str());
    } else if (!item.name.empty() && item.name.back() == '/') {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(item.text.size()));
    }
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
    if (!item.link && !item.text.empty()) {
      ASSERT_EQ(archive_write_data(writer, item.text.data(), item.text.size()),
                static_cast<la_ssize_t>(item.text.size()));
    }
    archive_entry_free(entry);
  }
  ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
}

std::optional<UnsafeEntry> check(const std::string& path, const ArchiveListLimits& limits = {}) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  return unsafeZipEntry(fd.get(), limits);
}

// The items as a zip archive, checked.
std::optional<UnsafeEntry> checkItems(const std::vector<Item>& items,
                                      const ArchiveListLimits& limits = {}) {
  TempDir dir;
  writeZip(dir.file("archive.zip"), items);
  return check(dir.file("archive.zip"), limits);
}

// An application whose framework has the relative links every framework
// has.
std::vector<Item> application() {
  const std::string kit = "LogMeIn Installer.app/Contents/Frameworks/Kit.framework/";
  return {folder("LogMeIn Installer.app/"),
          file("LogMeIn Installer.app/Contents/Info.plist", "<plist/>"),
          file("LogMeIn Installer.app/Contents/MacOS/Lili", "#!/bin/sh\n"),
          folder(kit),
          file(kit + "Versions/A/Kit", "library"),
          file(kit + "Versions/A/Resources/Info.plist", "<plist/>"),
          symlink(kit + "Versions/Current", "A"),
          symlink(kit + "Kit", "Versions/Current/Kit"),
          symlink(kit + "Resources", "./Versions/Current/Resources"),
          symlink(kit + "Versions/A/Up", "../../Kit")};
}

TEST(ArchiveEntries, EntriesThatStayInsideAreAccepted) {
  struct Case {
    const char* name;
    std::vector<Item> items;
  };
  const Case cases[] = {
      {"an application with relative framework links", application()},
      {"a package", {file("LogMeIn.pkg")}},
      {"harmless spellings: ./, //, a name with dots", {file("./a//b"), file("a/..b/c..")}},
      {"a link whose folder it climbs to", {symlink("a/b/l", "../../x")}},
      {"a file beside a link of a similar name", {symlink("lib", "a"), file("lib2/x")}},
      {"names that are not ASCII", {file("caf\xC3\xA9/x"), file("raw\xE9")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items);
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
  const Case cases[] = {
      {"climbing name",
       {file("LogMeIn.pkg"), file("../../../../etc/x")},
       "../../../../etc/x",
       "has a \"..\" component"},
      {"climbing in the middle", {file("a/../../x")}, "a/../../x", "\"..\""},
      // The library reads backslashes as slashes.
      {"climbing with backslashes", {file("..\\..\\etc\\x")}, "../../etc/x", "\"..\""},
      {"absolute name", {file("/etc/x")}, "/etc/x", "has an absolute name"},
      {"absolute link target", {symlink("l", "/etc")}, "l", "is a link to /etc, outside"},
      {"link that climbs out", {symlink("a/l", "../../etc")}, "a/l", "outside the folder"},
      {"link that climbs out on the way", {symlink("l", "a/../../x")}, "l", "outside"},
      {"link with no target", {symlink("l", "")}, "l", "outside"},
      {"link in the place of the folder", {symlink(".", "a")}, ".", "the folder itself"},
      {"file under a link", {symlink("l", "sub"), file("l/x")}, "l/x", "lies under the link l"},
      {"file under a link listed after it",
       {file("l/x"), symlink("l", "sub")},
       "l/x",
       "lies under the link l"},
      {"folder under a link", {symlink("a/l", "."), folder("a/l/b/")}, "a/l/b/", "under the link"},
      {"file through a link of another case",
       {symlink("L", "sub"), file("l/x")},
       "l/x",
       "under the link L"},
      {"file through a link that is not ASCII",
       {symlink("\xE2\x84\xAA", "sub"), file("k/x")},
       "k/x",
       "under the link"},
      {"file with a link's name", {symlink("l", "a"), file("l")}, "l", "has the name of the link"},
      {"two links of one name", {symlink("l", "a"), symlink("l", "b")}, "l", "name of the link"},
      {"link under a link", {symlink("l", "a"), symlink("l/m", "b")}, "l/m", "under the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items);
    ASSERT_TRUE(unsafe);
    EXPECT_EQ(unsafe->name, c.entry);
    EXPECT_THAT(unsafe->reason, HasSubstr(c.reason));
  }
}

// Each limit refuses one more than it allows.
TEST(ArchiveEntries, ListingIsBounded) {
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
      {"as many entries as allowed", {file("a"), file("b"), file("c")}, ""},
      {"one entry more", {file("a"), file("b"), file("c"), file("d")}, "more than 3 entries"},
      {"as many links as allowed", {symlink("a", "x"), symlink("b", "x")}, ""},
      {"one link more",
       {symlink("a", "x"), symlink("b", "x"), symlink("c", "x")},
       "more than 2 links"},
      {"the longest name allowed", {file("0123456789")}, ""},
      {"a longer one", {file("0123456789a")}, "has a name longer than 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto unsafe = checkItems(c.items, limits);
    if (c.reason.empty()) {
      EXPECT_FALSE(unsafe) << unsafe->reason;
    } else {
      ASSERT_TRUE(unsafe);
      EXPECT_THAT(unsafe->reason, HasSubstr(c.reason));
    }
  }
}

// What cannot be listed whole is refused, and so is an archive that shows
// unzip tools other names than a reader of its entries' own headers sees.
TEST(ArchiveEntries, DamagedOrTwoFacedArchivesAreRefused) {
  TempDir dir;
  const std::string good = dir.file("good.zip");
  writeZip(good, {file("aaaaaaaaa/x", std::string(5000, 'x')), file("LogMeIn.pkg")});
  const std::string bytes = testing::readFile(good);
  std::string twoFaced = bytes;
  const auto central = twoFaced.rfind("aaaaaaaaa/x");  // the central directory's copy
  ASSERT_NE(central, twoFaced.find("aaaaaaaaa/x"));
  twoFaced.replace(central, 11, "../../tmp/x");
  const std::string linkFolder = dir.file("link-folder.zip");
  writeZip(linkFolder, {symlink("l/", "/etc"), file("l/x")});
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
    const std::string zip = dir.file("damaged.zip");
    testing::writeFile(zip, c.bytes);
    const auto unsafe = check(zip);
    ASSERT_TRUE(unsafe);
    EXPECT_EQ(unsafe->name, "");
  }
}

}  // namespace
}  // namespace osmi::platform
