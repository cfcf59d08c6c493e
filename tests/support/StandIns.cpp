#include "support/StandIns.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "support/TempDir.h"

namespace osmi::testing {

namespace fs = std::filesystem;

// Turns each single quote into '\'' (close, escaped quote, reopen), so any text, newlines
// included, reaches the shell as one word; it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Each builder copies *this and changes one field, so calls chain without altering the original,
// as running(...).exitingWith(1) below does.
StandInBehaviour StandInBehaviour::exitingWith(int status) const {
  StandInBehaviour changed = *this;
  changed.exitStatus = status;
  return changed;
}

StandInBehaviour StandInBehaviour::printing(std::string output) const {
  StandInBehaviour changed = *this;
  changed.standardOutput = std::move(output);
  return changed;
}

StandInBehaviour StandInBehaviour::running(std::string lines) const {
  StandInBehaviour changed = *this;
  changed.script = std::move(lines);
  return changed;
}

// Three shapes: -xk - DEST unpacks the archive the script saved as its stdin file (which holds
// data only when readStandardInput is set), -xk SRC DEST unpacks a file, and anything else copies
// $1 to $2 keeping links and attributes.
StandInBehaviour dittoThatCopies() {
  return StandInBehaviour().running(
      "if [ \"$1\" = -xk ] && [ \"$2\" = - ]; then exec unzip -qq -o \"$run/stdin\" -d \"$3\"; fi\n"
      "if [ \"$1\" = -xk ]; then exec unzip -qq -o \"$2\" -d \"$3\"; fi\n"
      "exec cp -R -P -p \"$1\" \"$2\"\n");
}

StandInBehaviour packageSignedBy(const std::string& team, const std::string& maker) {
  return StandInBehaviour().running(
      "[ $# -eq 2 ] && [ \"$1\" = --check-signature ] || exit 2\n"
      "for last; do :; done\n"
      "printf 'Package \"%s\":\\n' \"${last##*/}\"\n"
      "printf '%s' " +
      shellQuote("   Status: signed by a developer certificate issued by Apple for distribution\n"
                 "   Notarization: trusted by the Apple notary service\n"
                 "   Signed with a trusted timestamp on: 2026-12-01 10:00:00 +0000\n"
                 "   Certificate Chain:\n"
                 "    1. Developer ID Installer: " +
                 maker + " (" + team +
                 ")\n"
                 "       Expires: 2031-12-01 10:00:00 +0000\n"
                 "       SHA256 Fingerprint:\n"
                 "           0A 1B 2C 3D 4E 5F 60 71 82 93 A4 B5 C6 D7 E8 F9 0A 1B 2C 3D 4E 5F\n"
                 "       ------------------------------------------------------------------------\n"
                 "    2. Developer ID Certification Authority\n"
                 "       Expires: 2031-12-01 10:00:00 +0000\n"
                 "       ------------------------------------------------------------------------\n"
                 "    3. Apple Root CA\n"
                 "       Expires: 2035-02-09 21:40:36 +0000\n\n") +
      "\n");
}

// Uses the same last-argument trick but checks no arguments, prints a no-signature report and
// exits 1.
StandInBehaviour packageUnsigned() {
  return StandInBehaviour()
      .running(
          "for last; do :; done\n"
          "printf 'Package \"%s\":\\n   Status: no signature\\n\\n' \"${last##*/}\"\n")
      .exitingWith(1);
}

namespace {

constexpr const char* kAppleAuthority = "Apple Certification Authority";
constexpr const char* kWorldwideDeveloperRelations = "1.2.840.113635.100.6.2.1";
constexpr const char* kDeveloperIdAuthority = "1.2.840.113635.100.6.2.6";

// A three-certificate chain, leaf first: the given leaf, an intermediate carrying one marker, and
// a root with none; both upper certificates get kAppleAuthority as their organisational unit, and
// true is what the awk's anchor apple generic term reads.
CertificateChain appleChain(Certificate leaf, const char* intermediateMarker) {
  return {{std::move(leaf), {{intermediateMarker}, kAppleAuthority}, {{}, kAppleAuthority}}, true};
}

// Reads the requirement into tokens, then each term of the `and` chain;
// every term is read before the answer, so a construct it does not know
// anywhere fails the run. The chain comes in CHAIN: "apple" or "other",
// then one line per certificate, leaf first: the organisational unit, a
// tab, the markers.
constexpr const char* kRequirementEvaluator = R"awk(
function unreadable(why) {
  print "codesign: unsupported requirement: " why > "/dev/stderr"
  exit 1
}
function take(expected) {
  if (at > ntok || tok[at] != expected) unreadable("expected " substr(expected, 2))
  at++
}
function slot(word) {
  if (word == "Wleaf") return 0
  if (word == "Wroot") return count - 1
  if (word ~ /^W[0-9]+$/) return substr(word, 2) + 0
  unreadable("certificate " substr(word, 2))
}
function term(    n, key, value) {
  if (tok[at] == "Wanchor") {
    at++; take("Wapple"); take("Wgeneric")
    return anchored
  }
  if (tok[at] != "Wcertificate") unreadable("at " substr(tok[at], 2))
  at++
  n = slot(tok[at++])
  if (substr(tok[at], 1, 1) != "B") unreadable("expected [")
  key = substr(tok[at++], 2)
  if (key ~ /^field\.[0-9]+(\.[0-9]+)*$/) {
    if (tok[at] == "=") unreadable("a value for " key)
    return (n >= 0 && n < count && ((n, substr(key, 7)) in marked))
  }
  if (key != "subject.OU") unreadable("[" key "]")
  take("=")
  value = tok[at++]
  if (value !~ /^[SW]/) unreadable("expected a value")
  return (n >= 0 && n < count && unit[n] == substr(value, 2))
}
BEGIN {
  lines = split(ENVIRON["CHAIN"], line, "\n")
  anchored = line[1] == "apple"
  count = 0
  for (i = 2; i <= lines; i++) {
    tab = index(line[i], "\t")
    unit[count] = substr(line[i], 1, tab - 1)
    m = split(substr(line[i], tab + 1), marks, " ")
    for (j = 1; j <= m; j++) marked[count, marks[j]] = 1
    count++
  }
  text = ENVIRON["REQUIREMENT"]
  if (substr(text, 1, 1) != "=") unreadable("no requirement text")
  text = substr(text, 2)
  ntok = 0
  while (length(text) > 0) {
    c = substr(text, 1, 1)
    if (c == " " || c == "\t" || c == "\n") { text = substr(text, 2); continue }
    if (c == "\"" || c == "[") {
      close_at = index(substr(text, 2), (c == "\"") ? "\"" : "]")
      if (close_at == 0) unreadable("unclosed " c)
      tok[++ntok] = (c == "\"" ? "S" : "B") substr(text, 2, close_at - 1)
      text = substr(text, close_at + 2)
      continue
    }
    if (c == "=") { tok[++ntok] = "="; text = substr(text, 2); continue }
    if (!match(text, /^[A-Za-z0-9._-]+/)) unreadable("at " c)
    tok[++ntok] = "W" substr(text, 1, RLENGTH)
    text = substr(text, RLENGTH + 1)
  }
  if (ntok == 0) unreadable("empty")
  at = 1
  holds = term()
  while (at <= ntok) {
    take("Wand")
    if (!term()) holds = 0
  }
  exit (holds ? 0 : 3)
}
)awk";

}  // namespace

