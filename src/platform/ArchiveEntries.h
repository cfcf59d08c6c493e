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

// Reads the listing of the zip archive open at fd, from its start and
// without extracting anything, and returns the first reason not to unpack
// it: a listing that cannot be read whole, a central directory whose names
// are not those of the entries, more entries or links than the limits
// allow, or an entry that would reach outside the folder it is unpacked
// into (an absolute name, a ".." component, a name at or under an entry
// that is a link, a link whose target is absolute or climbs out).
std::optional<UnsafeEntry> unsafeZipEntry(int fd, const ArchiveListLimits& limits = {});

}  // namespace osmi::platform
