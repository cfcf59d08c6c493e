#include "platform/install/ArchiveEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "platform/crypto/Zlib.h"
#include "platform/files/PathWalk.h"
#include "platform/text/Utf8.h"
#include "platform/text/VolumeNames.h"

namespace osmi::platform {
namespace {

// What the extra fields of one header say. Each kind of field that a
// reader takes a name, a size, a kind or a mode from may stand once.
struct Extra {
  std::optional<std::string> zip64;         // the field's data
  std::optional<std::string> unicodePath;   // Info-ZIP's, when its CRC is the raw name's
  std::optional<std::uint16_t> madeBy;      // libarchive's "xl"
  std::optional<std::uint32_t> external;    // libarchive's "xl"
  std::optional<std::string> unixVariable;  // PKWARE Unix: a link's target or a device
};

// A name and what else one header of an entry gives it.
struct Header {
  std::string name;           // as stored
  std::uint16_t version = 0;  // made by (central), needed (local)
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;  // uncompressed
  Extra extra;
};

struct Entry {
  Header central;
  Header local;
  std::uint32_t external = 0;  // central attributes
  bool link = false;
  std::uint64_t offset = 0;        // of the local header
  std::uint64_t dataAt = 0;        // where the stored bytes begin
  std::string target;              // of a link
  std::string shown;               // the name in refusals
  std::vector<std::string> forms;  // every name a tool may take
  std::vector<std::string> key;    // the place, component by component
  bool folder = false;             // the name ends in "/"
};

constexpr std::uint16_t kEncrypted = 1 << 0;
constexpr std::uint16_t kSizesFollow = 1 << 3;
constexpr std::uint16_t kStrongEncryption = 1 << 6;
constexpr std::uint16_t kUtf8Flag = 1 << 11;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kPkwareUnixField = 0x000d;
constexpr std::uint16_t kLibarchiveField = 0x6c78;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint64_t kAllOnes32 = 0xFFFFFFFF;
// Deflated bytes of a link's target: far more than any target of at most
// PATH_MAX bytes needs.
constexpr std::uint64_t kLinkDataLimit = 64 * 1024;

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

std::uint64_t little(const std::string& bytes, std::size_t at, int size) {
  return little(reinterpret_cast<const unsigned char*>(bytes.data()) + at, size);
}

bool signatureAt(const unsigned char* bytes, char third, char fourth) {
  return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == third && bytes[3] == fourth;
}

// The extra fields of a header named `name`, which must fill the extra
// data exactly (libarchive passes a tail of fewer than 4 zero bytes).
// Absent when they cannot be read, with the reason.
std::optional<Extra> readExtra(const std::string& extra, const std::string& name,
                               std::string* why) {
  Extra fields;
  std::vector<std::uint16_t> seen;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto id = static_cast<std::uint16_t>(little(extra, at, 2));
    const std::size_t length = little(extra, at + 2, 2);
    if (length > extra.size() - at - 4) {
      *why = "has an extra field that cannot be read";
      return std::nullopt;
    }
    const std::string data = extra.substr(at + 4, length);
    at += 4 + length;
    if (id != kZip64Field && id != kPkwareUnixField && id != kLibarchiveField &&
        id != kUnicodePathField) {
      continue;
    }
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
      *why = id == kUnicodePathField ? "has more than one Unicode Path field in a header"
                                     : "has a repeated extra field";
      return std::nullopt;
    }
    seen.push_back(id);
    if (id == kZip64Field) {
      fields.zip64 = data;
    } else if (id == kUnicodePathField) {
      // Whatever its version: libarchive reads any whose CRC matches.
      if (length >= 5 && little(data, 1, 4) ==
                             crc32Of(reinterpret_cast<const uint8_t*>(name.data()), name.size())) {
        fields.unicodePath = data.substr(5);
      }
    } else if (id == kPkwareUnixField) {
      if (length > 12) {
        fields.unixVariable = data.substr(12);
      }
    } else if (length >= 1) {
      // libarchive's "xl": a bitmap of 7 bits a byte, then the version
      // made by (1), the internal (2) and the external attributes (4).
      const auto bitmap = static_cast<unsigned char>(data[0]);
      std::size_t next = 1;
      while (next <= data.size() && (static_cast<unsigned char>(data[next - 1]) & 0x80) != 0) {
        ++next;
      }
      if ((bitmap & 1) != 0 && next + 2 <= data.size()) {
        fields.madeBy = static_cast<std::uint16_t>(little(data, next, 2));
        next += 2;
      }
      if ((bitmap & 2) != 0 && next + 2 <= data.size()) {
        next += 2;
      }
      if ((bitmap & 4) != 0 && next + 4 <= data.size()) {
        fields.external = static_cast<std::uint32_t>(little(data, next, 4));
      }
    }
  }
  if (extra.find_first_not_of('\0', at) != std::string::npos) {
    *why = "has an extra field that cannot be read";
    return std::nullopt;
  }
  return fields;
}

