#include "platform/ArchiveEntries.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace osmi::platform {
namespace {

struct ArchiveFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

// Names flagged as UTF-8 are turned into the locale's characters; in the
// "C" locale every non-ASCII name would be lost. A UTF-8 character type
// for this thread while the listing is read keeps them as stored.
class Utf8Names {
 public:
  Utf8Names() {
    for (const char* name : {"C.UTF-8", "en_US.UTF-8", "UTF-8"}) {
      locale_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
      if (locale_ != static_cast<locale_t>(0)) {
        previous_ = ::uselocale(locale_);
        return;
      }
    }
  }
  ~Utf8Names() {
    if (locale_ != static_cast<locale_t>(0)) {
      ::uselocale(previous_);
      ::freelocale(locale_);
    }
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t locale_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

enum class Kind { kOther, kSymlink, kHardlink };

struct Entry {
  std::string name;
  Kind kind = Kind::kOther;
  std::string target;  // of a link
};

constexpr const char* kDiffers =
    "has a central directory whose names or kinds differ from its entries'";

UnsafeEntry wholeArchive(std::string reason) { return {"", std::move(reason)}; }

std::string tooLong(const ArchiveListLimits& limits) {
  return "has a name longer than " + std::to_string(limits.nameLength) + " bytes";
}

std::string tooMany(const ArchiveListLimits& limits) {
  return "has more than " + std::to_string(limits.entries) + " entries";
}

bool readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

std::uint64_t little(const unsigned char* bytes, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

bool signatureAt(const unsigned char* bytes, char third, char fourth) {
  return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == third && bytes[3] == fourth;
}

// A name and whether it is a link, as a listing gives them.
using Listed = std::pair<std::string, bool>;

// The entries of the central directory, which unzip tools take names and
// kinds from, while a reader in one pass sees the names in the entries' own
// headers.
std::optional<UnsafeEntry> readCentralDirectory(int fd, const ArchiveListLimits& limits,
                                                std::vector<Listed>* listed) {
  constexpr std::size_t kEndSize = 22;
  const UnsafeEntry corrupt = wholeArchive("has no readable central directory");
  struct stat info {};
  if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) < kEndSize) {
    return corrupt;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The end record, followed by a comment of at most 64 KiB.
  const std::size_t tailSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + 0xFFFF));
  std::vector<unsigned char> tail(tailSize);
  if (!readAt(fd, tail.data(), tailSize, size - tailSize)) {
    return corrupt;
  }
  std::size_t at = tailSize - kEndSize + 1;
  do {
    --at;
  } while (at > 0 && !signatureAt(&tail[at], 5, 6));
  if (!signatureAt(&tail[at], 5, 6)) {
    return corrupt;
  }
  const std::uint64_t endAt = size - tailSize + at;
  std::uint64_t count = little(&tail[at + 10], 2);
  std::uint64_t directorySize = little(&tail[at + 12], 4);
  std::uint64_t directoryAt = little(&tail[at + 16], 4);
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
    // Zip64: a locator just before the end record gives the larger one.
    unsigned char locator[20];
    unsigned char record[56];
    if (endAt < sizeof locator || !readAt(fd, locator, sizeof locator, endAt - sizeof locator) ||
        !signatureAt(locator, 6, 7) || !readAt(fd, record, sizeof record, little(locator + 8, 8)) ||
        !signatureAt(record, 6, 6)) {
      return corrupt;
    }
    count = little(record + 32, 8);
    directorySize = little(record + 40, 8);
    directoryAt = little(record + 48, 8);
  }
  if (count > limits.entries) {
    return wholeArchive(tooMany(limits));
  }
  if (directoryAt > size || directorySize > size - directoryAt) {
    return corrupt;
  }
  const std::uint64_t directoryEnd = directoryAt + directorySize;
  std::uint64_t position = directoryAt;
  for (std::uint64_t n = 0; n < count; ++n) {
    unsigned char header[46];
    if (position + sizeof header > directoryEnd || !readAt(fd, header, sizeof header, position) ||
        !signatureAt(header, 1, 2)) {
      return corrupt;
    }
    const std::size_t nameSize = little(header + 28, 2);
    std::string name(std::min(nameSize, limits.nameLength), '\0');
    if (position + sizeof header + nameSize > directoryEnd ||
        !readAt(fd, name.data(), name.size(), position + sizeof header)) {
      return corrupt;
    }
    if (nameSize > limits.nameLength) {
      return UnsafeEntry{name, tooLong(limits)};
    }
    // Unzip tools take a mode from the upper half of the external
    // attributes for archives made on several systems (VMS, Atari, BeOS and
    // AtheOS besides Unix and macOS): a link's mode counts whatever the
    // system, and what the library then lists otherwise is refused.
    const auto mode = little(header + 38, 4) >> 16;
    listed->emplace_back(std::move(name), (mode & S_IFMT) == S_IFLNK);
    position += sizeof header + nameSize + little(header + 30, 2) + little(header + 32, 2);
  }
  return std::nullopt;
}

