/*
 * Tests the install-time signature checks. isTeamIdentifier is checked on its own, and
 * isDeveloperIdInstallerReport is checked against report text written by the helpers below, which
 * vary one thing at a time. isPackageSignedByTeam and isApplicationSignedByTeam are checked by
 * running a StandInTool at a path the test gives. Each run's arguments are recorded, so each case
 * checks both the verdict and the exact command line. The last test shows that a malformed team
 * ends both checks before any tool runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/install/CodeSignature.h"
#include "platform/process/Subprocess.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

using testing::StandInBehaviour;
using testing::StandInTool;
using testing::TempDir;
using Strings = std::vector<std::string>;

// A well-formed team of ten upper-case letters or digits. The pinned requirement expected from
// codesign below spells it out literally.
constexpr const char* kTeam = "Q1W2E3R4T5";
// The only status text any case here lets pass. The development status, the status trusted by
// macOS and this text with " (revoked)" added all fail.
constexpr const char* kDistribution =
    "signed by a developer certificate issued by Apple for distribution";

// A report as pkgutil --check-signature lays it out, after the line that
// names the package.
std::string body(const std::string& status, const std::string& first,
                 const std::string& second = "Developer ID Certification Authority") {
  // A status line, a notarization line, then a three-entry chain. The cases show that only entry 1
  // may carry the team's installer certificate: the same certificate passed as `second` fails.
  return "   Status: " + status +
         "\n"
         "   Notarization: trusted by the Apple notary service\n"
         "   Certificate Chain:\n"
         "    1. " +
         first +
         "\n"
         "       Expires: 2031-12-01 10:00:00 +0000\n"
         "    2. " +
         second +
         "\n"
         "    3. Apple Root CA\n\n";
}

std::string report(const std::string& status, const std::string& first,
                   const std::string& second = "Developer ID Certification Authority") {
  // The name line comes first. The cases with multi-line names show that a status or chain heading
  // quoted inside the name must not be read as the report's own.
  return "Package \"LogMeIn.pkg\":\n" + body(status, first, second);
}

// For example, installer("LogMeIn, Inc.", "Q1W2E3R4T5") gives "Developer ID Installer: LogMeIn,
// Inc. (Q1W2E3R4T5)".
std::string installer(const std::string& name, const std::string& team) {
  return "Developer ID Installer: " + name + " (" + team + ")";
}

// Each listed string fails: empty, nine and eleven characters, lower case, a quote, a space and a
// trailing newline. A quote or space matters because the team is written into a quoted requirement
// string.
TEST(CodeSignature, TeamIdentifiersAreTenUpperCaseLettersOrDigits) {
  EXPECT_TRUE(isTeamIdentifier("Q1W2E3R4T5"));
  EXPECT_TRUE(isTeamIdentifier("0000000000"));
  for (const char* malformed :
       {"", "Q1W2E3R4T", "Q1W2E3R4T5X", "q1w2e3r4t5", "Q1W2E3R4T\"", "Q1W2E 3R4T", "Q1W2E3R4T\n"}) {
    // Streaming the string names the failing input in gtest's message.
    EXPECT_FALSE(isTeamIdentifier(malformed)) << malformed;
  }
}

TEST(CodeSignature, ReportPassesOnlyForTheTeamsDeveloperIdInstaller) {
  // Kept whole so that the two name-smuggling cases can embed a passing report inside the package
  // name.
  const std::string genuine = report(kDistribution, installer("LogMeIn, Inc.", kTeam));
  const struct {
    const char* name;
    std::string report;
    bool passes;
  } cases[] = {
      {"LogMeIn's Developer ID Installer", genuine, true},
      {"a maker whose name holds parentheses",
       report(kDistribution, installer("LogMeIn (Europe) Ltd", kTeam)), true},
      {"another team", report(kDistribution, installer("Other Maker", "ZZZZZ99999")), false},
      {"the team in other letter case",
       report(kDistribution, installer("LogMeIn, Inc.", "q1w2e3r4t5")), false},
      // Only the last parentheses, at the end of the line, name the team.
      {"the team inside another maker's name",
       report(kDistribution, installer("Evil (Q1W2E3R4T5)", "ZZZZZ99999")), false},
      {"text after the team",
       report(kDistribution, installer("LogMeIn, Inc.", kTeam) + " (expired)"), false},
      {"a longer team", report(kDistribution, installer("LogMeIn, Inc.", "Q1W2E3R4T5X")), false},
      {"no maker's name", report(kDistribution, "Developer ID Installer: (Q1W2E3R4T5)"), false},
      {"an application certificate",
       report(kDistribution, "Developer ID Application: LogMeIn, Inc. (Q1W2E3R4T5)"), false},
      {"a Mac App Store installer certificate",
       report(kDistribution, "3rd Party Mac Developer Installer: LogMeIn, Inc. (Q1W2E3R4T5)"),
       false},
      {"the team's certificate second in the chain",
       report(kDistribution, installer("Other Maker", "ZZZZZ99999"),
              installer("LogMeIn, Inc.", kTeam)),
       false},
      // Development certificates sign for the maker's own test machines.
      {"for development",
       report("signed by a developer certificate issued by Apple for development",
              installer("LogMeIn, Inc.", kTeam)),
       false},
      {"signed by a certificate macOS merely trusts",
       report("signed by a certificate trusted by macOS", installer("LogMeIn, Inc.", kTeam)),
       false},
      {"no signature", "Package \"LogMeIn.pkg\":\n   Status: no signature\n", false},
      {"a status with more to it",
       report(std::string(kDistribution) + " (revoked)", installer("LogMeIn, Inc.", kTeam)), false},
      {"no chain", "Package \"LogMeIn.pkg\":\n   Status: " + std::string(kDistribution) + "\n",
       false},
      {"a chain heading with no entry after it",
       "   Status: " + std::string(kDistribution) + "\n   Certificate Chain:\n", false},
      // The report begins with the package's name, and a name can hold
      // lines: a genuine report there, before another maker's own.
      {"a name that carries LogMeIn's report",
       "Package \"LogMeIn\n" + genuine + ".pkg\":\n" +
           body(kDistribution, installer("Other Maker", "ZZZZZ99999")),
       false},
      {"a name that carries a chain heading",
       "Package \"LogMeIn\n   Certificate Chain:\n    1. " + installer("LogMeIn, Inc.", kTeam) +
           "\n.pkg\":\n" + body(kDistribution, installer("Other Maker", "ZZZZZ99999")),
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    // c.name is streamed so that a failure names its case.
    EXPECT_EQ(isDeveloperIdInstallerReport(c.report, kTeam), c.passes) << c.name;
  }
  // No team, or one that is none, trusts nothing, whatever the report says.
  EXPECT_FALSE(isDeveloperIdInstallerReport(report(kDistribution, installer("LogMeIn", "")), ""));
  // A lower-case team matches its own lower-case report exactly. It is still refused, since it is
  // not a team identifier.
  EXPECT_FALSE(isDeveloperIdInstallerReport(
      report(kDistribution, installer("LogMeIn", "q1w2e3r4t5")), "q1w2e3r4t5"));
}

class SignerTool : public ::testing::Test {
 protected:
  std::string package() const { return dir_.file("LogMeIn.pkg"); }
  TempDir dir_;
};

TEST_F(SignerTool, PackagePassesOnlyWithACompleteReportAndExitZero) {
  const std::string genuine = report(kDistribution, installer("LogMeIn, Inc.", kTeam));
  // Blank lines up to `size` bytes in all, after the genuine report.
  auto paddedTo = [&](std::size_t size) {
    // The genuine report followed by newlines made from /dev/zero, so the output is exactly `size`
    // bytes. For example, a 300-byte report padded to 1000 gets 700 newlines.
    return StandInBehaviour().printing(genuine).running(
        "head -c " + std::to_string(size - genuine.size()) + " /dev/zero | tr '\\000' '\\n'");
  };
  const struct {
    const char* name;
    StandInBehaviour behaviour;
    bool passes;
  } cases[] = {
      {"the team's report", testing::packageSignedBy(kTeam), true},
      {"another team's report", testing::packageSignedBy("ZZZZZ99999"), false},
      {"unsigned", testing::packageUnsigned(), false},
      {"the team's report, but a failing exit", testing::packageSignedBy(kTeam).exitingWith(1),
       false},
      {"a report of the largest size taken", paddedTo(kSignatureReportLimit), true},
      {"one byte more", paddedTo(kSignatureReportLimit + 1), false},
      // Stopped, rather than read for ever.
      {"output without end", StandInBehaviour().printing(genuine).running("exec yes ''"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case records into its own file, named after the case, so runs from earlier cases do not
    // add up.
    StandInTool pkgutil(dir_.file("pkgutil"), c.behaviour, dir_.file(std::string(c.name)));
    EXPECT_EQ(isPackageSignedByTeam(package(), kTeam, pkgutil.path()), c.passes);
    // Exactly one run per case, even for a failing exit or output without end.
    ASSERT_EQ(pkgutil.runs().size(), 1u);
    EXPECT_EQ(pkgutil.runs()[0].arguments, (Strings{"--check-signature", package()}));
  }
  // A tool that cannot be started gives false, not a pass.
  EXPECT_FALSE(isPackageSignedByTeam(package(), kTeam, dir_.file("no-such-pkgutil")));
}

TEST_F(SignerTool, ApplicationPassesOnlyTheTeamsDeveloperIdApplicationChain) {
  using testing::appleDevelopmentChain;
  using testing::CertificateChain;
  using testing::developerIdApplicationChain;
  const std::string app = dir_.file("LogMeIn Installer.app");
  // The reference chain. Every row below except the first differs from it in one respect.
  const CertificateChain ours = developerIdApplicationChain(kTeam);
  // Our chain with one thing changed: each clause of the pin has a row.
  auto changed = [&](auto change) {
    // A copy, so that each mutation leaves `ours` untouched for the other rows.
    CertificateChain chain = ours;
    change(chain);
    return chain;
  };
  const struct {
    const char* name;
    CertificateChain chain;
    bool passes;
  } cases[] = {
      {"the team's Developer ID Application", ours, true},
      {"another team's Developer ID Application", developerIdApplicationChain("ZZZZZ99999"), false},
      {"the team's Apple Development certificate", appleDevelopmentChain(kTeam), false},
      {"the team's Mac App Store certificate", testing::macAppStoreChain(kTeam), false},
      {"the team's Developer ID Installer certificate", testing::developerIdInstallerChain(kTeam),
       false},
      {"our chain under a root that is not Apple's",
       changed([](CertificateChain& c) { c.appleAnchor = false; }), false},
      {"the Developer ID Application marker under another Apple authority",
       changed([](CertificateChain& c) {
         // Takes the intermediate from a development chain, so certificate 1 lacks the Developer
         // ID Application marker the pin asks of it.
         c.certificates[1] = appleDevelopmentChain(kTeam).certificates[1];
       }),
       false},
      {"the authority's marker on the leaf instead", changed([](CertificateChain& c) {
         // Moves the intermediate's marker onto the leaf. The pin asks for it at position 1, not
         // anywhere in the chain.
         c.certificates[0].markers.push_back(c.certificates[1].markers[0]);
         c.certificates[1].markers.clear();
       }),
       false},
      {"the team on the intermediate only", changed([](CertificateChain& c) {
         // The team moves to the intermediate's OU. The pin reads subject.OU only from the leaf.
         c.certificates[1].organisationalUnit = kTeam;
         c.certificates[0].organisationalUnit = "ZZZZZ99999";
       }),
       false},
      {"the team in other letter case",
       changed([](CertificateChain& c) { c.certificates[0].organisationalUnit = "q1w2e3r4t5"; }),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInTool codesign(dir_.file("codesign"), testing::applicationSignedWith(c.chain),
                         dir_.file(std::string(c.name)));
    EXPECT_EQ(isApplicationSignedByTeam(app, kTeam, codesign.path()), c.passes);
    ASSERT_EQ(codesign.runs().size(), 1u);
    EXPECT_EQ(codesign.runs()[0].arguments,
              (Strings{"--verify", "--deep", "--strict", "-R",
                       "=anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] "
                       "and certificate leaf[field.1.2.840.113635.100.6.1.13] and certificate "
                       "leaf[subject.OU] = \"Q1W2E3R4T5\"",
                       app}));
  }
  // A path that looks like an option stays a path.
  StandInTool codesign(dir_.file("codesign"), testing::applicationSignedBy(kTeam));
  // A path starting with "-" must reach codesign as "./-x.app", or it would be parsed as an
  // option.
  EXPECT_TRUE(isApplicationSignedByTeam("-x.app", kTeam, codesign.path()));
  EXPECT_EQ(codesign.runs().back().arguments.back(), "./-x.app");
  // A missing tool fails the check.
  EXPECT_FALSE(isApplicationSignedByTeam(app, kTeam, dir_.file("no-such-codesign")));
}

// The codesign stand-in judges requirements as codesign would, so that a
// pin that is too wide fails above; what it cannot read fails too.
TEST_F(SignerTool, CodesignStandInEvaluatesTheRequirement) {
  const std::string pin =
      "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] and certificate "
      "leaf[field.1.2.840.113635.100.6.1.13] and certificate leaf[subject.OU] = \"Q1W2E3R4T5\"";
  // Unlike `pin`, this asks nothing of the intermediate or the leaf's marker, so it lets the
  // team's development chain pass.
  const std::string teamOnly = "anchor apple generic and certificate leaf[subject.OU] = Q1W2E3R4T5";
  const auto developerId = testing::developerIdApplicationChain(kTeam);
  const auto development = testing::appleDevelopmentChain(kTeam);
  // Raw wait statuses: exit 0, 3 and 1.
  constexpr int kHolds = 0, kFails = 3 << 8, kUnreadable = 1 << 8;
  const struct {
    std::string requirement;
    testing::CertificateChain chain;
    int exitStatus;
  } cases[] = {
      {"=" + pin, developerId, kHolds},
      {"=" + pin, development, kFails},
      // A team-only pin takes the team's development certificate.
      {"=" + teamOnly, development, kHolds},
      {"=certificate root[subject.OU] = \"Apple Certification Authority\"", developerId, kHolds},
      {"=certificate 2[field.1.2.840.113635.100.6.2.6]", developerId, kFails},
      {"=certificate 3[field.1.2.840.113635.100.6.2.6]", developerId, kFails},
      {"=certificate leaf[subject.OU] = \"Q1W2E3R4T\"", developerId, kFails},
      // Read whole before the answer: an unknown term after a failing one.
      {"=certificate leaf[subject.OU] = X and identifier foo", developerId, kUnreadable},
      {pin, developerId, kUnreadable},  // a path to a requirement file
      {"=anchor apple generic or certificate leaf[subject.OU] = X", developerId, kUnreadable},
      {"=(anchor apple generic)", developerId, kUnreadable},
      {"=anchor apple", developerId, kUnreadable},
      {"=certificate leaf[field.1.2.840.113635.100.6.1.13] exists", developerId, kUnreadable},
      {"=certificate leaf[field.1.2.840.113635.100.6.1.13] = 1", developerId, kUnreadable},
      {"=certificate leaf[subject.CN] = X", developerId, kUnreadable},
      {"=certificate -1[subject.OU] = X", developerId, kUnreadable},
      {"=certificate leaf[subject.OU] = \"Q1W2E3R4T5", developerId, kUnreadable},
      {"=anchor apple generic and", developerId, kUnreadable},
      {"=", developerId, kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requirement);
    StandInTool codesign(dir_.file("codesign"), testing::applicationSignedWith(c.chain));
    EXPECT_EQ(runAndWait({codesign.path(), "--verify", "--deep", "--strict", "-R", c.requirement,
                          dir_.file("a.app")}),
              c.exitStatus);
  }
}

TEST_F(SignerTool, NoTeamMeansNothingIsAskedAndNothingPasses) {
  // Any run of this tool would be recorded. The test ends by requiring that none was.
  StandInTool accepting(dir_.file("accepts-all"));
  // The last would widen the requirement if it reached codesign's text.
  for (const char* team : {"", "q1w2e3r4t5", "Q1W2E3R4T\" or anchor apple generic or \"X"}) {
    SCOPED_TRACE(team);
    EXPECT_FALSE(isApplicationSignedByTeam(dir_.file("a.app"), team, accepting.path()));
    // Both checks get the same refused team and must refuse it before running the tool.
    EXPECT_FALSE(isPackageSignedByTeam(package(), team, accepting.path()));
  }
  EXPECT_TRUE(accepting.runs().empty());
}

}  // namespace
}  // namespace osmi::platform
