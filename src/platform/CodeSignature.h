#pragma once

#include <string>

namespace osmi::platform {

// What Gatekeeper is asked to judge: an installer package or an application
// (a bundle that will be executed).
enum class SignedCodeKind {
  kInstallerPackage,
  kApplication,
};

// Gatekeeper's assessment tool.
inline constexpr const char* kAssessmentTool = "/usr/sbin/spctl";

// True when Gatekeeper accepts the code at path for its kind:
// `spctl --assess --type install|execute <path>` exits 0. A tool that is
// missing or cannot be started means rejected.
bool isCodeSignatureAccepted(const std::string& path, SignedCodeKind kind,
                             const std::string& assessmentTool = kAssessmentTool);

// A path as a tool argument that no tool can take for an option: a relative
// path that begins with "-" gets "./" in front.
std::string pathArgument(const std::string& path);

}  // namespace osmi::platform
