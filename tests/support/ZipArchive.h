#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osmi::testing {

// An Info-ZIP Unicode Path extra field (0x7075): a UTF-8 name that unzip
// tools take instead of the header's raw name when the CRC-32 it carries
// is the raw name's.
struct ZipUnicodePath {
  std::string name;
  // Absent: the CRC-32 of the raw name of the header that carries it.
  std::optional<std::uint32_t> crc;
  int version = 1;
};

// One entry of a zip archive that a test makes. Each field of the two
// headers can be set apart, to make archives that show two tools two
// different entries.
struct ZipItem {
  std::string name;  // the central directory's raw name
  // A link's target when link is set, else the file's bytes; a name ending
  // in "/" is a folder.
  std::string text;
  bool link = false;
  // The raw name of the entry's own header; absent: name.
  std::optional<std::string> localName;
  // General-purpose flag bit 11: the raw names are UTF-8.
  bool utf8Flag = false;
  std::optional<ZipUnicodePath> centralUnicodePath;
  std::optional<ZipUnicodePath> localUnicodePath;
  // The system the entry was made on (upper byte of "version made by"),
  // Unix unless told.
  int system = 3;
  // The upper half of the external attributes; absent: the mode of the
  // entry's kind.
  std::optional<std::uint32_t> mode;
  // The bytes stored deflated rather than as they are.
  bool deflated = false;
  // The bytes as stored, in place of text (stored or deflated).
  std::optional<std::string> stored;
  // The uncompressed size both headers give; absent: text's.
  std::optional<std::uint32_t> size;
  // Both sizes the entry's own header gives; absent: the central ones
  // (0 when sizes follow).
  std::optional<std::uint32_t> localSizes;
  // General-purpose flag bit 3: a data descriptor follows the data, with
  // its signature unless told.
  bool sizesFollow = false;
  bool descriptorSignature = true;
  // The CRC-32 and sizes the descriptor gives; absent: the true ones.
  std::optional<std::uint32_t> descriptorSize;
  // Sizes (and the central offset) in Zip64 fields, the headers' own
  // fields all ones; descriptors then give 8-byte sizes.
  bool zip64 = false;
  // More extra fields, after the ones above, as stored.
  std::string centralExtra;
  std::string localExtra;
  // Bytes before the entry's header, and between its data and what
  // follows it.
  std::string before;
  std::string after;
  // The central record's disk number.
  int disk = 0;
};

// The end record as a test gives it; absent values are the true ones.
struct ZipEnd {
  std::optional<std::uint16_t> countOnDisk;
  std::optional<std::uint16_t> count;
  std::uint16_t disk = 0;
  std::uint16_t directoryDisk = 0;
  std::string comment;
  // Central records of these items after the counted ones, their
  // entries after the others.
  std::vector<ZipItem> uncounted;
  // Bytes between the last entry and the directory.
  std::string beforeDirectory;
};

ZipItem zipFile(std::string name, std::string bytes = "data");
ZipItem zipFolder(std::string name);
ZipItem zipLink(std::string name, std::string target);

// The bytes of a zip archive of the items, in their order; each field
// written as the item gives it, with no check.
std::string zipArchiveBytes(const std::vector<ZipItem>& items, const ZipEnd& end = {});

// An extra field of the id with the data.
std::string zipExtraField(std::uint16_t id, const std::string& data);
// A Unicode Path field (0x7075) of the version for the raw name.
std::string zipUnicodePathField(const std::string& name, const std::string& rawName,
                                int version = 1);

// An archive whose end record gives the directory of `shown`, followed by
// the entries and directory of `hidden`, which end at the end record: an
// unzip tool that takes the gap after the first directory for bytes put in
// front of the archive reads the second, shifted by the gap. Both lists
// have as many items, with names of the same lengths, and `shown` holds at
// least as many bytes before its directory as the directory has.
std::string zipArchiveWithHiddenDirectory(const std::vector<ZipItem>& shown,
                                          const std::vector<ZipItem>& hidden);

// Writes zipArchiveBytes(items) at path (a host path).
void writeZipArchive(const std::string& path, const std::vector<ZipItem>& items);

}  // namespace osmi::testing
