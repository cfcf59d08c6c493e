#pragma once

#include <cstddef>
#include <string_view>

namespace osmi::platform {

// Foundation's "white space and newline" characters in UTF-8 text: the
// Unicode separators (Zs, Zl, Zp), U+0009 to U+000D and U+0085. A byte that
// starts no valid UTF-8 sequence counts as another character.
std::size_t leadingWhitespaceLength(std::string_view text);
std::size_t trailingWhitespaceLength(std::string_view text);

// The text without such characters at either end.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Byte length of the first `count` characters (code points) of the text,
// or of the last `count`; never more than the text holds.
std::size_t leadingCharactersLength(std::string_view text, std::size_t count);
std::size_t trailingCharactersLength(std::string_view text, std::size_t count);

}  // namespace osmi::platform
