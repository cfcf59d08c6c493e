#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace osmi::platform {

// How much of a zip archive's listing is read before it is refused.
struct ArchiveListLimits {
  std::uint64_t entries = 100000;
  // Entries that are symbolic links; every name is checked against each.
  std::uint64_t links = 1000;
  // The longest path the system takes (PATH_MAX on macOS).
  std::size_t nameLength = 1024;
  // What the entries unpack to in all, which the check inflates to see
  // where each ends (the unpack's own limit).
  std::uint64_t bytes = 512ull << 20;
};

// Why an archive may not be unpacked: the entry's name as stored (empty
// when the archive as a whole is at fault) and the reason, for a log line.
struct UnsafeEntry {
  std::string name;
  std::string reason;
};

// Reads the listing of the zip archive open at fd (its central directory
// and each entry's own header, without extracting anything) and returns
// the first reason not to unpack it into the folder that holds it as
// archiveName: a listing that cannot be read whole, more entries or links
// than the limits allow, or an entry that an unpacking tool might write
// outside that folder or over the archive. Every name a tool may take for
// an entry is judged, and they must all name one place, compared as macOS
// volumes compare names: an absolute name, a ".." component, a name at or
// under a link, a link that leads outside through the archive's own links
// (or past as many links as the system follows), an AppleDouble entry of
// a link, an entry with the archive's own name.
// Only an archive in one canonical form passes, so that a reader from the
// end and a reader in one pass meet the same entries: the entries lie back
// to back from the first byte to the central directory, whose records
// fill it up to the end record and agree with every count and with the
// entries' own headers; every extra field that gives a name, a size, a
// kind or a mode agrees too.
std::optional<UnsafeEntry> unsafeZipEntry(int fd, const ArchiveListLimits& limits = {},
                                          const std::string& archiveName = {});

// An entry as the check judged it.
struct JudgedEntry {
  enum class Kind { kFile, kFolder, kLink };
  // Every name a tool may take for it: the judged forms, then the raw
  // names of the central directory and of the entry's own header.
  std::vector<std::string> names;
  std::vector<std::string> key;  // the place, component by component (volumeKey)
  Kind kind = Kind::kFile;
  std::string target;  // of a link
};

// What unsafeZipEntry judged: the entries in the directory's order when it
// accepts the archive, else its refusal. For tests that compare the check
// with other readers.
std::variant<std::vector<JudgedEntry>, UnsafeEntry> judgedZipEntries(
    int fd, const ArchiveListLimits& limits = {}, const std::string& archiveName = {});

}  // namespace osmi::platform