// The four chains differ only in the leaf's markers and the intermediate's marker; the team
// becomes the leaf's organisational unit, which a certificate leaf[subject.OU] term compares.
CertificateChain developerIdApplicationChain(const std::string& team) {
  return appleChain({{"1.2.840.113635.100.6.1.13"}, team}, kDeveloperIdAuthority);
}

CertificateChain developerIdInstallerChain(const std::string& team) {
  return appleChain({{"1.2.840.113635.100.6.1.14"}, team}, kDeveloperIdAuthority);
}

CertificateChain appleDevelopmentChain(const std::string& team) {
  return appleChain({{"1.2.840.113635.100.6.1.2", "1.2.840.113635.100.6.1.12"}, team},
                    kWorldwideDeveloperRelations);
}

CertificateChain macAppStoreChain(const std::string& team) {
  return appleChain({{"1.2.840.113635.100.6.1.7"}, team}, kWorldwideDeveloperRelations);
}

// Writes the CHAIN text the awk expects: apple or other, then for each certificate a newline, the
// unit, a tab and every marker followed by a space, which awk's split on spaces ignores at the
// end.
StandInBehaviour applicationSignedWith(const CertificateChain& chain) {
  std::string described = chain.appleAnchor ? "apple" : "other";
  for (const auto& certificate : chain.certificates) {
    described += "\n" + certificate.organisationalUnit + "\t";
    for (const auto& marker : certificate.markers) {
      described += marker + " ";
    }
  }
  // Needs exactly --verify --deep --strict -R, the requirement and the path, else exit 2; the
  // requirement must begin with =. Only exit 3, a readable but unmet requirement, gets the message
  // naming $6; an unreadable one exits 1 with the awk's own message.
  return StandInBehaviour().running(
      "[ $# -eq 6 ] && [ \"$1 $2 $3 $4\" = '--verify --deep --strict -R' ] || exit 2\n"
      "CHAIN=" +
      shellQuote(described) + " REQUIREMENT=\"$5\" awk " + shellQuote(kRequirementEvaluator) +
      "\n"
      "status=$?\n"
      "[ $status -ne 3 ] || echo \"$6: code failed to satisfy specified code requirement(s)\" "
      ">&2\n"
      "exit $status\n");
}

