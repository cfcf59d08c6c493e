#include "platform/plist/PlistReader.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/plist/PlistDates.h"
#include "platform/plist/PlistHandle.h"

namespace osmi::platform {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// More nodes than any settings file holds by far; a binary list may share
// one object among many references, which libplist copies out in full.
constexpr uint64_t kMaxNodes = 1'000'000;

// --- Binary lists -----------------------------------------------------------
//
// libplist 2.2.0 copies a shared object once per reference and recurses per
// nesting level, so a small file can make it run out of memory or stack.
// This walk checks the object table's structure and bounds the tree that
// libplist would build before it is asked to.

class BinaryShape {
 public:
  explicit BinaryShape(std::string_view bytes) : bytes_(bytes) {}

  bool acceptable() {
    if (bytes_.size() < kBinaryMagic.size() + kTrailerSize ||
        bytes_.substr(0, kBinaryMagic.size()) != kBinaryMagic) {
      return false;
    }
    const std::size_t trailer = bytes_.size() - kTrailerSize;
    offsetSize_ = byteAt(trailer + 6);
    refSize_ = byteAt(trailer + 7);
    const uint64_t objects = bigEndian(trailer + 8, 8);
    const uint64_t top = bigEndian(trailer + 16, 8);
    tableOffset_ = bigEndian(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || objects == 0 ||
        objects > kMaxNodes || top >= objects || tableOffset_ < kBinaryMagic.size() ||
        tableOffset_ > trailer || (trailer - tableOffset_) / offsetSize_ < objects) {
      return false;
    }
    objectCount_ = objects;
    return walk(top);
  }

 private:
  static constexpr std::size_t kTrailerSize = 32;
  enum : uint8_t { kUnseen, kOpen, kDone };

  struct Node {
    uint8_t state = kUnseen;
    uint16_t depth = 0;
    uint32_t nodes = 0;  // size of the tree below and including it, capped
  };

  unsigned byteAt(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }

  uint64_t bigEndian(std::size_t at, std::size_t size) const {
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value = (value << 8) | byteAt(at + i);
    }
    return value;
  }

  // Offset of object `index`, or 0 when it does not lie in the object area.
  uint64_t objectOffset(uint64_t index) const {
    const uint64_t offset = bigEndian(tableOffset_ + index * offsetSize_, offsetSize_);
    return offset >= kBinaryMagic.size() && offset < tableOffset_ ? offset : 0;
  }

  // The object's children (references), or false when the object is not
  // well formed. Scalars have none.
  bool children(uint64_t index, std::vector<uint64_t>& refs) const {
    refs.clear();
    const uint64_t offset = objectOffset(index);
    if (offset == 0) {
      return false;
    }
    const unsigned marker = byteAt(offset);
    const unsigned kind = marker >> 4;
    uint64_t pos = offset + 1;
    uint64_t count = marker & 0x0F;
    switch (kind) {
      case 0x0:  // null, booleans, fill
        return marker == 0x00 || marker == 0x08 || marker == 0x09 || marker == 0x0F;
      case 0x1:  // integer of 2^n bytes
        return count <= 4 && within(pos, uint64_t{1} << count);
      case 0x2:  // real
        return (count == 2 || count == 3) && within(pos, uint64_t{1} << count);
      case 0x3:  // date
        return marker == 0x33 && within(pos, 8);
      case 0x8:  // uid
        return within(pos, count + 1);
      case 0x4:
      case 0x5:
      case 0x6:
      case 0xA:
      case 0xC:
      case 0xD:
        break;
      default:
        return false;
    }
    if (count == 0x0F && !readCount(pos, count)) {
      return false;
    }
    if (kind == 0x4 || kind == 0x5) {
      return within(pos, count);
    }
    if (kind == 0x6) {
      return count <= tableOffset_ / 2 && within(pos, count * 2);
    }
    const uint64_t refCount = kind == 0xD ? count * 2 : count;
    if (count > tableOffset_ || !within(pos, refCount * refSize_)) {
      return false;
    }
    refs.reserve(refCount);
    for (uint64_t i = 0; i < refCount; ++i) {
      const uint64_t ref = bigEndian(pos + i * refSize_, refSize_);
      if (ref >= objectCount_) {
        return false;
      }
      // Dictionary keys must be texts without NUL, which libplist 2.2.0
      // asserts on when it hands out a key.
      if (kind == 0xD && i < count && !isKeyText(ref)) {
        return false;
      }
      refs.push_back(ref);
    }
    return true;
  }

