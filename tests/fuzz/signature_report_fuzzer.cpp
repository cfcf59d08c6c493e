// A package's signature report is pkgutil's text about a file that anyone in
// the agent's group could have put there, its name included. Whatever the
// bytes, the report parser must not fault, and it may pass a report only
// when the report holds the status and the team's installer certificate.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/install/CodeSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kTeam = "Q1W2E3R4T5";
  if (osmi::platform::isDeveloperIdInstallerReport(report, kTeam)) {
    const bool holdsStatus =
        report.find("Status: signed by a developer certificate issued by Apple for distribution") !=
        std::string_view::npos;
    const bool holdsCertificate =
        report.find("1. Developer ID Installer: ") != std::string_view::npos &&
        report.find("(Q1W2E3R4T5)") != std::string_view::npos;
    if (!holdsStatus || !holdsCertificate) {
      std::abort();
    }
  }
  // No team passes nothing.
  if (osmi::platform::isDeveloperIdInstallerReport(report, "")) {
    std::abort();
  }
  return 0;
}