StandInBehaviour applicationSignedBy(const std::string& team) {
  return applicationSignedWith(developerIdApplicationChain(team));
}

// The prelude records the call; then come the optional fixed output, the behaviour's lines and the
// exit status. The behaviour's lines run in the same shell, so they can use $run and $records, and
// exit 125 marks a failure of the recording itself.
std::string standInScript(const std::string& records, const StandInBehaviour& behaviour) {
  std::string script = "#!/bin/sh\n";
  script += "records=" + shellQuote(records) + "\n";
  // Open to every user: a tool may run as one that owns nothing.
  script += "(umask 0 && mkdir -p \"$records\") || exit 125\n";
  // mkdir claims a run number even when two runs start together.
  script += "n=0\n";
  // Numbers are tried from 0 on every call, so the nth run tries n folders first; after 10000
  // taken numbers the script gives up with 125 rather than loop.
  script += "while ! (umask 0 && mkdir \"$records/run$n\") 2>/dev/null; do\n";
  script += "  n=$((n + 1))\n";
  script += "  [ \"$n\" -lt 10000 ] || exit 125\n";
  script += "done\n";
  script += "run=\"$records/run$n\"\n";
  script += "echo \"$#\" > \"$run/argc\"\n";
  // Every argument ends in a NUL, so spaces and newlines inside arguments survive, and argc tells
  // an empty last argument apart from none.
  script += "printf '%s\\000' \"$@\" > \"$run/args\"\n";
  script += "pwd -P > \"$run/cwd\"\n";
  script += "id > \"$run/id\"\n";
  // The stdin file exists either way, so every run folder holds the same five files.
  if (behaviour.readStandardInput) {
    script += "cat > \"$run/stdin\"\n";
  } else {
    script += ": > \"$run/stdin\"\n";
  }
  // printf '%s' adds no newline, so the tool prints exactly the given text.
  if (!behaviour.standardOutput.empty()) {
    script += "printf '%s' " + shellQuote(behaviour.standardOutput) + "\n";
  }
  script += behaviour.script + "\n";
  script += "exit " + std::to_string(behaviour.exitStatus) + "\n";
  return script;
}

