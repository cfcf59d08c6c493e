/*
 * Checks that zlibCompress and zlibDecompress round-trip empty, one-byte and roughly 100000-byte
 * inputs. Also checks that decompression refuses output beyond its size bound and refuses streams
 * with bytes added, removed or altered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/Zlib.h"

namespace osmi::platform {
namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ZlibTest, RoundTripsAcrossOutputChunks) {
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) {
    // Multiplying and taking the remainder varies the numbers, so the text is not a single
    // repeated run. The loop stops once the text passes 100000 bytes.
    text += std::to_string(i * 7919 % 10007) + ",";
  }
  for (const std::string& input : {std::string(), std::string("x"), text}) {
    const auto packed = zlibCompress(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ASSERT_TRUE(packed);
    // The exact input size serves as the bound, which the next test shows is inclusive.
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
  // 1000 bytes out under a bound of 1000 is accepted; 999 refuses the same stream.
  EXPECT_TRUE(unpack(*packed, 1000));
  // A small stream that would inflate beyond the bound.
  EXPECT_FALSE(unpack(*packed, 999));

  std::vector<uint8_t> trailing = *packed;
  trailing.push_back(0);
  std::vector<uint8_t> cut(packed->begin(), packed->end() - 1);
  std::vector<uint8_t> corrupt = *packed;
  corrupt.back() ^= 1;  // the Adler-32 check
  // Dropping the 2-byte zlib header and the 4-byte Adler-32 trailer leaves a raw deflate stream,
  // and that is refused too.
  std::vector<uint8_t> raw(packed->begin() + 2, packed->end() - 4);
  for (const auto& damaged : {trailing, cut, corrupt, raw, std::vector<uint8_t>()}) {
    EXPECT_FALSE(unpack(damaged, 1 << 20));
  }
}

}  // namespace
}  // namespace osmi::platform
