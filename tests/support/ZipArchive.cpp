#include "support/ZipArchive.h"

#include <sys/stat.h>
#include <zlib.h>

#include <stdexcept>
#include <utility>

#include "support/TempDir.h"

namespace osmi::testing {
namespace {

void put(std::string* out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    out->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  }
}

std::uint32_t crcOf(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string extraOf(const std::optional<ZipUnicodePath>& field, const std::string& rawName) {
  std::string extra;
  if (field) {
    put(&extra, 0x7075, 2);
    put(&extra, 5 + field->name.size(), 2);
    put(&extra, 1, 1);
    put(&extra, field->crc.value_or(crcOf(rawName)), 4);
    extra += field->name;
  }
  return extra;
}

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
ZipItem zipFolder(std::string name) { return zipFile(std::move(name), ""); }
ZipItem zipLink(std::string name, std::string target) {
  ZipItem item = zipFile(std::move(name), std::move(target));
  item.link = true;
  return item;
}

std::string zipArchiveBytes(const std::vector<ZipItem>& items) {
  std::string archive;
  std::string directory;
  for (const ZipItem& item : items) {
    const bool folder = !item.name.empty() && item.name.back() == '/';
    const std::uint32_t mode = item.mode.value_or(item.link ? S_IFLNK | 0755
                                                  : folder  ? S_IFDIR | 0755
                                                            : S_IFREG | 0644);
    const std::string stored =
        item.stored.value_or(item.deflated ? deflated(item.text) : item.text);
    const std::string localName = item.localName.value_or(item.name);
    const std::string localExtra = extraOf(item.localUnicodePath, localName);
    const std::string centralExtra = extraOf(item.centralUnicodePath, item.name);
    const std::uint16_t flags = item.utf8Flag ? 1 << 11 : 0;
    const int method = item.deflated ? 8 : 0;
    const std::uint64_t offset = archive.size();
    // The fields both headers share, from "version needed" to the CRC.
    std::string common;
    put(&common, 20, 2);
    put(&common, flags, 2);
    put(&common, method, 2);
    put(&common, 0, 4);  // time and date
    put(&common, crcOf(item.text), 4);
    std::string sizes;
    put(&sizes, stored.size(), 4);
    put(&sizes, item.size.value_or(item.text.size()), 4);
    std::string localSizes = sizes;
    if (item.localSizes) {
      localSizes.clear();
      put(&localSizes, *item.localSizes, 4);
      put(&localSizes, *item.localSizes, 4);
    }

    put(&archive, 0x04034B50, 4);
    archive += common + localSizes;
    put(&archive, localName.size(), 2);
    put(&archive, localExtra.size(), 2);
    archive += localName + localExtra + stored;

    put(&directory, 0x02014B50, 4);
    put(&directory, static_cast<std::uint64_t>(item.system) << 8 | 20, 2);
    directory += common + sizes;
    put(&directory, item.name.size(), 2);
    put(&directory, centralExtra.size(), 2);
    put(&directory, 0, 2);  // comment
    put(&directory, 0, 2);  // disk
    put(&directory, 0, 2);  // internal attributes
    put(&directory, static_cast<std::uint64_t>(mode) << 16, 4);
    put(&directory, offset, 4);
    directory += item.name + centralExtra;
  }
  const std::uint64_t directoryAt = archive.size();
  archive += directory;
  put(&archive, 0x06054B50, 4);
  put(&archive, 0, 4);  // disks
  put(&archive, items.size(), 2);
  put(&archive, items.size(), 2);
  put(&archive, directory.size(), 4);
  put(&archive, directoryAt, 4);
  put(&archive, 0, 2);  // comment
  return archive;
}

std::string zipArchiveWithHiddenDirectory(const std::vector<ZipItem>& shown,
                                          const std::vector<ZipItem>& hidden) {
  auto value = [](const std::string& bytes, std::size_t at, int size) {
    std::uint64_t result = 0;
    for (int i = size - 1; i >= 0; --i) {
      result = result << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return result;
  };
  const std::string first = zipArchiveBytes(shown);
  const std::string second = zipArchiveBytes(hidden);
  constexpr std::size_t kEnd = 22;
  const std::size_t size = value(first, first.size() - kEnd + 12, 4);
  const std::size_t at = value(first, first.size() - kEnd + 16, 4);
  const std::size_t hiddenAt = value(second, second.size() - kEnd + 16, 4);
  std::string directory = second.substr(hiddenAt, second.size() - kEnd - hiddenAt);
  if (shown.size() != hidden.size() || directory.size() != size || at < size) {
    throw std::invalid_argument("the hidden directory cannot stand in for the shown one");
  }
  // A reader that shifts by the gap (the hidden entries and directory)
  // finds each hidden entry this much earlier than the shown offset says.
  for (std::size_t header = 0; header < directory.size();) {
    std::string offset;
    put(&offset, value(directory, header + 42, 4) + at - size, 4);
    directory.replace(header + 42, 4, offset);
    header += 46 + value(directory, header + 28, 2) + value(directory, header + 30, 2) +
              value(directory, header + 32, 2);
  }
  return first.substr(0, first.size() - kEnd) + second.substr(0, hiddenAt) + directory +
         first.substr(first.size() - kEnd);
}

void writeZipArchive(const std::string& path, const std::vector<ZipItem>& items) {
  writeFile(path, zipArchiveBytes(items));
}

}  // namespace osmi::testing
