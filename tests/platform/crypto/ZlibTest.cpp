#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/Zlib.h"
#include "platform/text/Base64.h"

namespace osmi::platform {
namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64DecodeTest, ReadsStrictBase64) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"empty", "", std::string()},
      {"whole groups", "QUJD", std::string("ABC")},
      {"one filler", "QUI=", std::string("AB")},
      {"two fillers", "QQ==", std::string("A")},
      {"white space anywhere", " Q\tU\r\nJ D\n", std::string("ABC")},
      {"white space after the fillers", "QQ==\r\n", std::string("A")},
      {"two groups", "QUJDREVG", std::string("ABCDEF")},
      {"missing filler", "QQ", std::nullopt},
      {"three fillers", "Q===", std::nullopt},
      {"too many fillers", "QQ===", std::nullopt},
      {"filler inside", "QQ==QUJD", std::nullopt},
      {"filler then letter", "QQ=A", std::nullopt},
      {"URL alphabet", "-_-_", std::nullopt},
      {"other character", "QU*D", std::nullopt},
      {"byte above ASCII", "QUJ\xc3\xa9", std::nullopt},
      {"NUL", std::string("QU\0D", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = base64Decode(c.text);
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.expected);
    }
  }
}

TEST(ZlibTest, RoundTripsAcrossOutputChunks) {
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) {
    text += std::to_string(i * 7919 % 10007) + ",";
  }
  for (const std::string& input : {std::string(), std::string("x"), text}) {
    const auto packed = zlibCompress(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ASSERT_TRUE(packed);
    const auto unpacked = zlibDecompress(packed->data(), packed->size(), input.size());
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(*unpacked, bytes(input));
  }
}

TEST(ZlibTest, RefusesDamagedStreamsAndOversizedOutput) {
  const std::string input(1000, 'a');
  const auto packed = zlibCompress(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  ASSERT_TRUE(packed);
  const auto unpack = [](const std::vector<uint8_t>& data, std::size_t maxSize) {
    return zlibDecompress(data.data(), data.size(), maxSize);
  };
  EXPECT_TRUE(unpack(*packed, 1000));
  // A small stream that would inflate beyond the bound.
  EXPECT_FALSE(unpack(*packed, 999));

  std::vector<uint8_t> trailing = *packed;
  trailing.push_back(0);
  std::vector<uint8_t> cut(packed->begin(), packed->end() - 1);
  std::vector<uint8_t> corrupt = *packed;
  corrupt.back() ^= 1;  // the Adler-32 check
  std::vector<uint8_t> raw(packed->begin() + 2, packed->end() - 4);
  for (const auto& damaged : {trailing, cut, corrupt, raw, std::vector<uint8_t>()}) {
    EXPECT_FALSE(unpack(damaged, 1 << 20));
  }
}

}  // namespace
}  // namespace osmi::platform