// The fields both headers lay out alike, from the flags to the sizes.
void readSharedFields(const unsigned char* fields, Header* header) {
  header->flags = static_cast<std::uint16_t>(little(fields, 2));
  header->method = static_cast<std::uint16_t>(little(fields + 2, 2));
  header->crc = static_cast<std::uint32_t>(little(fields + 8, 4));
  header->compressedSize = little(fields + 12, 4);
  header->size = little(fields + 16, 4);
}

// Zip64: each value given as all ones is in the field, in this order.
// False when one is missing.
bool applyZip64(const std::optional<std::string>& field,
                std::initializer_list<std::pair<std::uint64_t*, int>> values) {
  std::size_t next = 0;
  for (const auto& [value, width] : values) {
    const std::uint64_t allOnes = width == 2 ? 0xFFFF : kAllOnes32;
    if (*value != allOnes) {
      continue;
    }
    const std::size_t size = width == 2 ? 4 : 8;
    if (!field || next + size > field->size()) {
      return false;
    }
    *value = little(*field, next, static_cast<int>(size));
    next += size;
  }
  return true;
}

// The end records: where the central directory lies and how many records
// it holds. Only one form passes: the end record ends the archive with its
// comment, every disk number is 0, every count is one number, and the
// Zip64 records (when there) lie just before it, as long as the format
// defines them.
std::optional<UnsafeEntry> readEndRecords(int fd, std::uint64_t* count, std::uint64_t* directoryAt,
                                          std::uint64_t* endAt) {
  constexpr std::size_t kEndSize = 22;
  const UnsafeEntry corrupt = wholeArchive("has no readable central directory");
  const UnsafeEntry disks = wholeArchive("has an end record for more than one disk");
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
  // Only zeros may follow the comment: bsdtar pads what it writes to a
  // pipe to a whole block.
  const std::size_t commentEnd = at + kEndSize + little(&tail[at + 20], 2);
  if (!signatureAt(&tail[at], 5, 6) || commentEnd > tailSize ||
      std::any_of(tail.begin() + static_cast<std::ptrdiff_t>(commentEnd), tail.end(),
                  [](unsigned char byte) { return byte != 0; })) {
    return corrupt;
  }
  *endAt = size - tailSize + at;
  if (little(&tail[at + 4], 4) != 0) {
    return disks;
  }
  *count = little(&tail[at + 10], 2);
  std::uint64_t directorySize = little(&tail[at + 12], 4);
  *directoryAt = little(&tail[at + 16], 4);
  if (little(&tail[at + 8], 2) != *count) {
    return wholeArchive("has end record counts that differ");
  }
  // Zip64: a locator just before the end record gives a larger record,
  // whose values stand for the ones given as all ones. Where both give a
  // value they must agree (unzip tools that see them differ ignore the
  // larger record), and the directory then ends where that record begins.
  const bool large = *count == 0xFFFF || directorySize == kAllOnes32 || *directoryAt == kAllOnes32;
  constexpr std::size_t kLocatorSize = 20;
  constexpr std::size_t kRecordSize = 56;
  unsigned char locator[kLocatorSize];
  if (*endAt >= kLocatorSize && readAt(fd, locator, kLocatorSize, *endAt - kLocatorSize) &&
      signatureAt(locator, 6, 7)) {
    unsigned char record[kRecordSize];
    const std::uint64_t recordAt = little(locator + 8, 8);
    if (recordAt > *endAt - kLocatorSize || *endAt - kLocatorSize - recordAt != kRecordSize ||
        !readAt(fd, record, kRecordSize, recordAt) || !signatureAt(record, 6, 6) ||
        little(record + 4, 8) != kRecordSize - 12) {
      return corrupt;
    }
    if (little(locator + 4, 4) != 0 || little(locator + 16, 4) > 1 || little(record + 16, 4) != 0 ||
        little(record + 20, 4) != 0) {
      return disks;
    }
    if (little(record + 24, 8) != little(record + 32, 8)) {
      return wholeArchive("has end record counts that differ");
    }
    const std::pair<std::uint64_t*, std::uint64_t> values[] = {
        {count, 0xFFFF}, {&directorySize, kAllOnes32}, {directoryAt, kAllOnes32}};
    const std::uint64_t larger[] = {little(record + 32, 8), little(record + 40, 8),
                                    little(record + 48, 8)};
    for (std::size_t i = 0; i < 3; ++i) {
      if (*values[i].first == values[i].second) {
        *values[i].first = larger[i];
      } else if (*values[i].first != larger[i]) {
        return corrupt;
      }
    }
    *endAt = recordAt;
  } else if (large) {
    return corrupt;
  }
  // The directory ends where the end record begins: unzip tools that find
  // a gap there take it for bytes prepended to the archive and read
  // another directory, shifted by the gap, and other readers take the
  // directory that ends at the record.
  if (*directoryAt > *endAt || directorySize != *endAt - *directoryAt) {
    return corrupt;
  }
  return std::nullopt;
}

