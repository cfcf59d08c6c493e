#pragma once

#include <string>
#include <vector>

namespace osmi::testing {

// Stand-ins for system tools: "#!/bin/sh" scripts that record every run
// and then behave as told. A run's record lives in a folder of its own,
// <records>/run<N> (N = 0, 1, ... in the order the runs began), holding
//   argc   the number of arguments,
//   args   the arguments after the program name, each ended by a NUL byte,
//   cwd    the physical working folder (pwd -P),
//   stdin  everything the run read from its standard input,
//   id     the ids it ran as, as `id` prints them.
//
// Host-side tests use StandInTool. Sandboxed tests write standInScript()
// with Sandbox::writeFile(path, text, 0755) at the tool's fixed path, with
// a records folder given as a sandbox path, and read the runs back with
// readStandInRuns(sandbox.hostPath(records)).

// What the stand-in does after recording its run.
struct StandInBehaviour {
  int exitStatus = 0;
  // Written to standard output as it is (no NUL bytes).
  std::string standardOutput;
  // Shell lines run after the output and before the exit; "$@" and "$1"...
  // are the tool's arguments.
  std::string script;
  // False leaves standard input unread (then "stdin" is empty), for a tool
  // whose standard input never ends.
  bool readStandardInput = true;

  // Copies with one field changed, for tables of cases.
  StandInBehaviour exitingWith(int status) const;
  StandInBehaviour printing(std::string output) const;
  StandInBehaviour running(std::string lines) const;
};

// What a stand-in for macOS's ditto does on Linux: `ditto SRC DST` copies
// like `cp -R -P -p` (links as links, owners and modes kept), `ditto -xk
// ZIP DST` unpacks with unzip, and so does `ditto -xk - DST` with the
// archive on its standard input (as the run recorded it). Both exec, so a limit or a kill reaches
// the process that writes.
StandInBehaviour dittoThatCopies();

// The team of the Developer ID that the unit tests trust; not LogMeIn's.
inline constexpr const char* kTestInstallerTeam = "Q1W2E3R4T5";

// What macOS's pkgutil prints for `pkgutil --check-signature <package>`
// when the package is signed with the Developer ID Installer certificate
// of `team`; the report begins with the package's name, as the real one
// does. Exit 0.
StandInBehaviour packageSignedBy(const std::string& team,
                                 const std::string& maker = "LogMeIn, Inc.");
// pkgutil's answer for a package without a signature: exit 1.
StandInBehaviour packageUnsigned();
// One certificate of a signature's chain, as a code requirement sees it:
// the marker extensions (OIDs) Apple puts on its certificates, and the
// subject's organisational unit (a team, for a developer's certificate).
struct Certificate {
  std::vector<std::string> markers;
  std::string organisationalUnit;
};

// A signature's chain, leaf first; anchored to Apple's root or to another.
struct CertificateChain {
  std::vector<Certificate> certificates;
  bool appleAnchor = true;
};

// The chains Apple issues to a team: Developer ID Application (what
// LogMeIn ships), Developer ID Installer (for packages), Apple Development
// (for the team's own test machines) and 3rd Party Mac Developer
// Application (for the Mac App Store).
CertificateChain developerIdApplicationChain(const std::string& team);
CertificateChain developerIdInstallerChain(const std::string& team);
CertificateChain appleDevelopmentChain(const std::string& team);
CertificateChain macAppStoreChain(const std::string& team);

// What macOS's codesign does with an application signed with `chain`:
// `codesign --verify --deep --strict -R =<requirement> <app>` evaluates
// the requirement against the chain and exits 0 when it holds, 3 (with
// codesign's message) when it does not. It knows the part of the
// requirement language that a signer pin needs: `anchor apple generic`,
// `certificate leaf|root|<n>[field.<oid>]` (the marker is there),
// `certificate ...[subject.OU] = "<text>"` and `and`; anything else is a
// requirement it cannot read: exit 1. Other arguments: exit 2.
StandInBehaviour applicationSignedWith(const CertificateChain& chain);
// Signed with `team`'s Developer ID Application certificate.
StandInBehaviour applicationSignedBy(const std::string& team);

// One run as the stand-in saw it.
struct StandInRun {
  std::vector<std::string> arguments;
  std::string workingDirectory;
  std::string standardInput;
  // The ids it ran as: "0", "0", "0 4 24" (groups blank-separated).
  std::string uid, gid, groups;
};

// The script text of a stand-in that records into the records folder (a
// path as the script will see it; made on the first run).
std::string standInScript(const std::string& records, const StandInBehaviour& behaviour = {});

// The runs recorded in a records folder, in order; none when it is missing.
std::vector<StandInRun> readStandInRuns(const std::string& records);

// A text as one single-quoted shell word.
std::string shellQuote(const std::string& text);

// A stand-in written at path (folders made, mode 0755), recording into
// path + ".runs" unless told otherwise.
class StandInTool {
 public:
  explicit StandInTool(std::string path, const StandInBehaviour& behaviour = {},
                       std::string records = "");

  const std::string& path() const { return path_; }
  const std::string& records() const { return records_; }
  std::vector<StandInRun> runs() const { return readStandInRuns(records_); }

 private:
  std::string path_;
  std::string records_;
};

// Runs the scope in another working folder and goes back at its end. Lets
// tests use relative folders, so that walks up the folder tree (such as
// InstallLMI::setPermission) stay inside the test's own folder.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& folder);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::string previous_;
};

// The lines of captured output that begin with prefix, in order.
std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix);
// Each text with prefix in front: the log lines a test expects.
std::vector<std::string> withPrefix(const std::string& prefix,
                                    const std::vector<std::string>& texts);

}  // namespace osmi::testing
