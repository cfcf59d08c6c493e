#include <gtest/gtest.h>

#include "platform/text/Utf8.h"

namespace osmi::platform {
namespace {

TEST(Utf8, AcceptsWellFormedAndRejectsTheRest) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } const cases[] = {
      {"", true},
      {"-install", true},
      {"\xc3\xa9", true},           // é
      {"\xf0\x9f\x98\x80", true},   // outside the BMP
      {"\xff", false},              // never a lead byte
      {"\xc3", false},              // truncated
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"a\x80"
       "b",
       false},  // stray continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace osmi::platform
