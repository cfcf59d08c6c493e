#include "platform/install/ArchiveEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/crypto/Zlib.h"
#include "platform/files/PathWalk.h"
#include "platform/text/Utf8.h"
#include "platform/text/VolumeNames.h"

namespace osmi::platform {
namespace {

// A name as one header of an entry gives it.
struct Header {
  std::string name;  // as stored
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::vector<std::string> unicodePaths;  // Info-ZIP fields that match the name
};

struct Entry {
  Header central;
  Header local;
  bool link = false;
  std::uint64_t offset = 0;          // of the local header
  std::uint64_t compressedSize = 0;  // from the central directory
  std::uint64_t size = 0;            // uncompressed, from the central directory
  // The sizes the entry's own header gives, which unzip tools take unless
  // its flags say they follow the data.
  std::uint64_t localCompressedSize = 0;
  std::uint64_t localSize = 0;
  std::uint64_t dataAt = 0;      // where the stored bytes begin
  std::string target;            // of a link
  std::string shown;             // the name in refusals
  std::vector<std::string> key;  // the place, component by component
  bool folder = false;           // the name ends in "/"
};

constexpr std::uint16_t kUtf8Flag = 1 << 11;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kZip64Field = 0x0001;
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

bool signatureAt(const unsigned char* bytes, char third, char fourth) {
  return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == third && bytes[3] == fourth;
}

// The extra fields that name the entry: Info-ZIP's Unicode Path (version
// 1), which unzip tools prefer to the raw name when its CRC is the raw
// name's; and Zip64's, for the sizes and offset that did not fit (given
// as all ones), in its order: size, compressed size, offset.
void readExtra(const std::string& extra, Header* header, std::uint64_t size,
               std::uint64_t* compressedSize, std::uint64_t* offset) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data() + at);
    const auto id = static_cast<std::uint16_t>(little(bytes, 2));
    const std::size_t length = std::min<std::size_t>(little(bytes + 2, 2), extra.size() - at - 4);
    const unsigned char* data = bytes + 4;
    if (id == kUnicodePathField && length >= 5 && data[0] == 1 &&
        little(data + 1, 4) ==
            crc32Of(reinterpret_cast<const uint8_t*>(header->name.data()), header->name.size())) {
      header->unicodePaths.emplace_back(reinterpret_cast<const char*>(data + 5), length - 5);
    } else if (id == kZip64Field && offset != nullptr) {
      std::size_t next = size == 0xFFFFFFFF ? 8 : 0;
      for (std::uint64_t* value : {compressedSize, offset}) {
        if (*value == 0xFFFFFFFF && next + 8 <= length) {
          *value = little(data + next, 8);
          next += 8;
        }
      }
    }
    at += 4 + length;
  }
}

// The central directory, which unzip tools take names and kinds from.
std::optional<UnsafeEntry> readCentralDirectory(int fd, const ArchiveListLimits& limits,
                                                std::vector<Entry>* entries,
                                                std::uint64_t* directoryStart) {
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
  std::uint64_t endAt = size - tailSize + at;
  std::uint64_t count = little(&tail[at + 10], 2);
  std::uint64_t directorySize = little(&tail[at + 12], 4);
  std::uint64_t directoryAt = little(&tail[at + 16], 4);
  // Zip64: a locator just before the end record gives a larger record,
  // whose values stand for the ones given as all ones. Where both give a
  // value they must agree (unzip tools that see them differ ignore the
  // larger record), and the directory then ends where that record begins.
  const bool large = count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF;
  unsigned char locator[20];
  if (endAt >= sizeof locator && readAt(fd, locator, sizeof locator, endAt - sizeof locator) &&
      signatureAt(locator, 6, 7)) {
    unsigned char record[56];
    const std::uint64_t recordAt = little(locator + 8, 8);
    if (recordAt > endAt - sizeof locator || !readAt(fd, record, sizeof record, recordAt) ||
        !signatureAt(record, 6, 6)) {
      return corrupt;
    }
    const std::pair<std::uint64_t*, std::uint64_t> values[] = {
        {&count, 0xFFFF}, {&directorySize, 0xFFFFFFFF}, {&directoryAt, 0xFFFFFFFF}};
    const std::uint64_t larger[] = {little(record + 32, 8), little(record + 40, 8),
                                    little(record + 48, 8)};
    for (std::size_t i = 0; i < 3; ++i) {
      if (*values[i].first == values[i].second) {
        *values[i].first = larger[i];
      } else if (*values[i].first != larger[i]) {
        return corrupt;
      }
    }
    endAt = recordAt;
  } else if (large) {
    return corrupt;
  }
  if (count > limits.entries) {
    return wholeArchive(tooMany(limits));
  }
  // The directory ends where the end record begins: unzip tools that find
  // a gap there take it for bytes prepended to the archive and read
  // another directory, shifted by the gap, and other readers take the
  // directory that ends at the record.
  if (directoryAt > endAt || directorySize != endAt - directoryAt) {
    return corrupt;
  }
  *directoryStart = directoryAt;
  const std::uint64_t directoryEnd = directoryAt + directorySize;
  std::uint64_t position = directoryAt;
  std::uint64_t links = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    unsigned char header[46];
    if (position + sizeof header > directoryEnd || !readAt(fd, header, sizeof header, position) ||
        !signatureAt(header, 1, 2)) {
      return corrupt;
    }
    const std::size_t nameSize = little(header + 28, 2);
    const std::size_t extraSize = little(header + 30, 2);
    Entry entry;
    entry.central.name.assign(std::min(nameSize, limits.nameLength), '\0');
    if (position + sizeof header + nameSize + extraSize > directoryEnd ||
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
    entry.central.flags = static_cast<std::uint16_t>(little(header + 8, 2));
    entry.central.method = static_cast<std::uint16_t>(little(header + 10, 2));
    entry.compressedSize = little(header + 20, 4);
    entry.size = little(header + 24, 4);
    entry.offset = little(header + 42, 4);
    readExtra(extra, &entry.central, entry.size, &entry.compressedSize, &entry.offset);
    // Unzip tools take a mode from the upper half of the external
    // attributes for archives made on several systems (VMS, Atari, BeOS and
    // AtheOS besides Unix and macOS): a link's mode counts whatever the
    // system.
    const auto mode = little(header + 38, 4) >> 16;
    entry.link = (mode & S_IFMT) == S_IFLNK;
    if (entry.link && ++links > limits.links) {
      return wholeArchive("has more than " + std::to_string(limits.links) + " links");
    }
    entries->push_back(std::move(entry));
    position += sizeof header + nameSize + extraSize + little(header + 32, 2);
  }
  return std::nullopt;
}

