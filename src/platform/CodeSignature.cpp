/*
 * Asks spctl to judge a path, passing it through pathArgument so that a leading dash cannot be
 * read as an option.
 */
#include "platform/CodeSignature.h"

#include "platform/Subprocess.h"

namespace osmi::platform {

bool isCodeSignatureAccepted(const std::string& path, SignedCodeKind kind,
                             const std::string& assessmentTool) {
  const char* type = kind == SignedCodeKind::kInstallerPackage ? "install" : "execute";
  return runAndWait({assessmentTool, "--assess", "--type", type, pathArgument(path)}) == 0;
}

std::string pathArgument(const std::string& path) {
  // For example, "-x" becomes "./-x", while "/a" and "" pass unchanged.
  if (!path.empty() && path.front() == '-') {
    return "./" + path;
  }
  return path;
}

}  // namespace osmi::platform