// Stops at the first missing runN, so runs come back in number order.
std::vector<StandInRun> readStandInRuns(const std::string& records) {
  std::vector<StandInRun> runs;
  for (int n = 0;; ++n) {
    const fs::path run = fs::path(records) / ("run" + std::to_string(n));
    if (!fs::is_directory(run)) {
      break;
    }
    StandInRun recorded;
    const int argc = std::atoi(readFile((run / "argc").string()).c_str());
    const std::string args = readFile((run / "args").string());
    std::size_t start = 0;
    // argc bounds the split, so the final NUL adds no extra argument; args a\0\0 with argc 2 gives
    // a and an empty string.
    for (int i = 0; i < argc && start <= args.size(); ++i) {
      std::size_t end = args.find('\0', start);
      if (end == std::string::npos) {
        end = args.size();
      }
      recorded.arguments.push_back(args.substr(start, end - start));
      start = end + 1;
    }
    recorded.workingDirectory = readFile((run / "cwd").string());
    // pwd -P ends its output in a newline; only that one character is removed.
    if (!recorded.workingDirectory.empty() && recorded.workingDirectory.back() == '\n') {
      recorded.workingDirectory.pop_back();
    }
    recorded.standardInput = readFile((run / "stdin").string());
    // "uid=0(root) gid=0(root) groups=0(root),4(adm)": the numbers only.
    const std::string id = readFile((run / "id").string());
    // Each key must open the text or follow a space, so a key that merely ends in uid= or gid= is
    // not taken; a key not found leaves its field unchanged.
    for (auto [key, field] : {std::pair{"uid=", &recorded.uid}, std::pair{"gid=", &recorded.gid},
                              std::pair{"groups=", &recorded.groups}}) {
      const auto at = id.find(std::string(" ") + key);
      std::size_t from = at == std::string::npos ? id.find(key) : at + 1;
      if (from == std::string::npos || (at == std::string::npos && from != 0)) {
        continue;
      }
      from += std::string_view(key).size();
      const std::size_t end = id.find_first_of(" \n", from);
      bool inName = false;
      // Digits outside parentheses are kept and commas become spaces, so groups=0(root),4(adm)
      // yields 0 4 and digits in a name are skipped.
      for (const char c : id.substr(from, end == std::string::npos ? end : end - from)) {
        inName = c == '(' || (inName && c != ')');
        if (c >= '0' && c <= '9' && !inName) {
          *field += c;
        } else if (c == ',') {
          *field += ' ';
        }
      }
    }
    runs.push_back(std::move(recorded));
  }
  return runs;
}

// Without a records folder the runs go beside the tool in path plus .runs; mode 0755 lets any user
// run it, matching the folders the script makes open to all.
StandInTool::StandInTool(std::string path, const StandInBehaviour& behaviour, std::string records)
    : path_(std::move(path)), records_(records.empty() ? path_ + ".runs" : std::move(records)) {
  writeFile(path_, standInScript(records_, behaviour));
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

// If entering the folder throws, the object is never built and no restore happens.
ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& folder)
    : previous_(fs::current_path().string()) {
  fs::current_path(folder);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  // Errors on restore are swallowed so the destructor cannot throw.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

// Lines come back without their newline; a trailing newline adds no empty last line, and an empty
// prefix matches every line.
std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) {
      end = output.size();
    }
    const std::string_view line(output.data() + start, end - start);
    if (line.substr(0, prefix.size()) == prefix) {
      lines.emplace_back(line);
    }
    start = end + 1;
  }
  return lines;
}

// Builds expected lines in the same shape that linesStartingWith returns, for direct comparison.
std::vector<std::string> withPrefix(const std::string& prefix,
                                    const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const auto& text : texts) {
    lines.push_back(prefix + text);
  }
  return lines;
}

}  // namespace osmi::testing