// Every entry as the library lists it; nothing is extracted. What the
// central directory lists bounds what is kept: no more entries, no longer
// names.
std::optional<UnsafeEntry> readEntries(int fd, const ArchiveListLimits& limits,
                                       const std::vector<Listed>& central,
                                       std::vector<Entry>* entries) {
  std::size_t longest = 0;
  for (const Listed& item : central) {
    longest = std::max(longest, item.first.size());
  }
  const UnsafeEntry differs = wholeArchive(kDiffers);
  const Utf8Names utf8;
  ArchiveHandle reader(archive_read_new());
  if (!reader || ::lseek(fd, 0, SEEK_SET) != 0) {
    return wholeArchive("cannot be read");
  }
  archive_read_support_format_zip_seekable(reader.get());
  // Apple's metadata entries are listed as the entries they are.
  archive_read_set_options(reader.get(), "zip:!mac-ext");
  if (archive_read_open_fd(reader.get(), fd, 64 * 1024) != ARCHIVE_OK) {
    return wholeArchive(std::string("cannot be read: ") + (archive_error_string(reader.get())
                                                               ? archive_error_string(reader.get())
                                                               : "not a zip archive"));
  }
  std::uint64_t links = 0;
  while (true) {
    archive_entry* item = nullptr;
    const int step = archive_read_next_header(reader.get(), &item);
    if (step == ARCHIVE_EOF) {
      break;
    }
    if (step != ARCHIVE_OK && step != ARCHIVE_WARN) {
      const char* error = archive_error_string(reader.get());
      return wholeArchive(std::string("cannot be listed: ") + (error ? error : "damaged"));
    }
    if (entries->size() >= central.size()) {
      return differs;
    }
    const char* name = archive_entry_pathname(item);
    if (name == nullptr) {
      return wholeArchive("has an entry whose name cannot be read");
    }
    Entry entry;
    if (std::strlen(name) > longest) {
      return differs;
    }
    entry.name = name;
    if (archive_entry_filetype(item) == AE_IFLNK) {
      entry.kind = Kind::kSymlink;
      const char* target = archive_entry_symlink(item);
      entry.target = target ? target : "";
      if (++links > limits.links) {
        return wholeArchive("has more than " + std::to_string(limits.links) + " links");
      }
    } else if (const char* target = archive_entry_hardlink(item)) {
      entry.kind = Kind::kHardlink;
      entry.target = target;
    }
    entries->push_back(std::move(entry));
  }
  return std::nullopt;
}

// A name's components as the unpacking may read them: either slash
// separates (some unzip tools turn backslashes into slashes), empty and "."
// components go, ".." stays.
std::vector<std::string> componentsOf(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') {
      part += name[i];
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part.clear();
    }
  }
  return parts;
}

struct Path {
  std::vector<std::string> parts;
  bool absolute = false;
  bool climbs = false;  // a ".." component
};

Path pathOf(const std::string& name) {
  Path path;
  path.absolute = !name.empty() && (name.front() == '/' || name.front() == '\\');
  path.parts = componentsOf(name);
  path.climbs = std::find(path.parts.begin(), path.parts.end(), "..") != path.parts.end();
  return path;
}