// The central directory, which unzip tools take names and kinds from: as
// many records as the end records count, filling it exactly (readers
// that read every record up to the end record see no other entries).
std::optional<UnsafeEntry> readCentralDirectory(int fd, const ArchiveListLimits& limits,
                                                std::vector<Entry>* entries,
                                                std::uint64_t* directoryStart) {
  const UnsafeEntry corrupt = wholeArchive("has no readable central directory");
  std::uint64_t count = 0;
  std::uint64_t directoryEnd = 0;
  if (auto refused = readEndRecords(fd, &count, directoryStart, &directoryEnd)) {
    return refused;
  }
  if (count > limits.entries) {
    return wholeArchive(tooMany(limits));
  }
  std::uint64_t position = *directoryStart;
  std::uint64_t links = 0;
  std::uint64_t bytes = 0;
  while (position < directoryEnd) {
    if (entries->size() == count) {
      return wholeArchive("has more central records than its end record counts");
    }
    unsigned char header[46];
    if (directoryEnd - position < sizeof header || !readAt(fd, header, sizeof header, position) ||
        !signatureAt(header, 1, 2)) {
      return corrupt;
    }
    const std::size_t nameSize = little(header + 28, 2);
    const std::size_t extraSize = little(header + 30, 2);
    const std::uint64_t recordSize = sizeof header + nameSize + extraSize + little(header + 32, 2);
    Entry entry;
    entry.central.name.assign(std::min(nameSize, limits.nameLength), '\0');
    if (recordSize > directoryEnd - position ||
        !readAt(fd, entry.central.name.data(), entry.central.name.size(),
                position + sizeof header)) {
      return corrupt;
    }
    if (nameSize > limits.nameLength) {
      return UnsafeEntry{entry.central.name, tooLong(limits)};
    }
    std::string extra(extraSize, '\0');
    if (!readAt(fd, extra.data(), extra.size(), position + sizeof header + nameSize)) {
      return corrupt;
    }
    Header& central = entry.central;
    central.version = static_cast<std::uint16_t>(little(header + 4, 2));
    readSharedFields(header + 8, &central);
    std::uint64_t disk = little(header + 34, 2);
    entry.external = static_cast<std::uint32_t>(little(header + 38, 4));
    entry.offset = little(header + 42, 4);
    std::string why;
    auto fields = readExtra(extra, central.name, &why);
    if (!fields) {
      return UnsafeEntry{central.name, why};
    }
    central.extra = std::move(*fields);
    if (!applyZip64(
            central.extra.zip64,
            {{&central.size, 4}, {&central.compressedSize, 4}, {&entry.offset, 4}, {&disk, 2}})) {
      return corrupt;
    }
    if (disk != 0) {
      return UnsafeEntry{central.name, "lies on another disk"};
    }
    // Unzip tools take a mode from the upper half of the external
    // attributes for archives made on several systems (VMS, Atari, BeOS and
    // AtheOS besides Unix and macOS): a link's mode counts whatever the
    // system.
    const auto mode = entry.external >> 16;
    entry.link = (mode & S_IFMT) == S_IFLNK;
    if (entry.link && ++links > limits.links) {
      return wholeArchive("has more than " + std::to_string(limits.links) + " links");
    }
    const bool folderName = !central.name.empty() && central.name.back() == '/';
    if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG && (mode & S_IFMT) != S_IFDIR &&
        !entry.link) {
      return UnsafeEntry{central.name, "is neither a file, a folder nor a link"};
    }
    // libarchive makes a folder of a mode or an MS-DOS attribute that says
    // so, other unzip tools of a name that ends in "/".
    if (!folderName && ((mode & S_IFMT) == S_IFDIR || (entry.external & 0x10) != 0)) {
      return UnsafeEntry{central.name, "is a folder with a file's name"};
    }
    if ((central.flags & (kEncrypted | kStrongEncryption)) != 0) {
      return UnsafeEntry{central.name, "is encrypted"};
    }
    if (central.method != kStored && central.method != kDeflated) {
      return UnsafeEntry{central.name, "is compressed by a method other than deflate"};
    }
    // A reader in one pass finds the end of deflated data by inflating it,
    // of stored data by searching for a descriptor that the data may hold:
    // only an empty entry's is found where it ends (Python writes folders
    // so to a file it cannot seek).
    if (central.method == kStored &&
        (((central.flags & kSizesFollow) != 0 && central.compressedSize != 0) ||
         central.compressedSize != central.size)) {
      return UnsafeEntry{central.name, "is stored with sizes that do not give its end"};
    }
    bytes += std::min(central.size, limits.bytes + 1);
    if (bytes > limits.bytes) {
      return wholeArchive("unpacks to more than " + std::to_string(limits.bytes) + " bytes");
    }
    entries->push_back(std::move(entry));
    position += recordSize;
  }
  if (entries->size() != count) {
    return wholeArchive("has fewer central records than its end record counts");
  }
  return std::nullopt;
}

