/*
 * Checks base64Decode against a table of inputs. Strict standard-alphabet base64 with = filler
 * decodes to its bytes, and white space anywhere is skipped. Wrong filler counts, filler before
 * more data, URL-alphabet characters, bytes above ASCII and NUL give no value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/Base64.h"

namespace osmi::platform {
namespace {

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
    // A mismatch here ends the whole test, not just this row, so *c.expected below is only read
    // when both sides hold a value.
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (decoded) {
      // The decoded bytes are rebuilt from begin and end into a string so they can be compared
      // with the expected text.
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.expected);
    }
  }
}

}  // namespace
}  // namespace osmi::platform
