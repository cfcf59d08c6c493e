#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace osmi::testing {

// Sets TZ for its lifetime and restores what was there, so that "the
// system time zone" is one the test chose, whatever the machine runs in.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    if (const char* current = std::getenv("TZ")) {
      previous_ = current;
    }
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Zones on either side of UTC, far enough off to change the date.
inline constexpr const char* kZoneEastOfUtc = "Asia/Tokyo";           // UTC+9
inline constexpr const char* kZoneWestOfUtc = "America/Los_Angeles";  // UTC-8 in winter

}  // namespace osmi::testing