  bool isKeyText(uint64_t index) const {
    const uint64_t offset = objectOffset(index);
    if (offset == 0) {
      return false;
    }
    const unsigned marker = byteAt(offset);
    const unsigned kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) {
      return false;
    }
    uint64_t pos = offset + 1;
    uint64_t count = marker & 0x0F;
    if (count == 0x0F && !readCount(pos, count)) {
      return false;
    }
    const uint64_t unit = kind == 0x5 ? 1 : 2;
    if (count > tableOffset_ || !within(pos, count * unit)) {
      return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
      if (byteAt(pos + i * unit) == 0 && (unit == 1 || byteAt(pos + i * unit + 1) == 0)) {
        return false;
      }
    }
    return true;
  }

  // A count too large for the marker's nibble follows as an integer object.
  bool readCount(uint64_t& pos, uint64_t& count) const {
    if (!within(pos, 1)) {
      return false;
    }
    const unsigned marker = byteAt(pos);
    if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3) {
      return false;
    }
    const uint64_t size = uint64_t{1} << (marker & 0x0F);
    if (!within(pos + 1, size)) {
      return false;
    }
    count = bigEndian(pos + 1, size);
    pos += 1 + size;
    return true;
  }

  // Whether `size` bytes from `pos` lie before the offset table.
  bool within(uint64_t pos, uint64_t size) const {
    return pos <= tableOffset_ && size <= tableOffset_ - pos;
  }

  // Depth-first over the object graph with an explicit stack: rejects cycles,
  // too deep nesting and too large an expanded tree.
  bool walk(uint64_t top) {
    std::vector<Node> nodes(objectCount_);
    struct Frame {
      uint64_t index;
      std::vector<uint64_t> refs;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](uint64_t index) {
      Frame frame{index, {}, 0};
      if (!children(index, frame.refs)) {
        return false;
      }
      nodes[index].state = kOpen;
      stack.push_back(std::move(frame));
      return stack.size() <= kMaxPlistDepth + 1;
    };
    if (!open(top)) {
      return false;
    }
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next < frame.refs.size()) {
        const uint64_t child = frame.refs[frame.next++];
        if (nodes[child].state == kOpen) {
          return false;
        }
        if (nodes[child].state == kUnseen && !open(child)) {
          return false;
        }
        continue;
      }
      uint64_t total = 1;
      uint16_t depth = 0;
      for (uint64_t child : frame.refs) {
        total += nodes[child].nodes;
        depth = std::max<uint16_t>(depth, nodes[child].depth);
      }
      if (total > kMaxNodes || depth + 1u > kMaxPlistDepth + 1) {
        return false;
      }
      Node& node = nodes[frame.index];
      node.state = kDone;
      node.nodes = static_cast<uint32_t>(total);
      node.depth = static_cast<uint16_t>(depth + 1);
      stack.pop_back();
    }
    return true;
  }

  std::string_view bytes_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  uint64_t objectCount_ = 0;
  uint64_t tableOffset_ = 0;
};

// --- XML lists ----------------------------------------------------------------
//
// libplist 2.2.0's XML parser recurses per element without a limit. libxml2
// checks the document's structure and bounds its depth (256 without
// XML_PARSE_HUGE) before libplist sees it; it loads no external entities and
// substitutes none. The content is libplist's business: control characters
// and malformed UTF-8 in texts, which Foundation writes and libplist reads,
// are masked in the copy that libxml2 checks. Markup is ASCII, so masking
// leaves the structure as libplist sees it.

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Length of the well-formed UTF-8 sequence at `pos` that XML allows as a
// character, or 0.
std::size_t xmlCharacterLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(pos);
  if (lead < 0x80) {
    return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  }
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (pos + length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
      code == 0xFFFE || code == 0xFFFF) {
    return 0;
  }
  return length;
}

// `xml`, or a copy in `masked` with every byte that is not part of an XML
// character replaced by '?'.
std::string_view maskForXmlCheck(std::string_view xml, std::string& masked) {
  std::size_t pos = 0;
  while (pos < xml.size()) {
    const std::size_t length = xmlCharacterLength(xml, pos);
    if (length == 0) {
      break;
    }
    pos += length;
  }
  if (pos == xml.size()) {
    return xml;
  }
  masked.assign(xml);
  while (pos < masked.size()) {
    const std::size_t length = xmlCharacterLength(masked, pos);
    if (length == 0) {
      masked[pos] = '?';
      ++pos;
    } else {
      pos += length;
    }
  }
  return masked;
}

std::size_t elementDepth(const xmlNode* node) {
  std::size_t deepest = 0;
  std::vector<std::pair<const xmlNode*, std::size_t>> pending{{node, 1}};
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    for (; current != nullptr; current = current->next) {
      if (current->type != XML_ELEMENT_NODE) {
        continue;
      }
      deepest = std::max(deepest, depth);
      if (current->children != nullptr) {
        pending.emplace_back(current->children, depth + 1);
      }
    }
  }
  return deepest;
}

