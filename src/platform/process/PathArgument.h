#pragma once

#include <string>

namespace osmi::platform {

// A path as a tool argument that no tool can take for an option: a relative
// path that begins with "-" gets "./" in front.
std::string pathArgument(const std::string& path);

}  // namespace osmi::platform
