#include "foundation/EncryptionAES.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "platform/crypto/Crypto.h"

namespace osmi {

namespace {

using platform::Aes256Key;
using platform::kAesBlockSize;

constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastBmp = 0xFFFF;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Next code point of UTF-8 text. A byte that does not begin a well-formed
// sequence reads as U+FFFD, which the code page does not hold either.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  // Bounds of the second byte: they rule out overlong forms, surrogates and
  // values above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  }
  if (length == 0 || text.size() - pos < length || byteAt(pos + 1) < low ||
      byteAt(pos + 1) > high) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(byteAt(pos + i))) {
      ++pos;
      return kReplacement;
    }
    value = (value << 6) | (byteAt(pos + i) & 0x3F);
  }
  pos += length;
  return value;
}

// The cipher code page is ISO-8859-1 without U+0000: every character from
// U+0001 to U+00FF is the byte of the same value.
bool hasCodePageByte(char32_t c) { return c >= 0x01 && c <= 0xFF; }

// The password in the code page; characters without a byte are left out.
std::vector<uint8_t> passwordBytes(std::string_view password) {
  std::vector<uint8_t> bytes;
  // Never more bytes than UTF-8 units, so the buffer is never moved and
  // leaves no copy behind.
  bytes.reserve(password.size());
  for (std::size_t pos = 0; pos < password.size();) {
    const char32_t c = nextCodePoint(password, pos);
    if (hasCodePageByte(c)) {
      bytes.push_back(static_cast<uint8_t>(c));
    }
  }
  return bytes;
}

// The text to encrypt in the code page. Up to two byte order marks at the
// start and every character above U+FFFF are dropped; any other character
// without a byte makes the text unusable.
std::optional<std::vector<uint8_t>> plainTextBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size());
  std::size_t index = 0;
  bool droppedMark = false;
  for (std::size_t pos = 0; pos < text.size(); ++index) {
    const char32_t c = nextCodePoint(text, pos);
    if (c == kByteOrderMark && (index == 0 || (index == 1 && droppedMark))) {
      droppedMark = true;
      continue;
    }
    if (c > kLastBmp) {
      continue;
    }
    if (!hasCodePageByte(c)) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(c));
  }
  return bytes;
}

// Decrypted bytes as UTF-8 text, up to the first 0x00.
std::string codePageText(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    if (byte == 0) {
      break;
    }
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// Key = MD5(P) followed by MD5(base64(P)), P the password in the code page.
bool deriveKey(const std::optional<std::string>& password, Aes256Key& key) {
  std::vector<uint8_t> bytes = passwordBytes(password ? std::string_view(*password) : "");
  platform::CleanseOnExit bytesGuard(bytes);
  std::string encoded = platform::base64Encode(bytes.data(), bytes.size());
  platform::CleanseOnExit encodedGuard(encoded);
  auto first = platform::md5(bytes.data(), bytes.size());
  auto second = platform::md5(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
  if (!first || !second) {
    return false;
  }
  platform::CleanseOnExit firstGuard(*first);
  platform::CleanseOnExit secondGuard(*second);
  std::copy(first->begin(), first->end(), key.begin());
  std::copy(second->begin(), second->end(), key.begin() + first->size());
  return true;
}

// Lenient base64 as stored values have always been read: whitespace and
// foreign bytes are skipped, "=" or 0x00 ends the text, and the punctuation
// between "+" and "z" outside the alphabet counts as the value 127.
std::vector<uint8_t> readBase64(std::string_view text) {
  static constexpr auto kValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(127);
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
      values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
    return values;
  }();
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint8_t pending = 0;
  std::size_t used = 0;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ') {
      continue;
    }
    if (byte == 0 || byte == '=') {
      break;
    }
    if (byte < '+' || byte > 'z') {
      continue;
    }
    const unsigned value = kValues[byte];
    switch (used % 4) {
      case 0:
        pending = static_cast<uint8_t>(value << 2);
        break;
      case 1:
        bytes.push_back(static_cast<uint8_t>(pending | (value >> 4)));
        pending = static_cast<uint8_t>(value << 4);
        break;
      case 2:
        bytes.push_back(static_cast<uint8_t>(pending | (value >> 2)));
        pending = static_cast<uint8_t>(value << 6);
        break;
      default:
        bytes.push_back(static_cast<uint8_t>(pending | value));
        break;
    }
    ++used;
  }
  return bytes;
}

constexpr platform::AesBlock kZeroIv{};

}  // namespace

EncryptionAES::EncryptionAES() = default;

std::optional<std::string> EncryptionAES::encryptChilkat(
    const std::optional<std::string>& plainText, const std::optional<std::string>& withKey) {
  try {
    Aes256Key key{};
    platform::CleanseOnExit keyGuard(key);
    if (!deriveKey(withKey, key)) {
      return std::nullopt;
    }
    auto bytes = plainTextBytes(plainText ? std::string_view(*plainText) : "");
    if (!bytes) {
      return std::nullopt;
    }
    if (bytes->empty()) {
      return std::string();
    }
    const std::size_t padding = kAesBlockSize - bytes->size() % kAesBlockSize;
    bytes->insert(bytes->end(), padding, static_cast<uint8_t>(padding));
    const auto cipher = platform::aes256CbcEncrypt(key, kZeroIv, bytes->data(), bytes->size());
    if (!cipher) {
      return std::nullopt;
    }
    return platform::base64Encode(cipher->data(), cipher->size());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::string EncryptionAES::decryptChilkat(const std::optional<std::string>& encryptedText,
                                          const std::optional<std::string>& withKey) {
  try {
    const std::vector<uint8_t> cipher =
        readBase64(encryptedText ? std::string_view(*encryptedText) : "");
    // A trailing part block is not decrypted. Most stored values are empty:
    // they need no key, and its two digests are most of the cost.
    const std::size_t wholeBlocks = cipher.size() / kAesBlockSize * kAesBlockSize;
    if (wholeBlocks == 0) {
      return std::string();
    }
    Aes256Key key{};
    platform::CleanseOnExit keyGuard(key);
    if (!deriveKey(withKey, key)) {
      return std::string();
    }
    auto plain = platform::aes256CbcDecrypt(key, kZeroIv, cipher.data(), wholeBlocks);
    if (!plain) {
      return std::string();
    }
    // The last byte says how many bytes to drop and nothing else is checked,
    // which is how stored values have always been read.
    const std::size_t drop = std::min<std::size_t>(plain->back(), plain->size());
    plain->resize(plain->size() - drop);
    return codePageText(*plain);
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

}  // namespace osmi
