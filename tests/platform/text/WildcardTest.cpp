/*
 * Checks wildcardMatch over a table. The pattern must cover the whole text and letter case is
 * ignored. * spans any run and ? one UTF-8 character, while brackets and backslash are plain
 * characters.
 */
#include <gtest/gtest.h>

#include "platform/text/Wildcard.h"

namespace osmi::platform {
namespace {

struct Case {
  const char* text;
  const char* pattern;
  bool matches;
};

// The row of many a's against a pattern of many stars ending in c has no match, so it checks that
// matching with many stars still ends with false.
TEST(Wildcard, MatchesWholeTextIgnoringCase) {
  const Case cases[] = {
      {"install", "*install", true},
      {"uninstall", "*install", true},   // ends in install
      {"INSTALL", "*install", true},     // letter case ignored
      {"install\n", "*install", false},  // anything after it fails
      {"install ", "*install", false},
      {"", "*install", false},
      {"", "*", true},
      {"", "", true},
      {"a", "", false},
      {"LogMeInInstaller123.zip", "LogMeInInstaller*.zip", true},
      {"logmeininstaller.ZIP", "LogMeInInstaller*.zip", true},
      {"xLogMeInInstaller.zip", "LogMeInInstaller*.zip", false},  // whole name
      {"LogMeInInstaller.zip.bak", "LogMeInInstaller*.zip", false},
      {"log_me_in.pkg", "log*me*in*.pkg", true},
      {"LogMeIn.pkg", "log*me*in*.pkg", true},
      {"logmin.pkg", "log*me*in*.pkg", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"a\xc3\xa9"
       "c",
       "a?c", true},         // ? is one character, not one byte
      {"[x]", "[x]", true},  // brackets are plain
      {"x", "[x]", false},
      {"a\\b", "a\\b", true},  // backslash is plain
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
      {"numHostID", "numhostid", true},
  };
  // Rows have no names, so the text and pattern go into the failure message.
  for (const auto& c : cases) {
    EXPECT_EQ(wildcardMatch(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
  }
}

}  // namespace
}  // namespace osmi::platform
