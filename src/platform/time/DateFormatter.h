#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace osmi::platform {

// The platform's current locale as an ICU locale name: the POSIX locale
// environment for times (LC_ALL, then LC_TIME, then LANG; empty ones do not
// count), its codeset dropped, "C" and "POSIX" read as "en_US_POSIX"; ICU's
// default locale when none is set.
std::string currentLocaleName();

// Renders instants with the short date style and the medium time style of a
// locale, in the system time zone, e.g. "12/16/26, 5:27:01 AM" for en_US.
class DateFormatter {
 public:
  // The current locale.
  DateFormatter();
  explicit DateFormatter(const std::string& localeName);
  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  // UTF-8 text; empty when ICU could not build the formatter or render.
  std::string stringFromDate(std::chrono::system_clock::time_point date) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace osmi::platform
