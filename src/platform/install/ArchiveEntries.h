#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace osmi::platform {

// How much of a zip archive's listing is read before it is refused.
struct ArchiveListLimits {
  std::uint64_t entries = 100000;
  // Entries that are symbolic links; every name is checked against each.
  std::uint64_t links = 1000;
  // The longest path the system takes (PATH_MAX on macOS).
  std::size_t nameLength = 1024;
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
std::optional<UnsafeEntry> unsafeZipEntry(int fd, const ArchiveListLimits& limits = {},
                                          const std::string& archiveName = {});

}  // namespace osmi::platform
