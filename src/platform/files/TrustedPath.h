#pragma once

#include <string>

#include "platform/files/PathWalk.h"
#include "platform/files/UniqueFd.h"

namespace osmi::platform {

struct TrustedPath {
  UniqueFd fd;           // the folder or the opened file; invalid on failure
  bool missing = false;  // the failure is only that something on the way is missing
  std::string why;       // on failure: the component that stopped the walk, and why
};

// What stands at path, reached under the rule; a file is opened read-only
// without following a last link that does not pass, and never blocks.
TrustedPath openTrustedPath(const std::string& path, PathRule rule, PathEnd end);

// Whether root may run the program at path: it and every folder above it
// pass kOnlyRootCanChange, so that nobody else can swap it before it
// starts. False otherwise, with the reason in *why, left empty when the
// program is only missing.
bool isTrustedProgram(const std::string& path, std::string* why);

}  // namespace osmi::platform