// The sizes an entry's own header gives, which a reader in one pass takes:
// the central ones, or none (0) where the sizes follow the data.
bool sizesAgree(const Header& local, const Header& central) {
  const bool follow = (local.flags & kSizesFollow) != 0;
  auto agrees = [follow](std::uint64_t own, std::uint64_t given) {
    return own == given || (follow && own == 0);
  };
  return agrees(local.compressedSize, central.compressedSize) && agrees(local.size, central.size) &&
         agrees(local.crc, central.crc);
}

// Where the data descriptor after an entry's data ends, when it gives the
// central values: an optional signature, the CRC and both sizes, of 8
// bytes each when the header has a Zip64 field. Absent otherwise.
std::optional<std::uint64_t> descriptorEnd(int fd, const Entry& entry, std::uint64_t at,
                                           std::uint64_t directoryStart) {
  unsigned char descriptor[24] = {};
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(sizeof descriptor, directoryStart - at));
  if (!readAt(fd, descriptor, available, at)) {
    return std::nullopt;
  }
  const std::size_t start = signatureAt(descriptor, 7, 8) ? 4 : 0;
  if (start == 0 && entry.central.method == kStored) {
    return std::nullopt;  // the search for the signature would pass it
  }
  const int width = entry.local.extra.zip64 ? 8 : 4;
  const std::size_t length = start + 4 + 2 * static_cast<std::size_t>(width);
  if (length > available || little(descriptor + start, 4) != entry.central.crc ||
      little(descriptor + start + 4, width) != entry.central.compressedSize ||
      little(descriptor + start + 4 + width, width) != entry.central.size) {
    return std::nullopt;
  }
  return at + length;
}

