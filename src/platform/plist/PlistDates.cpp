/*
 * Converts plist date nodes to and from seconds since 2001-01-01 UTC. Inside the 32-bit range, the
 * library's seconds-and-microseconds value is used. Outside it, dates go through the XML date
 * text, which is read with sscanf and written as a one-node XML list, using the proleptic
 * Gregorian day conversions here.
 */
#include "platform/plist/PlistDates.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace osmi::platform {

namespace {

// 2001-01-01 counted in days from 1970-01-01.
constexpr int64_t kReferenceDay = 11323;
constexpr int64_t kSecondsPerDay = 86400;
// Years 1 to 9999, the range of the XML date text.
constexpr double kEarliest = -63113904000.0;  // 0001-01-01T00:00:00Z
constexpr double kLatest = 252423993599.0;    // 9999-12-31T23:59:59Z

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counting years from March puts the leap day last. For example, 2001-01-01 becomes year 2000,
  // era 5, day 306 of its era, and 5*146097 + 306 - 719468 = 11323, which is kReferenceDay.
  year -= month <= 2 ? 1 : 0;
  // Floors the division for negative years, so each 400-year era of 146097 days starts at a
  // multiple of 400.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

PlistDate dateFromXmlText(plist_t node) {
  char* rawXml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &rawXml, &length);
  std::unique_ptr<char, MallocFree> xml(rawXml);
  if (!xml) {
    return {};
  }
  const char* text = std::strstr(xml.get(), "<date>");
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Gives the empty date when the node has no XML text or its date text lacks any of the six
  // fields.
  if (text == nullptr || std::sscanf(text, "<date>%d-%u-%uT%u:%u:%uZ", &year, &month, &day, &hour,
                                     &minute, &second) != 6) {
    return {};
  }
  // Moves the 1970-based day count to one counted from 2001; the parsed hour, minute and second
  // are used without range checks.
  const int64_t days = daysFromCivil(year, month, day) - kReferenceDay;
  return {static_cast<double>(days * kSecondsPerDay + hour * 3600 + minute * 60 + second)};
}

}  // namespace

PlistDate readDateNode(plist_t node) {
  int32_t seconds = 0;
  int32_t micros = 0;
  plist_get_date_val(node, &seconds, &micros);
  // An out-of-range date comes back as the conversion's overflow value.
  if (seconds == INT32_MIN || seconds == INT32_MAX) {
    // Such a date is re-read from its XML text, which drops any fraction of a second.
    return dateFromXmlText(node);
  }
  return {static_cast<double>(seconds) + static_cast<double>(micros) / 1e6};
}

PlistHandle makeDateNode(const PlistDate& date) {
  double seconds = date.secondsSinceReferenceDate;
  // NaN is stored as the reference date itself.
  if (std::isnan(seconds)) {
    seconds = 0;
  }
  // Strict bounds keep the whole seconds off INT32_MIN and INT32_MAX, which readDateNode treats as
  // overflow.
  if (seconds > INT32_MIN + 1.0 && seconds < INT32_MAX - 1.0) {
    const double whole = std::trunc(seconds);
    const auto micros = static_cast<int32_t>(std::lround((seconds - whole) * 1e6));
    return PlistHandle(plist_new_date(static_cast<int32_t>(whole), micros));
  }
  // Clamps to years 1 to 9999 and rounds down to the whole seconds that the XML text holds.
  seconds = std::floor(std::fmax(kEarliest, std::fmin(kLatest, seconds)));
  const auto total = static_cast<int64_t>(seconds);
  int64_t days = total / kSecondsPerDay;
  int64_t rest = total % kSecondsPerDay;
  // Division truncates toward zero. For example, a total of -2200000000 gives days -25462 and rest
  // -83200, which is corrected to day -25463 at 3200 s, 00:53:20.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0, day = 0;
  // Adds kReferenceDay because civilFromDays counts from 1970.
  civilFromDays(days + kReferenceDay, year, month, day);
  char xml[160];
  const int length =
      std::snprintf(xml, sizeof xml,
                    "<plist version=\"1.0\"><date>%04lld-%02u-%02uT%02d:%02d:%02dZ</date></plist>",
                    static_cast<long long>(year), month, day, static_cast<int>(rest / 3600),
                    static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  plist_t node = nullptr;
  // A failed parse leaves node null, so the returned handle is empty.
  plist_from_xml(xml, static_cast<uint32_t>(length), &node);
  return PlistHandle(node);
}

}  // namespace osmi::platform
