#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace osmi::platform {

// Formats `when` with a fixed ICU date pattern such as "MM/dd/yyyy HH:mm:ss".
// The locale is always en_US_POSIX: with the process's locale a fixed
// pattern still gives that locale's digits and calendar (a Buddhist year in
// Thai, Arabic-Indic digits in Arabic), which a machine reader cannot parse.
// The time zone is the system's, or `timeZoneId` (an Olson name) when given.
// Empty when ICU cannot format.
std::string formatFixedPattern(const std::string& pattern,
                               std::chrono::system_clock::time_point when,
                               const std::optional<std::string>& timeZoneId = std::nullopt);

}  // namespace osmi::platform
