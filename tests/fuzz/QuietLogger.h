#pragma once

#include <cstdio>
#include <cstdlib>

#include "foundation/CustomLogger.h"

namespace osmi::fuzzing {

// The log echo is only noise while fuzzing, and the log file goes nowhere:
// its folder does not exist.
inline void quietLogger(const char* processName) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::abort();
  }
  CustomLogger::Locations locations;
  locations.logFolder = "/nonexistent-osmi-fuzz/log";
  locations.fallbackFile = "/nonexistent-osmi-fuzz/fallback.log";
  locations.processName = processName;
  CustomLogger::setLocations(locations);
}

}  // namespace osmi::fuzzing
