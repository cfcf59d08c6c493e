/*
 * Runs one PathWalk with trusted links followed and copies its descriptor, missing flag and reason
 * into a TrustedPath.
 */
#include "platform/files/TrustedPath.h"

namespace osmi::platform {

TrustedPath openTrustedPath(const std::string& path, PathRule rule, PathEnd end) {
  PathWalk walk(rule);
  TrustedPath result;
  result.fd = walk.open(path, end);
  result.missing = walk.missing;
  result.why = walk.why;
  return result;
}

bool isTrustedProgram(const std::string& path, std::string* why) {
  const auto program = openTrustedPath(path, PathRule::kOnlyRootCanChange, PathEnd::kProgram);
  if (!program.fd && why != nullptr) {
    *why = program.missing ? std::string() : program.why;
  }
  return program.fd.valid();
}

}  // namespace osmi::platform