// The entries' own headers, which a reader in one pass takes names and
// sizes from. The entries lie back to back from the first byte to the
// central directory, each header where the entry before it ends, so that a
// reader in one pass meets exactly the entries that the directory lists.
std::optional<UnsafeEntry> readLocalHeaders(int fd, const ArchiveListLimits& limits,
                                            std::uint64_t directoryStart,
                                            std::vector<Entry>* entries) {
  const UnsafeEntry corrupt = wholeArchive("has an entry header that cannot be read");
  std::vector<Entry*> byOffset;
  for (Entry& entry : *entries) {
    byOffset.push_back(&entry);
  }
  std::sort(byOffset.begin(), byOffset.end(),
            [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
  std::uint64_t next = 0;  // where the next header begins
  for (Entry* entry : byOffset) {
    unsigned char header[30];
    if (entry->offset < next) {
      return wholeArchive("has entries that share bytes");
    }
    if (entry->offset > next) {
      return wholeArchive("has bytes that no entry holds");
    }
    if (directoryStart - entry->offset < sizeof header ||
        !readAt(fd, header, sizeof header, entry->offset) || !signatureAt(header, 3, 4)) {
      return corrupt;
    }
    const std::size_t nameSize = little(header + 26, 2);
    const std::size_t extraSize = little(header + 28, 2);
    entry->dataAt = entry->offset + sizeof header + nameSize + extraSize;
    if (entry->dataAt > directoryStart ||
        entry->central.compressedSize > directoryStart - entry->dataAt) {
      return corrupt;
    }
    if (nameSize > limits.nameLength) {
      return UnsafeEntry{entry->central.name, tooLong(limits)};
    }
    Header& local = entry->local;
    local.name.assign(nameSize, '\0');
    std::string extra(extraSize, '\0');
    if (!readAt(fd, local.name.data(), nameSize, entry->offset + sizeof header) ||
        !readAt(fd, extra.data(), extraSize, entry->offset + sizeof header + nameSize)) {
      return corrupt;
    }
    local.version = static_cast<std::uint16_t>(little(header + 4, 2));
    readSharedFields(header + 6, &local);
    std::string why;
    auto fields = readExtra(extra, local.name, &why);
    if (!fields) {
      return UnsafeEntry{entry->central.name, why};
    }
    local.extra = std::move(*fields);
    if (!applyZip64(local.extra.zip64, {{&local.size, 4}, {&local.compressedSize, 4}})) {
      return corrupt;
    }
    const Header& central = entry->central;
    if (local.method != central.method ||
        (local.flags & (kSizesFollow | kEncrypted | kStrongEncryption)) !=
            (central.flags & (kSizesFollow | kEncrypted | kStrongEncryption))) {
      return UnsafeEntry{central.name,
                         "has an entry header that the central directory contradicts"};
    }
    if (!sizesAgree(local, central)) {
      return UnsafeEntry{central.name, "has sizes in its entry header other than the central ones"};
    }
    next = entry->dataAt + central.compressedSize;
    if ((central.flags & kSizesFollow) != 0) {
      const auto end = descriptorEnd(fd, *entry, next, directoryStart);
      if (!end) {
        return UnsafeEntry{central.name, "has a data descriptor other than the central values"};
      }
      next = *end;
    }
  }
  if (next != directoryStart) {
    return wholeArchive("has bytes that no entry holds");
  }
  return std::nullopt;
}

// Deflated data ends its stream at exactly its size and inflates to the
// size the directory gives: a reader in one pass takes the next header
// from where the stream ends.
std::optional<UnsafeEntry> checkDeflated(int fd, const Entry& entry) {
  std::uint64_t at = entry.dataAt;
  const auto length = deflatedLength(entry.central.compressedSize, entry.central.size,
                                     [fd, &at](uint8_t* buffer, std::size_t size) {
                                       const bool read = readAt(fd, buffer, size, at);
                                       at += size;
                                       return read;
                                     });
  if (length != entry.central.size) {
    return UnsafeEntry{entry.central.name, "has deflated data that does not end at its size"};
  }
  return std::nullopt;
}

// A link's target: its entry's bytes, stored or deflated.
std::optional<UnsafeEntry> readTarget(int fd, const ArchiveListLimits& limits, Entry* entry) {
  const UnsafeEntry unreadable{entry->shown, "is a link whose target cannot be read"};
  if (entry->central.compressedSize > kLinkDataLimit) {
    return unreadable;
  }
  std::string data(entry->central.compressedSize, '\0');
  if (!readAt(fd, data.data(), data.size(), entry->dataAt)) {
    return unreadable;
  }
  if (entry->central.method == kDeflated) {
    const auto inflated = deflateDecompress(reinterpret_cast<const uint8_t*>(data.data()),
                                            data.size(), limits.nameLength);
    if (!inflated) {
      return UnsafeEntry{entry->shown, "is a link whose target cannot be read or is longer than " +
                                           std::to_string(limits.nameLength) + " bytes"};
    }
    data.assign(inflated->begin(), inflated->end());
  } else if (data.size() > limits.nameLength) {
    return UnsafeEntry{entry->shown, "is a link to a target longer than " +
                                         std::to_string(limits.nameLength) + " bytes"};
  }
  if (data.find('\0') != std::string::npos || data.size() != entry->central.size) {
    return unreadable;
  }
  entry->target = std::move(data);
  return std::nullopt;
}

// Extra fields that give the entry a kind, a mode or a link target agree
// with the central directory: libarchive's "xl" (its version made by,
// else the header's version, and its external attributes), and the
// target in PKWARE's Unix field.
std::optional<UnsafeEntry> checkKindFields(const Entry& entry) {
  const UnsafeEntry other{entry.shown, "has an extra field that gives it another kind or mode"};
  for (const Header* header : {&entry.central, &entry.local}) {
    const Extra& extra = header->extra;
    if (extra.madeBy && *extra.madeBy != entry.central.version) {
      return other;
    }
    if (extra.external &&
        (*extra.external != entry.external ||
         (extra.madeBy.value_or(header->version) >> 8) != entry.central.version >> 8)) {
      return other;
    }
    if (extra.unixVariable && (!entry.link || *extra.unixVariable != entry.target)) {
      return other;
    }
  }
  return std::nullopt;
}

// A name's components: "/" alone separates (a backslash is a character of
// a name on macOS), empty and "." components go, ".." stays.
std::vector<std::string> componentsOf(const std::string& name) {
  auto parts = pathComponents(name);
  parts.erase(std::remove(parts.begin(), parts.end(), "."), parts.end());
  return parts;
}

std::vector<std::string> keyOf(const std::vector<std::string>& parts) {
  std::vector<std::string> key;
  key.reserve(parts.size());
  for (const std::string& part : parts) {
    key.push_back(volumeKey(part));
  }
  return key;
}

// The names that unpacking tools may write for the entry: each header's
// raw name, read as UTF-8 where it is (macOS writes UTF-8 without saying
// so) and else as code page 437, each matching Unicode Path field, and
// each with backslashes for slashes when it has no slash (libarchive
// reads so the names that MS-DOS tools write, and takes the system from a
// field that is 0 in nearly every archive). Each form once: the headers
// mostly agree, and each judgement folds every component.
std::optional<UnsafeEntry> formsOf(const Entry& entry, std::vector<std::string>* forms) {
  const auto add = [forms](std::string form) {
    if (std::find(forms->begin(), forms->end(), form) == forms->end()) {
      forms->push_back(std::move(form));
    }
  };
  for (const Header* header : {&entry.central, &entry.local}) {
    if (isValidUtf8(header->name)) {
      add(header->name);
    } else if ((header->flags & kUtf8Flag) != 0) {
      return UnsafeEntry{header->name, "has a name marked as UTF-8 that is not"};
    } else if (auto converted = fromCodePage437(header->name)) {
      add(std::move(*converted));
    } else {
      return UnsafeEntry{header->name, "has a name that cannot be read"};
    }
  }
  for (const Header* header : {&entry.central, &entry.local}) {
    if (header->extra.unicodePath) {
      add(*header->extra.unicodePath);
    }
  }
  const std::size_t read = forms->size();
  for (std::size_t i = 0; i < read; ++i) {
    std::string form = (*forms)[i];
    if (form.find('/') == std::string::npos && form.find('\\') != std::string::npos) {
      std::replace(form.begin(), form.end(), '\\', '/');
      add(std::move(form));
    }
  }
  return std::nullopt;
}

// Judges every form of the entry's name on its own, and that all name one
// place.
std::optional<UnsafeEntry> judgeNames(const ArchiveListLimits& limits, Entry* entry) {
  std::vector<std::string> forms;
  if (auto refused = formsOf(*entry, &forms)) {
    return refused;
  }
  entry->shown = forms.front();
  entry->forms = forms;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string& form = forms[i];
    if (form.size() > limits.nameLength) {
      return UnsafeEntry{std::string(utf8Prefix(form, limits.nameLength)), tooLong(limits)};
    }
    if (form.find('\0') != std::string::npos) {
      return UnsafeEntry{form.substr(0, form.find('\0')), "has a name with a NUL byte"};
    }
    if (!form.empty() && form.front() == '/') {
      return UnsafeEntry{form, "has an absolute name"};
    }
    const auto parts = componentsOf(form);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
      return UnsafeEntry{form, "has a \"..\" component"};
    }
    const bool folder = !form.empty() && form.back() == '/';
    auto key = keyOf(parts);
    if (i == 0) {
      entry->key = std::move(key);
      entry->folder = folder;
    } else if (key != entry->key || folder != entry->folder) {
      return UnsafeEntry{entry->shown, "has another name, " + form + ", for another place"};
    }
  }
  if (entry->link && entry->folder) {
    return UnsafeEntry{entry->shown, "is a link with a folder's name"};
  }
  return std::nullopt;
}

