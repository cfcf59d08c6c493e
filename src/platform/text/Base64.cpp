#include "platform/text/Base64.h"

#include <array>

namespace osmi::platform {
namespace {

constexpr int kInvalid = -1;
constexpr int kSpace = -2;
constexpr int kFill = -3;

constexpr std::array<int, 256> makeTable() {
  std::array<int, 256> table{};
  for (int& value : table) {
    value = kInvalid;
  }
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  for (unsigned char space : {'\t', '\n', '\r', ' '}) {
    table[space] = kSpace;
  }
  table['='] = kFill;
  return table;
}

constexpr std::array<int, 256> kTable = makeTable();

}  // namespace

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int used = 0;   // characters of the current group
  int fills = 0;  // "=" seen so far; only more "=" and white space may follow
  for (const char c : text) {
    const int value = kTable[static_cast<unsigned char>(c)];
    if (value == kSpace) {
      continue;
    }
    if (value == kInvalid || (fills > 0 && value != kFill)) {
      return std::nullopt;
    }
    if (value == kFill) {
      // Only the last one or two characters of a group may be filling.
      if (used < 2 || ++fills > 2) {
        return std::nullopt;
      }
      group <<= 6;
    } else {
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    if (++used == 4) {
      bytes.push_back(static_cast<uint8_t>(group >> 16));
      if (fills < 2) {
        bytes.push_back(static_cast<uint8_t>(group >> 8));
      }
      if (fills < 1) {
        bytes.push_back(static_cast<uint8_t>(group));
      }
      group = 0;
      used = 0;
      if (fills > 0) {
        fills = 3;  // the group is closed: nothing but white space after it
      }
    }
  }
  if (used != 0) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace osmi::platform
