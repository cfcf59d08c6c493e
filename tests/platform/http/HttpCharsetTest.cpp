#include <gtest/gtest.h>

#include "platform/http/HttpCharset.h"

namespace osmi::platform {
namespace {

TEST(HttpCharset, CharsetParameter) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"text/html; charset=ISO-8859-1", "ISO-8859-1"},
      {"text/plain;charset=\"utf-8\"", "utf-8"},
      {"text/html; Charset = windows-1252 ; level=1", "windows-1252"},
      {"text/html; format=flowed", std::nullopt},
      {"text/html", std::nullopt},
      {"text/html; charset=", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [contentType, expected] : cases) {
    EXPECT_EQ(charsetOfContentType(contentType), expected) << contentType;
  }
}

TEST(HttpCharset, DecodesOrGivesNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> charset;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"UTF-8 without charset", "h\xc3\xa9llo", std::nullopt, "h\xc3\xa9llo"},
      {"invalid UTF-8", "ok\xff", std::nullopt, std::nullopt},
      {"overlong under an alias", "\xc0\xaf", "utf8", std::nullopt},
      {"surrogate in UTF-8", "\xed\xa0\x80", "UTF-8", std::nullopt},
      {"Latin-1", "caf\xe9", "ISO-8859-1", "caf\xc3\xa9"},
      {"windows-1252 euro", "\x80", "windows-1252", "\xe2\x82\xac"},
      {"Shift_JIS", "\x93\xfa\x96\x7b", "Shift_JIS", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"cut Shift_JIS", "\x93", "Shift_JIS", std::nullopt},
      {"UTF-16LE", std::string("h\0i\0", 4), "UTF-16LE", "hi"},
      {"unpaired surrogate", std::string("\x00\xd8", 2), "UTF-16LE", std::nullopt},
      {"unknown name falls back to UTF-8", "\xc3\xa9", "x-no-such-set", "\xc3\xa9"},
      {"unknown name, invalid UTF-8", "\xe9", "x-no-such-set", std::nullopt},
      {"no bytes", "", "ISO-8859-1", ""},
      {"blanks stay", "   ", std::nullopt, "   "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeText(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()), c.charset),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace osmi::platform
