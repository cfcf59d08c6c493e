#pragma once

#include <optional>
#include <string>

namespace osmi::platform {

// How an object prints in a "%@" slot of a log line: a missing one prints
// as "(null)".
inline std::string describe(const std::optional<std::string>& text) {
  return text ? *text : std::string("(null)");
}

}  // namespace osmi::platform
