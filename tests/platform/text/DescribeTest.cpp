/*
 * Checks that replyForLog and describeReply keep replies of up to 1024 bytes whole. Longer ones
 * are cut after the last whole UTF-8 character that fits in 1024 bytes, and the full byte length
 * is appended; describeReply shows a missing reply as (null).
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/Describe.h"

namespace osmi::platform {
namespace {

TEST(ReplyForLog, LongRepliesKeepTheirStartAndTellTheirLength) {
  // 1022 bytes leave room for one two-byte character to end exactly at byte 1024: a1022 plus those
  // two bytes plus z is 1025 bytes, cut after byte 1024.
  const std::string a1022(1022, 'a');
  const std::string eAcute = "\xc3\xa9";
  const std::string smile = "\xf0\x9f\x98\x80";
  struct Case {
    const char* name;
    std::string reply;
    std::string logged;
  } const cases[] = {
      {"empty", "", ""},
      {"a real reply", "install", "install"},
      {"exactly the bound", std::string(1024, 'k'), std::string(1024, 'k')},
      {"one byte over", std::string(1025, 'k'), std::string(1024, 'k') + "... (1025 bytes)"},
      {"character ending at the bound", a1022 + eAcute + "z", a1022 + eAcute + "... (1025 bytes)"},
      {"character across the bound", a1022 + "a" + eAcute, a1022 + "a... (1025 bytes)"},
      {"four-byte character across the bound", a1022 + smile, a1022 + "... (1026 bytes)"},
      {"the cap", std::string(std::size_t{16} << 20, 'p') + "install",
       std::string(1024, 'p') + "... (16777223 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replyForLog(c.reply), c.logged) << c.name;
    EXPECT_EQ(describeReply(c.reply), c.logged) << c.name;
  }
  EXPECT_EQ(describeReply(std::nullopt), "(null)");
}

}  // namespace
}  // namespace osmi::platform
