#include "platform/install/CodeSignature.h"

#include <optional>
#include <utility>
#include <vector>

#include "InstallerTeamDefault.h"
#include "platform/process/BoundedRun.h"
#include "platform/process/PathArgument.h"

namespace osmi::platform {
namespace {

constexpr std::string_view kDistributionStatus =
    "Status: signed by a developer certificate issued by Apple for distribution";
constexpr std::string_view kChainHeading = "Certificate Chain:";
constexpr std::string_view kFirstInstallerCertificate = "1. Developer ID Installer: ";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> trimmedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(trimmed(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// "1. Developer ID Installer: <name> (<team>)", the team in the last
// parentheses, which end the line: a name may hold parentheses of its own.
bool namesInstallerOfTeam(std::string_view entry, std::string_view team) {
  if (entry.substr(0, kFirstInstallerCertificate.size()) != kFirstInstallerCertificate) {
    return false;
  }
  const std::string_view rest = entry.substr(kFirstInstallerCertificate.size());
  const auto open = rest.rfind('(');
  if (rest.empty() || rest.back() != ')' || open == std::string_view::npos || open < 2 ||
      rest[open - 1] != ' ' || trimmed(rest.substr(0, open - 1)).empty()) {
    return false;
  }
  return rest.substr(open + 1, rest.size() - open - 2) == team;
}

// Runs the tool within its deadline, noting whether it was passed.
TimedOutcome runWithin(const std::vector<std::string>& argv, ToolDeadline* deadline, int heldFd,
                       std::optional<std::size_t> outputLimit = std::nullopt) {
  const std::chrono::milliseconds limit = deadline ? deadline->limit : kSignatureToolDeadline;
  TimedOutcome outcome = runWithDeadline(argv, limit, outputLimit, heldFd,
                                         deadline ? deadline->clock : DeadlineClock{});
  if (deadline) {
    deadline->passed = outcome.overdue;
  }
  return outcome;
}

// The tool ended by itself, in time, with exit 0.
bool passes(const std::vector<std::string>& argv, ToolDeadline* deadline, int heldFd) {
  const TimedOutcome outcome = runWithin(argv, deadline, heldFd);
  return !outcome.overdue && outcome.status == 0;
}

// The tool's standard output, when it exits 0 in time having written no
// more than kSignatureReportLimit bytes. A tool that writes more is
// stopped.
std::optional<std::string> reportOf(const std::vector<std::string>& argv, ToolDeadline* deadline,
                                    int heldFd) {
  TimedOutcome outcome = runWithin(argv, deadline, heldFd, kSignatureReportLimit);
  if (outcome.overdue || outcome.outputTooLong || outcome.status != 0) {
    return std::nullopt;
  }
  return std::move(outcome.output);
}

}  // namespace

bool isCodeSignatureAccepted(const std::string& path, SignedCodeKind kind,
                             const std::string& assessmentTool, ToolDeadline* deadline,
                             int heldFd) {
  const char* type = kind == SignedCodeKind::kInstallerPackage ? "install" : "execute";
  return passes({assessmentTool, "--assess", "--type", type, pathArgument(path)}, deadline, heldFd);
}

bool isTeamIdentifier(std::string_view text) {
  if (text.size() != 10) {
    return false;
  }
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

std::string builtInInstallerTeam() {
  const std::string team = OSMI_INSTALLER_TEAM_ID_DEFAULT;
  return isTeamIdentifier(team) ? team : std::string();
}

bool isDeveloperIdInstallerReport(std::string_view report, std::string_view team) {
  if (!isTeamIdentifier(team)) {
    return false;
  }
  const auto lines = trimmedLines(report);
  std::size_t statuses = 0;
  std::size_t chains = 0;
  bool pinned = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].substr(0, 7) == "Status:") {
      ++statuses;
      if (lines[i] != kDistributionStatus) {
        return false;
      }
    } else if (lines[i] == kChainHeading) {
      ++chains;
      pinned = i + 1 < lines.size() && namesInstallerOfTeam(lines[i + 1], team);
    }
  }
  return statuses == 1 && chains == 1 && pinned;
}

bool isPackageSignedByTeam(const std::string& path, const std::string& team,
                           const std::string& packageTool, ToolDeadline* deadline, int heldFd) {
  if (!isTeamIdentifier(team)) {
    return false;
  }
  const auto report =
      reportOf({packageTool, "--check-signature", pathArgument(path)}, deadline, heldFd);
  return report && isDeveloperIdInstallerReport(*report, team);
}

bool isApplicationSignedByTeam(const std::string& path, const std::string& team,
                               const std::string& codeTool, ToolDeadline* deadline, int heldFd) {
  // The team goes into the requirement's text: only a team identifier may.
  if (!isTeamIdentifier(team)) {
    return false;
  }
  // Apple's form for Developer ID applications: the Developer ID authority
  // (2.6) issued the leaf, which is a Developer ID Application certificate
  // (1.13) of the team. Other certificates of the team (development, App
  // Store, installer) carry other markers.
  const std::string requirement =
      "=anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] and "
      "certificate leaf[field.1.2.840.113635.100.6.1.13] and certificate leaf[subject.OU] = \"" +
      team + "\"";
  return passes({codeTool, "--verify", "--deep", "--strict", "-R", requirement, pathArgument(path)},
                deadline, heldFd);
}

}  // namespace osmi::platform
