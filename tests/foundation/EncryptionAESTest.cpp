#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/EncryptionAES.h"

namespace osmi {
namespace {

// Made for these tests only; the real settings password never appears here.
const std::string kPassword = "Qx7rT2mVb9Lk4NpZ8sWd3Hf6Jc1Yg5Ae";

// One line of cipher_vectors.txt, made by cipher_vectors.py with the openssl
// tool and Python, independently of this code.
struct Vector {
  std::string kind;
  std::string name;
  std::optional<std::string> password;
  std::optional<std::string> input;
  std::optional<std::string> expected;
};

std::optional<std::string> parseField(const std::string& field) {
  if (field == "nil") {
    return std::nullopt;
  }
  std::string text;
  for (std::size_t i = 1; i + 1 < field.size(); i += 2) {
    text += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
  }
  return text;
}

std::vector<Vector> loadVectors() {
  std::ifstream file(OSMI_TEST_SOURCE_DIR "/foundation/cipher_vectors.txt");
  std::vector<Vector> vectors;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    std::string kind, name, password, input, expected;
    std::getline(fields, kind, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, password, '\t');
    std::getline(fields, input, '\t');
    std::getline(fields, expected, '\t');
    vectors.push_back({kind, name, parseField(password), parseField(input), parseField(expected)});
  }
  return vectors;
}

std::string printable(const std::optional<std::string>& text) {
  if (!text) {
    return "nil";
  }
  std::string out = "\"";
  for (const char c : *text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out + "\"";
}

// Key derivation, code page, byte order marks, the lenient reader and the
// padding removal, each against values made outside this code. One object
// serves all of them, so no operation may depend on the one before.
TEST(EncryptionAESTest, MatchesIndependentVectors) {
  const std::vector<Vector> vectors = loadVectors();
  ASSERT_FALSE(vectors.empty()) << "cipher_vectors.txt not found or empty";
  EncryptionAES cipher;
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.kind + " " + v.name + " input " + printable(v.input));
    if (v.kind == "encrypt") {
      EXPECT_EQ(printable(cipher.encryptChilkat(v.input, v.password)), printable(v.expected));
    } else {
      ASSERT_EQ(v.kind, "decrypt");
      ASSERT_TRUE(v.expected.has_value());
      EXPECT_EQ(printable(cipher.decryptChilkat(v.input, v.password)), printable(v.expected));
    }
  }
}

// The stored length follows from the text length alone.
TEST(EncryptionAESTest, CiphertextLengthAndFilling) {
  struct Case {
    std::size_t textLength;
    std::size_t encodedLength;
    std::string filling;
  };
  const Case cases[] = {
      {1, 24, "=="},   // one block
      {15, 24, "=="},  // one block
      {16, 44, "="},   // a whole padding block after 16 bytes
      {31, 44, "="},   // two blocks
      {32, 64, ""},    // three blocks: no filling
      {47, 64, ""},    // three blocks
      {48, 88, "=="},  // four blocks
  };
  EncryptionAES cipher;
  for (const Case& c : cases) {
    SCOPED_TRACE("text length " + std::to_string(c.textLength));
    const auto encoded = cipher.encryptChilkat(std::string(c.textLength, 'k'), kPassword);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(encoded->size(), c.encodedLength);
    const std::size_t fill = encoded->size() - encoded->find_last_not_of('=') - 1;
    EXPECT_EQ(fill, c.filling.size());
  }
}

// Every character of the code page, at every length across several blocks
// and with a password made of them too, reads back unchanged.
TEST(EncryptionAESTest, WholeCodePageRoundTrips) {
  std::string all;
  for (unsigned c = 1; c <= 0xFF; ++c) {
    if (c < 0x80) {
      all += static_cast<char>(c);
    } else {
      all += static_cast<char>(0xC0 | (c >> 6));
      all += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  EncryptionAES cipher;
  for (const std::string& password : {kPassword, all}) {
    for (std::size_t length = 1; length <= all.size(); ++length) {
      // Cut only between characters.
      if ((static_cast<unsigned char>(all[length - 1]) & 0xC0) == 0xC0) {
        continue;
      }
      const std::string text = all.substr(0, length);
      const auto encoded = cipher.encryptChilkat(text, password);
      ASSERT_TRUE(encoded.has_value()) << length;
      ASSERT_EQ(cipher.decryptChilkat(encoded, password), text) << length;
    }
  }
}

TEST(EncryptionAESTest, SameInputGivesSameText) {
  EncryptionAES first;
  EncryptionAES second;
  const auto value = first.encryptChilkat(std::string("proxy-password"), kPassword);
  ASSERT_TRUE(value.has_value());
  // Another password in between leaves nothing behind.
  EXPECT_TRUE(first.encryptChilkat(std::string("other"), std::string("other key")).has_value());
  EXPECT_EQ(first.encryptChilkat(std::string("proxy-password"), kPassword), value);
  EXPECT_EQ(second.encryptChilkat(std::string("proxy-password"), kPassword), value);
}

}  // namespace
}  // namespace osmi
