/*
 * Turns the POSIX locale environment into an ICU locale name and renders instants with an ICU date
 * format bound to that locale and the host's time zone. The constructor opens the format once and
 * keeps it in Impl. When the zone lookup or udat_open fails it keeps no format, and stringFromDate
 * then returns empty text. Rendering goes through UTF-16 and is converted to UTF-8 at the end.
 */
#include "platform/time/DateFormatter.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <vector>

namespace osmi::platform {
namespace {

struct UDateFormatCloser {
  void operator()(UDateFormat* format) const { udat_close(format); }
};
using UniqueDateFormat = std::unique_ptr<UDateFormat, UDateFormatCloser>;

std::string canonicalLocale(const std::string& posixName) {
  // "de_DE.UTF-8@euro" -> "de_DE@euro": ICU has no use for the codeset.
  std::string name = posixName;
  const auto dot = name.find('.');
  if (dot != std::string::npos) {
    const auto at = name.find('@', dot);
    // Only an '@' after the dot ends the erase, so a modifier after the codeset stays; without one
    // the erase runs to the end: "en_US.UTF-8" becomes "en_US".
    name.erase(dot, at == std::string::npos ? std::string::npos : at - dot);
  }
  if (name == "C" || name == "POSIX") {
    return "en_US_POSIX";
  }
  UErrorCode status = U_ZERO_ERROR;
  char canonical[ULOC_FULLNAME_CAPACITY] = {};
  uloc_canonicalize(name.c_str(), canonical, sizeof(canonical), &status);
  // A name too long for the buffer comes back unterminated with only a warning, so that warning
  // counts as failure here, as does an empty result.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || canonical[0] == '\0') {
    return uloc_getDefault();
  }
  return canonical;
}

}  // namespace

std::string currentLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      return canonicalLocale(value);
    }
  }
  return uloc_getDefault();
}

struct DateFormatter::Impl {
  UniqueDateFormat format;
};

DateFormatter::DateFormatter() : DateFormatter(currentLocaleName()) {}

DateFormatter::DateFormatter(const std::string& localeName) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  // The host's zone, not ICU's default, which a library may have changed.
  // Its name may be longer than any zone ICU knows (a TZ value is anything).
  std::vector<UChar> zone(128);
  int32_t zoneLength =
      ucal_getHostTimeZone(zone.data(), static_cast<int32_t>(zone.size()), &status);
  // Both a too-small buffer and one filled exactly, with no room for the terminator, give the
  // needed length; the second call gets that length plus one.
  if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
    zone.resize(static_cast<size_t>(zoneLength) + 1);
    status = U_ZERO_ERROR;
    zoneLength = ucal_getHostTimeZone(zone.data(), static_cast<int32_t>(zone.size()), &status);
  }
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
    return;
  }
  // udat_open takes the time style before the date style, so this is a medium time with a short
  // date; the zone is passed with its measured length.
  impl_->format.reset(udat_open(UDAT_MEDIUM, UDAT_SHORT, localeName.c_str(), zone.data(),
                                zoneLength, nullptr, 0, &status));
  if (U_FAILURE(status)) {
    impl_->format.reset();
  }
}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::stringFromDate(std::chrono::system_clock::time_point date) const {
  if (!impl_->format) {
    return {};
  }
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  std::vector<UChar> text(64);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = udat_format(impl_->format.get(), static_cast<UDate>(millis), text.data(),
                               static_cast<int32_t>(text.size()), nullptr, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    text.resize(static_cast<size_t>(length) + 1);
    status = U_ZERO_ERROR;
    length = udat_format(impl_->format.get(), static_cast<UDate>(millis), text.data(),
                         static_cast<int32_t>(text.size()), nullptr, &status);
  }
  if (U_FAILURE(status)) {
    return {};
  }
  // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair (two units) becomes
  // four, so 20 units need at most 60 bytes plus the terminator.
  std::string utf8(static_cast<size_t>(length) * 3 + 1, '\0');
  int32_t utf8Length = 0;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8Length, text.data(), length,
              &status);
  if (U_FAILURE(status)) {
    return {};
  }
  utf8.resize(static_cast<size_t>(utf8Length));
  return utf8;
}

}  // namespace osmi::platform
