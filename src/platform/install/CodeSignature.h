#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/process/BoundedRun.h"

namespace osmi::platform {

// What Gatekeeper is asked to judge: an installer package or an application
// (a bundle that will be executed).
enum class SignedCodeKind {
  kInstallerPackage,
  kApplication,
};

// Gatekeeper's assessment tool, and the tools that name a signer.
inline constexpr const char* kAssessmentTool = "/usr/sbin/spctl";
inline constexpr const char* kPackageSignatureTool = "/usr/sbin/pkgutil";
inline constexpr const char* kCodeSignatureTool = "/usr/bin/codesign";

// More than a package's signature report ever holds; a longer one is
// refused.
inline constexpr std::size_t kSignatureReportLimit = 64 * 1024;

// How long one run of any of these tools may take. One still running then
// is ended with all it started, and its verdict counts as a refusal.
inline constexpr std::chrono::seconds kSignatureToolDeadline{300};

// A tool's deadline, and whether the tool was ended at it.
struct ToolDeadline {
  std::chrono::milliseconds limit = kSignatureToolDeadline;
  bool passed = false;
  DeadlineClock clock;  // empty: the steady clock
};

// True when Gatekeeper accepts the code at path for its kind:
// `spctl --assess --type install|execute <path>` exits 0. A tool that is
// missing or cannot be started means rejected. Gatekeeper takes any
// Developer ID and, switched off, everything: it is no check of the signer.
// Each tool below runs within the deadline given (kSignatureToolDeadline
// when none is), which notes whether it was passed, and keeps `heldFd`
// open while it runs when one is given (the locked folder that holds the
// code; see SpawnOptions::inheritedFd).
bool isCodeSignatureAccepted(const std::string& path, SignedCodeKind kind,
                             const std::string& assessmentTool = kAssessmentTool,
                             ToolDeadline* deadline = nullptr, int heldFd = -1);

// An Apple team identifier: ten upper-case letters or digits.
bool isTeamIdentifier(std::string_view text);

// The team whose Developer ID signs the installers this build trusts
// (OSMI_INSTALLER_TEAM_ID, LogMeIn's unless configured otherwise); empty
// when the build was configured with an empty or malformed one.
std::string builtInInstallerTeam();

// True when a report of `pkgutil --check-signature` says the package is
// signed with a Developer ID Installer certificate of the team: status
// "signed by a developer certificate issued by Apple for distribution"
// and the chain's first certificate "Developer ID Installer: <name>
// (<team>)". A status or chain heading that appears twice (a package name
// can carry lines of its own) is refused, as is any team that is not a
// team identifier.
bool isDeveloperIdInstallerReport(std::string_view report, std::string_view team);

// `pkgutil --check-signature <path>` exits 0 and its report names the
// team, as above.
bool isPackageSignedByTeam(const std::string& path, const std::string& team,
                           const std::string& packageTool = kPackageSignatureTool,
                           ToolDeadline* deadline = nullptr, int heldFd = -1);

// `codesign --verify --deep --strict` accepts the application against the
// requirement of a Developer ID application of the team: Apple's anchor,
// the Developer ID authority's marker on the intermediate certificate, the
// Developer ID Application marker and the team on the leaf.
bool isApplicationSignedByTeam(const std::string& path, const std::string& team,
                               const std::string& codeTool = kCodeSignatureTool,
                               ToolDeadline* deadline = nullptr, int heldFd = -1);

}  // namespace osmi::platform
