/*
 * Builds zip archive bytes by hand, so tests can give each header field any value, including
 * inconsistent ones. zipArchiveBytes walks the items once. It appends each entry's local header,
 * data and optional descriptor to the archive, while collecting its central record in a separate
 * string. Offsets are the archive's length where each header begins. zipArchiveWithHiddenDirectory
 * builds two such archives and splices the second's entries and directory in front of the first's
 * end record.
 */
#include "support/ZipArchive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <stdexcept>
#include <utility>

#include "support/TempDir.h"

namespace osmi::testing {
namespace {

// Appends value as size little-endian bytes and drops any higher bits; e.g. put(out, 0x0304, 2)
// appends 04 03.
void put(std::string* out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    out->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  }
}

// zlib's crc32 seeded with 0, the CRC-32 that zip headers carry.
std::uint32_t crcOf(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Empty when there is no field. Otherwise it writes id 0x7075, a data length of 5 plus the name (1
// version byte and 4 CRC bytes), the version, the CRC, then the name. The CRC defaults to
// rawName's. E.g. a 2-byte name gives length 7.
std::string extraOf(const std::optional<ZipUnicodePath>& field, const std::string& rawName) {
  std::string extra;
  if (field) {
    put(&extra, 0x7075, 2);
    put(&extra, 5 + field->name.size(), 2);
    put(&extra, static_cast<std::uint64_t>(field->version), 1);
    put(&extra, field->crc.value_or(crcOf(rawName)), 4);
    extra += field->name;
  }
  return extra;
}

// A windowBits of -MAX_WBITS produces raw deflate with no zlib header or trailer, which is what
// zip method 8 stores. deflateBound sizes the buffer so that a single Z_FINISH call completes.
std::string deflated(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

ZipItem zipFile(std::string name, std::string bytes) {
  ZipItem item;
  item.name = std::move(name);
  item.text = std::move(bytes);
  return item;
}
// A folder is an empty entry whose name ends in "/"; zipArchiveBytes derives its kind from that
// trailing slash.
ZipItem zipFolder(std::string name) { return zipFile(std::move(name), ""); }
// The link target is stored as the entry's bytes, and the link flag turns the default mode into
// S_IFLNK.
ZipItem zipLink(std::string name, std::string target) {
  ZipItem item = zipFile(std::move(name), std::move(target));
  item.link = true;
  return item;
}

// E.g. id 1 with 16 bytes of data gives 01 00 10 00 followed by the data.
std::string zipExtraField(std::uint16_t id, const std::string& data) {
  std::string field;
  put(&field, id, 2);
  put(&field, data.size(), 2);
  return field + data;
}

std::string zipUnicodePathField(const std::string& name, const std::string& rawName, int version) {
  return extraOf(ZipUnicodePath{name, {}, version}, rawName);
}

// The uncounted items are written like the rest but are left out of the end record's counts, which
// default to counted.size().
std::string zipArchiveBytes(const std::vector<ZipItem>& counted, const ZipEnd& end) {
  std::string archive;
  std::string directory;
  std::vector<ZipItem> items = counted;
  items.insert(items.end(), end.uncounted.begin(), end.uncounted.end());
  for (const ZipItem& item : items) {
    // An empty name is not a folder.
    const bool folder = !item.name.empty() && item.name.back() == '/';
    // This mode goes into the upper 16 bits of the external attributes: links get S_IFLNK|0755,
    // names ending in "/" get S_IFDIR|0755, and everything else gets S_IFREG|0644.
    const std::uint32_t mode = item.mode.value_or(item.link ? S_IFLNK | 0755
                                                  : folder  ? S_IFDIR | 0755
                                                            : S_IFREG | 0644);
    const std::string stored =
        item.stored.value_or(item.deflated ? deflated(item.text) : item.text);
    // size is the uncompressed size, while stored.size() is the compressed one. The two differ
    // when the item is deflated or when stored overrides the bytes.
    const std::uint64_t size = item.size.value_or(item.text.size());
    const std::string localName = item.localName.value_or(item.name);
    archive += item.before;
    // Taken after the before bytes, so the central offset points at the header itself.
    const std::uint64_t offset = archive.size();
    std::string localZip64;
    std::string centralZip64;
    // Zip64 field id 1. The local field gives the uncompressed and compressed sizes, as zeros when
    // a descriptor follows; the central field adds the header offset. The 32-bit fields are then
    // written as 0xFFFFFFFF.
    if (item.zip64) {
      put(&localZip64, item.sizesFollow ? 0 : size, 8);
      put(&localZip64, item.sizesFollow ? 0 : stored.size(), 8);
      put(&centralZip64, size, 8);
      put(&centralZip64, stored.size(), 8);
      put(&centralZip64, offset, 8);
      localZip64 = zipExtraField(1, localZip64);
      centralZip64 = zipExtraField(1, centralZip64);
    }
    const std::string localExtra =
        localZip64 + extraOf(item.localUnicodePath, localName) + item.localExtra;
    const std::string centralExtra =
        centralZip64 + extraOf(item.centralUnicodePath, item.name) + item.centralExtra;
    // Bit 11 marks UTF-8 names; bit 3 marks a data descriptor after the data.
    const std::uint16_t flags =
        static_cast<std::uint16_t>((item.utf8Flag ? 1 << 11 : 0) | (item.sizesFollow ? 1 << 3 : 0));
    const int method = item.deflated ? 8 : 0;
    // The CRC is always taken of text, even when stored overrides the written bytes.
    const std::uint32_t crc = crcOf(item.text);
    // The fields both headers share, from "version needed" to the method.
    std::string common;
    // Version needed: 4.5 with Zip64, otherwise 2.0.
    put(&common, item.zip64 ? 45 : 20, 2);
    put(&common, flags, 2);
    put(&common, method, 2);
    put(&common, 0, 4);  // time and date
    std::string sizes;
    put(&sizes, crc, 4);
    put(&sizes, item.zip64 ? 0xFFFFFFFF : stored.size(), 4);
    put(&sizes, item.zip64 ? 0xFFFFFFFF : size, 4);
    std::string localSizes;
    // A localSizes override puts one value in both local sizes. With a descriptor and no Zip64,
    // the CRC and both sizes are zero. Otherwise the local header repeats the central values.
    if (item.localSizes) {
      put(&localSizes, crc, 4);
      put(&localSizes, *item.localSizes, 4);
      put(&localSizes, *item.localSizes, 4);
    } else if (item.sizesFollow && !item.zip64) {
      localSizes.assign(12, '\0');
    } else {
      localSizes = sizes;
    }

    put(&archive, 0x04034B50, 4);
    archive += common + localSizes;
    put(&archive, localName.size(), 2);
    put(&archive, localExtra.size(), 2);
    archive += localName + localExtra + stored + item.after;
    // The descriptor is an optional signature, the CRC, then the compressed and uncompressed
    // sizes, 8 bytes each with Zip64. descriptorSize replaces both sizes.
    if (item.sizesFollow) {
      if (item.descriptorSignature) {
        put(&archive, 0x08074B50, 4);
      }
      const int width = item.zip64 ? 8 : 4;
      put(&archive, crc, 4);
      put(&archive, item.descriptorSize.value_or(static_cast<std::uint32_t>(stored.size())), width);
      put(&archive, item.descriptorSize.value_or(static_cast<std::uint32_t>(size)), width);
    }

    put(&directory, 0x02014B50, 4);
    // Version made by puts the system in the high byte and 2.0 in the low one; e.g. Unix (3) gives
    // 0x0314.
    put(&directory, static_cast<std::uint64_t>(item.system) << 8 | 20, 2);
    directory += common + sizes;
    put(&directory, item.name.size(), 2);
    put(&directory, centralExtra.size(), 2);
    put(&directory, 0, 2);  // comment
    put(&directory, static_cast<std::uint64_t>(item.disk), 2);
    put(&directory, 0, 2);  // internal attributes
    put(&directory, static_cast<std::uint64_t>(mode) << 16, 4);
    put(&directory, item.zip64 ? 0xFFFFFFFF : offset, 4);
    directory += item.name + centralExtra;
  }
  // beforeDirectory is included in the directory offset, so the end record points past it.
  archive += end.beforeDirectory;
  const std::uint64_t directoryAt = archive.size();
  archive += directory;
  put(&archive, 0x06054B50, 4);
  put(&archive, end.disk, 2);
  put(&archive, end.directoryDisk, 2);
  // The counts default to counted.size() cut to 16 bits. The directory size and offset are written
  // as 4 bytes, and no Zip64 end record is written.
  put(&archive, end.countOnDisk.value_or(static_cast<std::uint16_t>(counted.size())), 2);
  put(&archive, end.count.value_or(static_cast<std::uint16_t>(counted.size())), 2);
  put(&archive, directory.size(), 4);
  put(&archive, directoryAt, 4);
  put(&archive, end.comment.size(), 2);
  return archive + end.comment;
}

std::string zipArchiveWithHiddenDirectory(const std::vector<ZipItem>& shown,
                                          const std::vector<ZipItem>& hidden) {
  // Reads a little-endian integer of size bytes starting at byte at.
  auto value = [](const std::string& bytes, std::size_t at, int size) {
    std::uint64_t result = 0;
    for (int i = size - 1; i >= 0; --i) {
      result = result << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return result;
  };
  const std::string first = zipArchiveBytes(shown);
  const std::string second = zipArchiveBytes(hidden);
  // 22 is an end record without a comment; the directory's size sits at byte 12 of it and its
  // offset at byte 16.
  constexpr std::size_t kEnd = 22;
  const std::size_t size = value(first, first.size() - kEnd + 12, 4);
  const std::size_t at = value(first, first.size() - kEnd + 16, 4);
  const std::size_t hiddenAt = value(second, second.size() - kEnd + 16, 4);
  // The hidden directory runs from its offset up to its archive's end record.
  std::string directory = second.substr(hiddenAt, second.size() - kEnd - hiddenAt);
  // The shown end record still states the shown size, so the hidden directory must match it; at >=
  // size keeps at - size from going negative.
  if (shown.size() != hidden.size() || directory.size() != size || at < size) {
    throw std::invalid_argument("the hidden directory cannot stand in for the shown one");
  }
  // A reader that shifts by the gap (the hidden entries and directory)
  // finds each hidden entry this much earlier than the shown offset says.
  for (std::size_t header = 0; header < directory.size();) {
    std::string offset;
    // Adds at - size to the local-header offset at byte 42 of each central record; e.g. with at
    // 300 and size 100, offset 0 becomes 200.
    put(&offset, value(directory, header + 42, 4) + at - size, 4);
    directory.replace(header + 42, 4, offset);
    // A central record is 46 fixed bytes plus the name, extra and comment lengths stored at bytes
    // 28, 30 and 32.
    header += 46 + value(directory, header + 28, 2) + value(directory, header + 30, 2) +
              value(directory, header + 32, 2);
  }
  // The result is the shown entries and directory, then the hidden entries and the patched hidden
  // directory, then the shown end record, which still describes the shown directory.
  return first.substr(0, first.size() - kEnd) + second.substr(0, hiddenAt) + directory +
         first.substr(first.size() - kEnd);
}

void writeZipArchive(const std::string& path, const std::vector<ZipItem>& items) {
  writeFile(path, zipArchiveBytes(items));
}

}  // namespace osmi::testing
