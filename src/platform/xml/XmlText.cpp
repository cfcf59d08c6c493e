#include "platform/xml/XmlText.h"

#include <cstdint>

namespace osmi::platform {
namespace {

bool isWhitespaceOrNewline(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character at `pos`; `length` is its byte length (1 for a byte
// that starts no valid sequence, which then decodes to U+FFFD).
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  length = 1;
  std::size_t needed = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    needed = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    needed = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    needed = 3;
    value = lead & 0x07;
  } else {
    return 0xFFFD;
  }
  if (pos + needed >= text.size()) {
    return 0xFFFD;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!isContinuation(byte)) {
      return 0xFFFD;
    }
    value = (value << 6) | (byte & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[needed] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0xFFFD;  // overlong, out of range or a surrogate: not a character
  }
  length = needed + 1;
  return value;
}

// Start of the character that ends just before `end`.
std::size_t previousStart(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // A character is at most four bytes; step back over continuation bytes
  // only as far as a sequence could reach.
  while (start > 0 && end - start < 4 && isContinuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  std::size_t length = 0;
  decodeAt(text, start, length);
  return start + length == end ? start : end - 1;
}

}  // namespace

std::size_t leadingWhitespaceLength(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 0;
    if (!isWhitespaceOrNewline(decodeAt(text, pos, length))) {
      break;
    }
    pos += length;
  }
  return pos;
}

std::size_t trailingWhitespaceLength(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previousStart(text, end);
    std::size_t length = 0;
    if (!isWhitespaceOrNewline(decodeAt(text, start, length)) || start + length != end) {
      break;
    }
    end = start;
  }
  return text.size() - end;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  text.remove_prefix(leadingWhitespaceLength(text));
  text.remove_suffix(trailingWhitespaceLength(text));
  return text;
}

std::size_t leadingCharactersLength(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (; count > 0 && pos < text.size(); --count) {
    std::size_t length = 0;
    decodeAt(text, pos, length);
    pos += length;
  }
  return pos;
}

std::size_t trailingCharactersLength(std::string_view text, std::size_t count) {
  std::size_t end = text.size();
  for (; count > 0 && end > 0; --count) {
    end = previousStart(text, end);
  }
  return text.size() - end;
}

}  // namespace osmi::platform
