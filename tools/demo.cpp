// Runs osmi_lmi's main job once on a sample agent, the way a new user would
// try it: inside a throwaway overlay of "/", with a sample settings file
// (endpoints encrypted under a sample password), a build-date file,
// LogMeIn's config.xml and a recording server on 127.0.0.1 standing in for
// the agent's server. Prints the settings, config.xml, the first lines the
// tool printed, the log, what the server received and, last, a one-line
// verdict.
//
// Run as root under `unshare --mount --propagation private --fork`
// (scripts/demo.sh does).
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/EncryptionAES.h"
#include "platform/plist/PlistReader.h"
#include "support/AgentLayout.h"
#include "support/RecordingServer.h"

namespace {

using osmi::platform::PlistValue;

// A sample of the demo's own, not a default of the program.
constexpr const char* kDemoPassword = "DemoPassword4SampleAgent00000001";
constexpr const char* kNumHostID = "5F3A21";

void section(const std::string& title) { std::cout << "\n===== " << title << " =====\n"; }

// One entry a line, nested entries indented; a text that is a value
// encrypted under the demo's password is followed by its plain text.
void printPlist(const PlistValue& value, const osmi::testing::AgentLayout& agent, int depth) {
  const std::string indent(2 * depth, ' ');
  if (const auto* dictionary = value.asDictionary()) {
    for (const auto& [key, entry] : *dictionary) {
      if (entry.asDictionary() != nullptr || entry.asArray() != nullptr) {
        std::cout << indent << key << ":\n";
        printPlist(entry, agent, depth + 1);
      } else {
        std::cout << indent << key << " = ";
        printPlist(entry, agent, 0);
      }
    }
  } else if (const auto* array = value.asArray()) {
    for (const auto& item : *array) {
      std::cout << indent << "-\n";
      printPlist(item, agent, depth + 1);
    }
  } else if (const auto* text = value.asText()) {
    std::cout << '"' << *text << "\"\n";
    osmi::EncryptionAES cipher;
    const std::string plain = cipher.decryptChilkat(*text, std::string(kDemoPassword));
    if (!plain.empty() && agent.encrypt(plain) == *text) {
      std::cout << std::string(2 * depth + 6, ' ') << "decrypted: \"" << plain << "\"\n";
    }
  } else if (const auto* number = value.asInteger()) {
    std::cout << *number << "\n";
  } else {
    std::cout << "(other value)\n";
  }
}

// The text between <tag> and </tag>, or "?".
std::string element(const std::string& xml, const std::string& tag) {
  const std::string open = "<" + tag + ">";
  const auto start = xml.find(open);
  const auto end = xml.find("</" + tag + ">");
  if (start == std::string::npos || end == std::string::npos || end < start) {
    return "?";
  }
  return xml.substr(start + open.size(), end - start - open.size());
}

}  // namespace

int main() {
  using namespace osmi::testing;
  std::string why;
  if (!Sandbox::available(&why)) {
    std::cerr << "demo needs root and a mount namespace of its own: " << why << "\n";
    return 2;
  }
  RecordingServer server;
  server.setDefaultReply(Reply::text("OK"));

  AgentLayout agent(kDemoPassword);
  agent.enableLogging("osmi_lmi demo build, " __DATE__ "\n");
  agent.writeSettings(agent.settings(/*regId=*/4711, server.baseURL()));
  agent.writeConfig(kNumHostID);

  section("sample settings file " + std::string(AgentLayout::kSettings));
  std::cout << "(endpoints encrypted under the demo's sample password, each followed by its "
               "plain text)\n";
  const auto settings =
      osmi::platform::parsePlist(agent.box().readFile(AgentLayout::kSettings).value_or(""));
  if (settings) {
    printPlist(*settings, agent, 1);
  }

  section("LogMeIn's " + std::string(AgentLayout::kConfig));
  std::cout << agent.box().readFile(AgentLayout::kConfig).value_or("(none)\n");
  std::cout << "Its NumHostID " << kNumHostID << " is hexadecimal; osmi_lmi posts the same number "
            << "in decimal, " << std::stoll(kNumHostID, nullptr, 16) << ".\n";

  section("running: osmi_lmi   (as root, inside the sandbox)");
  const auto result = agent.runAsRoot();
  std::istringstream echoed(result.standardOutput);
  std::vector<std::string> lines;
  for (std::string line; std::getline(echoed, line);) {
    lines.push_back(line);
  }
  constexpr std::size_t kShown = 4;
  std::cout << "osmi_lmi echoes each log entry on its standard output, " << lines.size()
            << " lines here. The log file below holds every one of them, time-stamped, so only "
            << "the first " << std::min(kShown, lines.size()) << " are shown here:\n";
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) {
    std::cout << "  " << lines[i] << "\n";
  }
  if (!result.standardError.empty()) {
    std::cout << "standard error:\n" << result.standardError;
  }

  section("log file " + std::string(AgentLayout::kLogFile));
  std::cout << agent.box().readFile(AgentLayout::kLogFile).value_or("(none)\n");

  section("requests received by the server at " + server.baseURL());
  const auto requests = server.requests();
  for (const auto& request : requests) {
    std::cout << request.method << " " << request.target << "\n";
    for (const auto& [name, value] : request.headers) {
      std::cout << "  " << name << ": " << value << "\n";
    }
    std::cout << "  body: " << request.body << "\n";
  }
  if (requests.empty()) {
    std::cout << "(none)\n";
  }

  const bool passed = result.exitStatus == 0 && requests.size() == 1;
  std::cout << "\nverdict: ";
  if (requests.size() == 1) {
    std::cout << "osmi_lmi sent lmihostid " << element(requests[0].body, "lmihostid")
              << " (config.xml's NumHostID " << kNumHostID << " in hexadecimal) in "
              << requests[0].method << " " << requests[0].target << ", the server answered \"OK\"";
  } else {
    std::cout << "osmi_lmi sent " << requests.size() << " requests where one was expected";
  }
  std::cout << "; exit status " << result.exitStatus << (passed ? "" : ": FAILED") << "\n";
  return passed ? 0 : 1;
}
