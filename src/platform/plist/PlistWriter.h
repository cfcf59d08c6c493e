#pragma once

#include <optional>
#include <string>

#include "platform/plist/PropertyList.h"

namespace osmi::platform {

// The XML encoding of `value`, dictionary keys sorted. Absent when the
// value nests too deeply to encode.
std::optional<std::string> plistToXml(const PlistValue& value);

// The binary ("bplist00") encoding of `value`; absent as for plistToXml.
std::optional<std::string> plistToBinary(const PlistValue& value);

// Writes `bytes` to `path` through a temporary file in the same folder and
// a rename, so the file is either the old or the complete new one. Keeps
// the mode, owner and group of a file it replaces (0600 for a new one)
// from the temporary file's first instant. False, with `path` untouched,
// on failure.
bool writeFileAtomically(const std::string& path, const std::string& bytes);

// plistToXml, then writeFileAtomically.
bool writePlistFileAtomically(const std::string& path, const PlistValue& value);

}  // namespace osmi::platform
