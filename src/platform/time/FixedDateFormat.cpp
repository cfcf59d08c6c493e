/*
 * Builds a SimpleDateFormat on each call from the caller's pattern under en_US_POSIX, gives it the
 * named zone or the host's, and formats one instant, counted in milliseconds, as UTF-8.
 */
#include "platform/time/FixedDateFormat.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace osmi::platform {

std::string formatFixedPattern(const std::string& pattern,
                               std::chrono::system_clock::time_point when,
                               const std::optional<std::string>& timeZoneId) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(pattern), icu::Locale("en_US_POSIX"),
                                  status);
  if (U_FAILURE(status)) {
    return {};
  }
  std::unique_ptr<icu::TimeZone> zone(
      timeZoneId ? icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZoneId))
                 : icu::TimeZone::detectHostTimeZone());
  if (!zone) {
    return {};
  }
  // adoptTimeZone takes ownership, so the unique_ptr lets go of the zone rather than freeing it.
  formatter.adoptTimeZone(zone.release());

  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  icu::UnicodeString text;
  formatter.format(static_cast<UDate>(millis.count()), text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace osmi::platform
