// Runs osmi_lmi's main job once on a sample agent, the way a new user would
// try it: inside a throwaway overlay of "/", with a sample settings file
// (endpoints encrypted under a sample password), a build-date file,
// LogMeIn's config.xml and a recording server on 127.0.0.1 standing in for
// the agent's server. Prints the log and what the server received.
//
// Run as root under `unshare --mount --propagation private --fork`
// (scripts/demo.sh does).
#include <cstdio>
#include <iostream>
#include <string>

#include "support/AgentLayout.h"
#include "support/RecordingServer.h"

namespace {

// A sample of the demo's own, not a default of the program.
constexpr const char* kDemoPassword = "DemoPassword4SampleAgent00000001";

void section(const std::string& title) { std::cout << "\n===== " << title << " =====\n"; }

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
  agent.writeConfig("5F3A21");

  section("sample settings file " + std::string(AgentLayout::kSettings));
  std::cout << agent.box().readFile(AgentLayout::kSettings).value_or("");

  section("running: osmi_lmi   (as root, inside the sandbox)");
  const auto result = agent.runAsRoot();
  std::cout << result.standardOutput << result.standardError;
  std::cout << "exit status: " << result.exitStatus << "\n";

  section("log file " + std::string(AgentLayout::kLogFile));
  std::cout << agent.box().readFile(AgentLayout::kLogFile).value_or("(none)\n");

  section("requests received by the server at " + server.baseURL());
  for (const auto& request : server.requests()) {
    std::cout << request.method << " " << request.target << "\n";
    for (const auto& [name, value] : request.headers) {
      std::cout << name << ": " << value << "\n";
    }
    std::cout << "\n" << request.body << "\n";
  }
  if (server.requestCount() == 0) {
    std::cout << "(none)\n";
  }
  return result.exitStatus == 0 && server.requestCount() == 1 ? 0 : 1;
}