// The places of the archive's links, as a tree: a place is here only when
// a link stands at or under it, so every other place holds no link.
struct Node {
  Node* parent = nullptr;
  std::map<std::string, std::unique_ptr<Node>> children;
  const Entry* link = nullptr;  // the first link at this place
};

Node* placeOf(Node* root, const std::vector<std::string>& key) {
  Node* node = root;
  for (const std::string& part : key) {
    auto& child = node->children[part];
    if (!child) {
      child = std::make_unique<Node>();
      child->parent = node;
    }
    node = child.get();
  }
  return node;
}

// Where a walk stands: a place of the tree, then `below` components deeper
// that hold no link.
struct Position {
  std::vector<const Node*> nodes;  // from the top
  std::size_t below = 0;
};

enum class Walk { kInside, kOutside, kTooManyLinks };

// Follows the link at `node` as the file system would, through the
// archive's other links, treating every place without a link as a folder
// (what it is, or will be once unpacked, or what refuses the walk there).
Walk follow(const Node* node, int* hops, Position* end) {
  if (++*hops > kMaxTrustedLinks) {
    return Walk::kTooManyLinks;
  }
  const std::string& target = node->link->target;
  if (target.empty() || target.front() == '/') {
    return Walk::kOutside;
  }
  Position at;
  for (const Node* up = node->parent; up != nullptr; up = up->parent) {
    at.nodes.insert(at.nodes.begin(), up);
  }
  for (const std::string& part : componentsOf(target)) {
    if (part == "..") {
      if (at.below > 0) {
        --at.below;
      } else if (at.nodes.size() == 1) {
        return Walk::kOutside;
      } else {
        at.nodes.pop_back();
      }
    } else if (at.below > 0) {
      ++at.below;
    } else {
      const auto child = at.nodes.back()->children.find(volumeKey(part));
      if (child == at.nodes.back()->children.end()) {
        at.below = 1;
      } else if (child->second->link != nullptr) {
        const Walk walk = follow(child->second.get(), hops, &at);
        if (walk != Walk::kInside) {
          return walk;
        }
      } else {
        at.nodes.push_back(child->second.get());
      }
    }
  }
  *end = std::move(at);
  return Walk::kInside;
}