bool xmlShapeAcceptable(std::string_view xml) {
  // No XML holds a NUL, and libplist 2.2.0 asserts on one in a key.
  if (xml.size() > INT_MAX || xml.find('\0') != std::string_view::npos) {
    return false;
  }
  std::string masked;
  const std::string_view checked = maskForXmlCheck(xml, masked);
  // Read as UTF-8 whatever the declaration says, as libplist does.
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(checked.data(), static_cast<int>(checked.size()), nullptr, "UTF-8",
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) {
    return false;
  }
  // <plist> and the value's own element come on top of the nesting.
  return elementDepth(xmlDocGetRootElement(doc.get())) <= kMaxPlistDepth + 2;
}

// --- Conversion -------------------------------------------------------------

std::optional<PlistValue> convert(plist_t node, std::size_t depth);

std::optional<PlistValue> convertDictionary(plist_t node, std::size_t depth) {
  PlistDictionary entries;
  plist_dict_iter rawIter = nullptr;
  plist_dict_new_iter(node, &rawIter);
  std::unique_ptr<void, MallocFree> iter(rawIter);
  if (!iter) {
    return std::nullopt;
  }
  for (;;) {
    char* rawKey = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iter.get(), &rawKey, &item);
    std::unique_ptr<char, MallocFree> key(rawKey);
    if (item == nullptr) {
      break;
    }
    if (!key) {
      return std::nullopt;
    }
    std::optional<PlistValue> value = convert(item, depth + 1);
    if (!value) {
      return std::nullopt;
    }
    entries.insert_or_assign(key.get(), std::move(*value));
  }
  return PlistValue(std::move(entries));
}

std::optional<PlistValue> convertArray(plist_t node, std::size_t depth) {
  PlistArray items;
  const uint32_t size = plist_array_get_size(node);
  items.reserve(size);
  for (uint32_t i = 0; i < size; ++i) {
    std::optional<PlistValue> value = convert(plist_array_get_item(node, i), depth + 1);
    if (!value) {
      return std::nullopt;
    }
    items.push_back(std::move(*value));
  }
  return PlistValue(std::move(items));
}

std::optional<PlistValue> convert(plist_t node, std::size_t depth) {
  if (node == nullptr || depth > kMaxPlistDepth) {
    return std::nullopt;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_DICT:
      return convertDictionary(node, depth);
    case PLIST_ARRAY:
      return convertArray(node, depth);
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return text == nullptr ? PlistValue(std::string())
                             : PlistValue(std::string(text, static_cast<std::size_t>(length)));
    }
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return PlistValue::fromBool(flag != 0);
    }
    case PLIST_UINT: {
      // libplist keeps every integer unsigned; a negative one arrives as its
      // two's complement bit pattern.
      uint64_t bits = 0;
      plist_get_uint_val(node, &bits);
      int64_t value = 0;
      std::memcpy(&value, &bits, sizeof value);
      return PlistValue::fromInteger(value);
    }
    case PLIST_UID: {
      uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      return PlistValue::fromInteger(static_cast<int64_t>(uid & INT64_MAX));
    }
    case PLIST_REAL: {
      double real = 0;
      plist_get_real_val(node, &real);
      return PlistValue::fromReal(real);
    }
    case PLIST_DATE:
      return PlistValue::fromDate(readDateNode(node));
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      PlistData data;
      if (bytes != nullptr) {
        data.assign(bytes, bytes + length);
      }
      return PlistValue::fromData(std::move(data));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<PlistValue> parsePlist(std::string_view bytes) {
  if (bytes.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
    // libplist fails on the mark; Foundation skips it.
    bytes.remove_prefix(kUtf8ByteOrderMark.size());
  }
  if (bytes.empty() || bytes.size() > kMaxPlistBytes) {
    return std::nullopt;
  }
  // libplist 2.2.0 leaves the result untouched when it fails.
  plist_t raw = nullptr;
  if (bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic) {
    if (!BinaryShape(bytes).acceptable()) {
      return std::nullopt;
    }
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  } else {
    if (!xmlShapeAcceptable(bytes)) {
      return std::nullopt;
    }
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  }
  PlistHandle root(raw);
  if (!root) {
    return std::nullopt;
  }
  return convert(root.get(), 0);
}

std::optional<PlistValue> readPlistFile(const std::string& path) {
  // Non-blocking, so that a FIFO at the path cannot hold the process.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return std::nullopt;
  }
  auto value = readPlistFd(fd);
  ::close(fd);
  return value;
}

std::optional<PlistValue> readPlistFd(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > kMaxPlistBytes) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return parsePlist(bytes);
}

}  // namespace osmi::platform
