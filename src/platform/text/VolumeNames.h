#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace osmi::platform {

// What a macOS volume compares when it looks a name up: the name in one
// canonical form with letter case and ignorable characters gone. Two names
// with one key may be one item on APFS or HFS+; the key folds more than
// either volume does (compatibility forms too, and the Georgian capitals
// that HFS+ folds), so names that the volume joins always share a key.
// Bytes that are not UTF-8 are their own key.
std::string volumeKey(std::string_view utf8);

// A name stored in code page 437 (the zip format's default) as UTF-8;
// absent only when the converter is missing.
std::optional<std::string> fromCodePage437(std::string_view bytes);

}  // namespace osmi::platform
