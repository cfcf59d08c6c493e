#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmi::platform {

// The "charset" parameter of a Content-Type field value (quotes removed),
// or absent when there is none.
std::optional<std::string> charsetOfContentType(std::string_view contentType);

// The bytes decoded from the named character set into UTF-8; absent when
// any byte sequence is not valid in it. A name that no converter knows
// falls back to UTF-8.
std::optional<std::string> decodeText(const std::vector<uint8_t>& bytes,
                                      const std::optional<std::string>& charset);

}  // namespace osmi::platform
