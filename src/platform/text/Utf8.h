#pragma once

#include <cstddef>
#include <string_view>

namespace osmi::platform {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF): what the platform accepts as a UTF-8 string.
bool isValidUtf8(std::string_view bytes);

// The longest start of text of at most `limit` bytes that ends where a
// UTF-8 character begins, so no character is cut in two.
std::string_view utf8Prefix(std::string_view text, std::size_t limit);

}  // namespace osmi::platform