// Whether a link's target, read from the link's own folder component by
// component, climbs above the top.
bool climbsOut(const Path& link, const std::string& target) {
  std::size_t depth = link.parts.empty() ? 0 : link.parts.size() - 1;
  for (const std::string& part : componentsOf(target)) {
    if (part != "..") {
      ++depth;
    } else if (depth-- == 0) {
      return true;
    }
  }
  return false;
}

bool ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether two components may name one item where letter case does not
// count (macOS's usual volumes). Beyond ASCII, case folding and Unicode
// normalisation can join names that differ in every byte, so such a
// component may be any.
bool mayBeSame(const std::string& a, const std::string& b) {
  if (!ascii(a) || !ascii(b)) {
    return true;
  }
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool atOrUnder(const Path& link, const Path& path) {
  if (link.parts.size() > path.parts.size()) {
    return false;
  }
  for (std::size_t i = 0; i < link.parts.size(); ++i) {
    if (!mayBeSame(link.parts[i], path.parts[i])) {
      return false;
    }
  }
  return true;
}

std::optional<UnsafeEntry> checkEntries(const std::vector<Entry>& entries) {
  std::vector<Path> paths;
  std::vector<std::size_t> links;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const Path path = pathOf(entry.name);
    if (path.absolute) {
      return UnsafeEntry{entry.name, "has an absolute name"};
    }
    if (path.climbs) {
      return UnsafeEntry{entry.name, "has a \"..\" component"};
    }
    if (entry.kind == Kind::kSymlink) {
      if (path.parts.empty()) {
        return UnsafeEntry{entry.name, "is a link in the place of the folder itself"};
      }
      const Path target = pathOf(entry.target);
      if (entry.target.empty() || target.absolute || climbsOut(path, entry.target)) {
        return UnsafeEntry{entry.name, "is a link to " + entry.target + ", outside the folder"};
      }
      links.push_back(i);
    } else if (entry.kind == Kind::kHardlink) {
      const Path target = pathOf(entry.target);
      if (target.absolute || target.climbs || target.parts.empty()) {
        return UnsafeEntry{entry.name,
                           "is a hard link to " + entry.target + ", outside the folder"};
      }
    }
    paths.push_back(path);
  }
  // In whatever order the entries come, nothing is written at or through a
  // link, and no hard link reaches through one.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Path hardTarget = entries[i].kind == Kind::kHardlink ? pathOf(entries[i].target) : Path{};
    for (const std::size_t link : links) {
      const std::string& linkName = entries[link].name;
      if (link != i && atOrUnder(paths[link], paths[i])) {
        return UnsafeEntry{entries[i].name, paths[link].parts.size() == paths[i].parts.size()
                                                ? "has the name of the link " + linkName
                                                : "lies under the link " + linkName};
      }
      if (entries[i].kind == Kind::kHardlink && atOrUnder(paths[link], hardTarget)) {
        return UnsafeEntry{entries[i].name, "is a hard link through the link " + linkName};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<UnsafeEntry> unsafeZipEntry(int fd, const ArchiveListLimits& limits) {
  std::vector<Listed> central;
  if (auto refused = readCentralDirectory(fd, limits, &central)) {
    return refused;
  }
  std::vector<Entry> entries;
  if (auto refused = readEntries(fd, limits, central, &entries)) {
    return refused;
  }
  // The library reads a backslash as a slash, as some unzip tools do.
  for (Listed& item : central) {
    std::replace(item.first.begin(), item.first.end(), '\\', '/');
  }
  std::vector<Listed> listed;
  listed.reserve(entries.size());
  for (const Entry& entry : entries) {
    listed.emplace_back(entry.name, entry.kind == Kind::kSymlink);
    std::replace(listed.back().first.begin(), listed.back().first.end(), '\\', '/');
  }
  std::sort(central.begin(), central.end());
  std::sort(listed.begin(), listed.end());
  if (central != listed) {
    return wholeArchive(kDiffers);
  }
  return checkEntries(entries);
}

}  // namespace osmi::platform