// The entries' own headers, which a reader in one pass takes names from.
// Each lies whole before the next and before the central directory, so
// that no byte of the archive is read twice.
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
  std::uint64_t free = 0;  // where the next header may begin
  for (Entry* entry : byOffset) {
    unsigned char header[30];
    if (entry->offset < free || entry->offset > directoryStart ||
        directoryStart - entry->offset < sizeof header ||
        !readAt(fd, header, sizeof header, entry->offset) || !signatureAt(header, 3, 4)) {
      return corrupt;
    }
    const std::size_t nameSize = little(header + 26, 2);
    const std::size_t extraSize = little(header + 28, 2);
    entry->dataAt = entry->offset + sizeof header + nameSize + extraSize;
    if (entry->dataAt > directoryStart || entry->compressedSize > directoryStart - entry->dataAt) {
      return corrupt;
    }
    if (nameSize > limits.nameLength) {
      return UnsafeEntry{entry->central.name, tooLong(limits)};
    }
    entry->local.name.assign(nameSize, '\0');
    std::string extra(extraSize, '\0');
    if (!readAt(fd, entry->local.name.data(), nameSize, entry->offset + sizeof header) ||
        !readAt(fd, extra.data(), extraSize, entry->offset + sizeof header + nameSize)) {
      return corrupt;
    }
    entry->local.flags = static_cast<std::uint16_t>(little(header + 6, 2));
    entry->local.method = static_cast<std::uint16_t>(little(header + 8, 2));
    entry->localCompressedSize = little(header + 18, 4);
    entry->localSize = little(header + 22, 4);
    readExtra(extra, &entry->local, 0, nullptr, nullptr);
    free = entry->dataAt + entry->compressedSize;
  }
  return std::nullopt;
}

// A link's target: its entry's bytes, stored or deflated.
std::optional<UnsafeEntry> readTarget(int fd, const ArchiveListLimits& limits, Entry* entry) {
  const UnsafeEntry unreadable{entry->shown, "is a link whose target cannot be read"};
  // Unzip tools read as many bytes as the entry's own header says, and
  // make the link of as many as its size says.
  constexpr std::uint16_t kSizesFollow = 1 << 3;
  const bool ownSizes = (entry->local.flags & kSizesFollow) == 0;
  if ((entry->central.flags & 1) != 0 || entry->central.method != entry->local.method ||
      entry->compressedSize > kLinkDataLimit ||
      (ownSizes &&
       (entry->localCompressedSize != entry->compressedSize || entry->localSize != entry->size))) {
    return unreadable;
  }
  std::string data(entry->compressedSize, '\0');
  if (!readAt(fd, data.data(), data.size(), entry->dataAt)) {
    return unreadable;
  }
  if (entry->central.method == 8) {
    const auto inflated = deflateDecompress(reinterpret_cast<const uint8_t*>(data.data()),
                                            data.size(), limits.nameLength);
    if (!inflated) {
      return UnsafeEntry{entry->shown, "is a link whose target cannot be read or is longer than " +
                                           std::to_string(limits.nameLength) + " bytes"};
    }
    data.assign(inflated->begin(), inflated->end());
  } else if (entry->central.method != 0) {
    return unreadable;
  } else if (data.size() > limits.nameLength) {
    return UnsafeEntry{entry->shown, "is a link to a target longer than " +
                                         std::to_string(limits.nameLength) + " bytes"};
  }
  if (data.find('\0') != std::string::npos || data.size() != entry->size) {
    return unreadable;
  }
  entry->target = std::move(data);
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
// so) and else as code page 437, and each matching Unicode Path field.
// Each form once: the headers mostly agree, and each judgement folds
// every component.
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
    for (const std::string& form : header->unicodePaths) {
      add(form);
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

std::optional<UnsafeEntry> unsafeZipEntry(int fd, const ArchiveListLimits& limits,
                                          const std::string& archiveName) {
  std::vector<Entry> entries;
  std::uint64_t directoryStart = 0;
  if (auto refused = readCentralDirectory(fd, limits, &entries, &directoryStart)) {
    return refused;
  }
  if (auto refused = readLocalHeaders(fd, limits, directoryStart, &entries)) {
    return refused;
  }
  for (Entry& entry : entries) {
    if (auto refused = judgeNames(limits, &entry)) {
      return refused;
    }
    if (entry.link) {
      if (auto refused = readTarget(fd, limits, &entry)) {
        return refused;
      }
    }
  }
  return checkPlaces(entries, archiveName);
}

}  // namespace osmi::platform
