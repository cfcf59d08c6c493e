/*
 * Checks DateFormatter and currentLocaleName. ScopedEnv sets TZ or locale variables for one scope
 * and restores them, calling tzset so the C library sees each change. The zone tests compare en_US
 * and de_DE output for one fixed instant with the C library's local time under the same TZ. Other
 * tests check an exact UTC sample, over-long TZ values, LC_ALL over LC_TIME over LANG, and a
 * default constructor that follows LC_ALL.
 */
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "platform/time/DateFormatter.h"

namespace osmi::platform {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // Saves the current value, or nullopt when unset, before changing it; setting one name twice
  // saves it twice.
  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    apply(name, value);
  }
  // Restoring newest first leaves the first saved value, the one from before the scope, in place.
  // tzset runs again so later tests see the restored TZ.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      apply(it->first, it->second);
    }
    ::tzset();
  }

 private:
  // nullopt unsets the variable; a value overwrites it, since the third setenv argument is 1.
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// 2026-12-15 05:27:01 UTC.
const auto kInstant = std::chrono::system_clock::time_point(std::chrono::seconds(1797312421));

// localtime_r converts under the TZ last read by tzset, giving the expected fields for the zone
// under test.
std::tm localTime(std::chrono::system_clock::time_point instant) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm fields{};
  ::localtime_r(&seconds, &fields);
  return fields;
}

// ICU puts a narrow no-break space before the day period; any blank will do.
std::string plainBlanks(std::string text) {
  // Each of these three-byte sequences is replaced by one plain blank, searching again from the
  // start after each replacement.
  const std::string narrow = "\xE2\x80\xAF";
  for (auto at = text.find(narrow); at != std::string::npos; at = text.find(narrow)) {
    text.replace(at, narrow.size(), " ");
  }
  return text;
}

struct ZoneCase {
  const char* zone;
};

class DateFormatterZoneTest : public ::testing::TestWithParam<ZoneCase> {};

// The fields must be those of the system time zone, so they are checked
// against the C library's local time under the same TZ.
TEST_P(DateFormatterZoneTest, ShortDateMediumTimeInSystemZone) {
  ScopedEnv env;
  env.set("TZ", std::string(GetParam().zone));
  ::tzset();
  const std::tm local = localTime(kInstant);

  std::smatch match;
  const std::string us = plainBlanks(DateFormatter("en_US").stringFromDate(kInstant));
  ASSERT_TRUE(std::regex_match(
      us, match, std::regex(R"(^(\d{1,2})/(\d{1,2})/(\d{2}), (\d{1,2}):(\d{2}):(\d{2}) (AM|PM)$)")))
      << us;
  EXPECT_EQ(std::stoi(match[1]), local.tm_mon + 1);
  EXPECT_EQ(std::stoi(match[2]), local.tm_mday);
  // tm_year counts from 1900, so 126 for 2026 compares as 26 against the two-digit year.
  EXPECT_EQ(std::stoi(match[3]), local.tm_year % 100);
  // Hours are compared modulo 12 so that 12 AM and hour 0 agree; the AM/PM check below settles
  // which half of the day.
  EXPECT_EQ(std::stoi(match[4]) % 12, local.tm_hour % 12);
  EXPECT_EQ(match[7], local.tm_hour < 12 ? "AM" : "PM");
  EXPECT_EQ(std::stoi(match[5]), local.tm_min);
  EXPECT_EQ(std::stoi(match[6]), 1);

  const std::string de = DateFormatter("de_DE").stringFromDate(kInstant);
  ASSERT_TRUE(std::regex_match(
      de, match, std::regex(R"(^(\d{2})\.(\d{2})\.(\d{2}), (\d{2}):(\d{2}):(\d{2})$)")))
      << de;
  EXPECT_EQ(std::stoi(match[1]), local.tm_mday);
  EXPECT_EQ(std::stoi(match[2]), local.tm_mon + 1);
  EXPECT_EQ(std::stoi(match[4]), local.tm_hour);
}

INSTANTIATE_TEST_SUITE_P(Zones, DateFormatterZoneTest,
                         ::testing::Values(ZoneCase{"UTC"}, ZoneCase{"Asia/Tokyo"},
                                           ZoneCase{"America/New_York"}));

TEST(DateFormatterTest, EnUsSample) {
  ScopedEnv env;
  env.set("TZ", std::string("UTC"));
  ::tzset();
  // In UTC the instant is 05:27:01, so en_US shows 5:27:01 AM with no leading zero on the hour.
  EXPECT_EQ(plainBlanks(DateFormatter("en_US").stringFromDate(kInstant)), "12/15/26, 5:27:01 AM");
}

TEST(DateFormatterTest, LongTimeZoneValueKeepsTheStamp) {
  // Grows by ../zoneinfo/ segments until it is at least 200 characters, and still ends at a path
  // naming UTC.
  std::string longPath = ":/usr/share/zoneinfo/";
  while (longPath.size() < 200) {
    longPath += "../zoneinfo/";
  }
  const struct {
    const char* label;
    std::string tz;
  } cases[] = {
      {"a path to a zone, 200+ characters", longPath + "UTC"},
      {"no zone at all", std::string(300, 'A')},
  };
  for (const auto& row : cases) {
    ScopedEnv env;
    env.set("TZ", row.tz);
    ::tzset();
    // Only the date, minutes and seconds are fixed; the hour depends on how the long value
    // resolves, so any hour passes.
    EXPECT_TRUE(std::regex_search(plainBlanks(DateFormatter("en_US").stringFromDate(kInstant)),
                                  std::regex(R"(^12/15/26, \d{1,2}:27:01 (AM|PM)$)")))
        << row.label;
  }
}

struct LocaleCase {
  const char* label;
  std::optional<std::string> lcAll;
  std::optional<std::string> lcTime;
  std::optional<std::string> lang;
  std::optional<std::string> expected;  // ICU's default when absent
};

TEST(CurrentLocaleNameTest, FollowsPosixPrecedence) {
  const LocaleCase cases[] = {
      {"LC_ALL wins", "de_DE.UTF-8", "fr_FR", "en_GB", "de_DE"},
      {"then LC_TIME", std::nullopt, "fr_FR.UTF-8", "en_GB", "fr_FR"},
      {"an empty value does not count", "", "", "ja_JP.eucJP", "ja_JP"},
      {"C locale", std::nullopt, std::nullopt, "C.UTF-8", "en_US_POSIX"},
      {"POSIX locale", "POSIX", std::nullopt, std::nullopt, "en_US_POSIX"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : cases) {
    ScopedEnv env;
    env.set("LC_ALL", row.lcAll);
    env.set("LC_TIME", row.lcTime);
    env.set("LANG", row.lang);
    // With no locale variable set, the expected name is ICU's current default locale.
    EXPECT_EQ(currentLocaleName(), row.expected.value_or(uloc_getDefault())) << row.label;
  }
}

TEST(DateFormatterTest, DefaultUsesCurrentLocale) {
  ScopedEnv env;
  env.set("LC_ALL", std::string("de_DE.UTF-8"));
  EXPECT_EQ(DateFormatter().stringFromDate(kInstant),
            DateFormatter("de_DE").stringFromDate(kInstant));
}

}  // namespace
}  // namespace osmi::platform
