#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/plist/PropertyList.h"

namespace osmi::platform {

// Property lists larger than this are not read at all.
constexpr std::size_t kMaxPlistBytes = 16 * 1024 * 1024;

// Parses an XML or binary ("bplist00") property list. Absent for anything
// that is not a complete, well-formed property list within the limits
// (size, nesting, node count); never throws.
std::optional<PlistValue> parsePlist(std::string_view bytes);

// Reads and parses the regular file at `path`. Absent when the file is
// missing, unreadable, not a regular file, too large or not a property list.
std::optional<PlistValue> readPlistFile(const std::string& path);

// Reads and parses the open file, as readPlistFile does; the descriptor
// stays open.
std::optional<PlistValue> readPlistFd(int fd);

}  // namespace osmi::platform