// The first link at or above the place, else null.
const Node* linkAtOrAbove(const Node* root, const std::vector<std::string>& key,
                          std::size_t* depth) {
  const Node* node = root;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto child = node->children.find(key[i]);
    if (child == node->children.end()) {
      return nullptr;
    }
    node = child->second.get();
    if (node->link != nullptr) {
      *depth = i + 1;
      return node;
    }
  }
  return nullptr;
}

// The item that an AppleDouble entry ("._name", beside it or under
// "__MACOSX/") carries the metadata of; absent for other entries.
std::optional<std::vector<std::string>> appleDoubleItem(std::vector<std::string> key) {
  if (key.empty() || key.back().rfind("._", 0) != 0 || key.back().size() <= 2) {
    return std::nullopt;
  }
  key.back().erase(0, 2);
  if (key.front() == volumeKey("__MACOSX")) {
    key.erase(key.begin());
  }
  return key;
}

std::optional<UnsafeEntry> checkPlaces(const std::vector<Entry>& entries,
                                       const std::string& archiveName) {
  Node root;
  for (const Entry& entry : entries) {
    if (entry.link) {
      if (entry.key.empty()) {
        return UnsafeEntry{entry.shown, "is a link in the place of the folder itself"};
      }
      Node* node = placeOf(&root, entry.key);
      if (node->link == nullptr) {
        node->link = &entry;
      }
    }
  }
  // Every link, followed to its end, stays inside; links are made in the
  // archive's order, but a walk that stays inside once every link is there
  // also stays inside while some are still missing.
  for (const Entry& entry : entries) {
    if (!entry.link) {
      continue;
    }
    std::size_t depth = 0;
    const Node* node = linkAtOrAbove(&root, entry.key, &depth);
    if (node == nullptr || node->link != &entry || depth != entry.key.size()) {
      continue;  // refused below
    }
    int hops = 0;
    Position end;
    const Walk walk = follow(node, &hops, &end);
    if (walk == Walk::kOutside) {
      return UnsafeEntry{entry.shown, "is a link to " + entry.target + ", outside the folder"};
    }
    if (walk == Walk::kTooManyLinks) {
      return UnsafeEntry{entry.shown, "is a link to " + entry.target + " beyond " +
                                          std::to_string(kMaxTrustedLinks) + " links followed"};
    }
  }
  // Nothing is written at or through a link, in whatever order the entries
  // come, and no AppleDouble entry describes a link.
  const std::string ownName = volumeKey(archiveName);
  for (const Entry& entry : entries) {
    std::size_t depth = 0;
    const Node* node = linkAtOrAbove(&root, entry.key, &depth);
    if (node != nullptr && node->link != &entry) {
      return UnsafeEntry{entry.shown, depth == entry.key.size()
                                          ? "has the name of the link " + node->link->shown
                                          : "lies under the link " + node->link->shown};
    }
    const auto item = appleDoubleItem(entry.key);
    if (item && linkAtOrAbove(&root, *item, &depth) != nullptr) {
      return UnsafeEntry{entry.shown, "describes a link"};
    }
    for (const auto* place : {&entry.key, item ? &*item : nullptr}) {
      if (!archiveName.empty() && place != nullptr && !place->empty() &&
          place->front() == ownName) {
        return UnsafeEntry{entry.shown, "has the name of the archive itself"};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::variant<std::vector<JudgedEntry>, UnsafeEntry> judgedZipEntries(
    int fd, const ArchiveListLimits& limits, const std::string& archiveName) {
  std::vector<Entry> entries;
  std::uint64_t directoryStart = 0;
  if (auto refused = readCentralDirectory(fd, limits, &entries, &directoryStart)) {
    return *refused;
  }
  if (auto refused = readLocalHeaders(fd, limits, directoryStart, &entries)) {
    return *refused;
  }
  for (Entry& entry : entries) {
    if (auto refused = judgeNames(limits, &entry)) {
      return *refused;
    }
    if (entry.link) {
      if (auto refused = readTarget(fd, limits, &entry)) {
        return *refused;
      }
    }
    if (auto refused = checkKindFields(entry)) {
      return *refused;
    }
  }
  if (auto refused = checkPlaces(entries, archiveName)) {
    return *refused;
  }
  // The costly part last: a link's target was inflated whole already.
  for (const Entry& entry : entries) {
    if (entry.central.method == kDeflated && !entry.link) {
      if (auto refused = checkDeflated(fd, entry)) {
        return *refused;
      }
    }
  }
  std::vector<JudgedEntry> judged;
  judged.reserve(entries.size());
  for (Entry& entry : entries) {
    JudgedEntry out;
    out.names = std::move(entry.forms);
    out.names.push_back(entry.central.name);
    out.names.push_back(entry.local.name);
    out.key = std::move(entry.key);
    out.kind = entry.link     ? JudgedEntry::Kind::kLink
               : entry.folder ? JudgedEntry::Kind::kFolder
                              : JudgedEntry::Kind::kFile;
    out.target = std::move(entry.target);
    judged.push_back(std::move(out));
  }
  return judged;
}

std::optional<UnsafeEntry> unsafeZipEntry(int fd, const ArchiveListLimits& limits,
                                          const std::string& archiveName) {
  auto judged = judgedZipEntries(fd, limits, archiveName);
  if (auto* refused = std::get_if<UnsafeEntry>(&judged)) {
    return std::move(*refused);
  }
  return std::nullopt;
}

}  // namespace osmi::platform
