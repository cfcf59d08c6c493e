#pragma once

#include <optional>
#include <string>

#include "foundation/CustomLogger.h"
#include "support/TempDir.h"

namespace osmi::testing {

// Points the logger into the test's folder: "log" there holds no
// build_date, so entries go bare to the fallback file `fallbackName`.
// Tests restore the fixed places with CustomLogger::setLocations({}).
inline void logInto(const TempDir& dir, const std::string& fallbackName,
                    std::optional<std::string> processName = std::nullopt) {
  CustomLogger::Locations locations;
  locations.logFolder = dir.file("log");
  locations.fallbackFile = dir.file(fallbackName);
  locations.processName = std::move(processName);
  CustomLogger::setLocations(locations);
}

}  // namespace osmi::testing
