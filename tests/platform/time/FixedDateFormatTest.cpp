/*
 * Checks formatFixedPattern with the fixed MM/dd/yyyy HH:mm:ss pattern. It formats in a named
 * zone, or in the system zone when none is given. The output keeps the same ASCII digits and
 * Gregorian calendar whatever ICU default locale is set.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <chrono>
#include <string>

#include "platform/time/FixedDateFormat.h"
#include "support/ScopedTimeZone.h"

namespace osmi::platform {
namespace {

using std::chrono::system_clock;

constexpr const char* kPattern = "MM/dd/yyyy HH:mm:ss";

// 2024-01-02 15:04:05 UTC.
const system_clock::time_point kInstant = system_clock::from_time_t(1704207845);

TEST(FixedDateFormat, FormatsThePatternInTheGivenZone) {
  EXPECT_EQ(formatFixedPattern(kPattern, kInstant, "UTC"), "01/02/2024 15:04:05");
  // Tokyo is nine hours ahead of UTC, so 15:04:05 on the 2nd becomes 00:04:05 on the 3rd.
  EXPECT_EQ(formatFixedPattern(kPattern, kInstant, "Asia/Tokyo"), "01/03/2024 00:04:05");
}

// The process's locale must not bring its own digits or calendar.
TEST(FixedDateFormat, IgnoresTheProcessLocale) {
  const icu::Locale saved = icu::Locale::getDefault();
  for (const char* locale : {"th_TH", "ar_EG", "fa_IR", "ja_JP@calendar=japanese"}) {
    SCOPED_TRACE(locale);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    EXPECT_EQ(formatFixedPattern(kPattern, kInstant, "UTC"), "01/02/2024 15:04:05");
  }
  UErrorCode status = U_ZERO_ERROR;
  // Puts the saved default back so later tests do not run under the loop's last locale.
  icu::Locale::setDefault(saved, status);
}

TEST(FixedDateFormat, DefaultsToTheSystemZone) {
  testing::ScopedTimeZone zone(testing::kZoneEastOfUtc);
  EXPECT_EQ(formatFixedPattern(kPattern, kInstant), "01/03/2024 00:04:05");
}

}  // namespace
}  // namespace osmi::platform
