#pragma once

#include <string>
#include <vector>

#include "e2e/AgentSandbox.h"
#include "support/RecordingServer.h"
#include "support/StandIns.h"

namespace osmi::testing {

inline constexpr const char* kRecords = "/tmp/runs";

// "-install" with stand-ins for the macOS tools and LogMeIn's installers.
// The installer stand-ins "install" LogMeIn by writing its config.xml, as
// the real one does once it has registered.
class InstallSandbox : public AgentSandbox {
 protected:
  void prepare() override {
    enableLogging();
    writeSettings(settings(7, server.baseURL()));
    tool("/usr/sbin/spctl");
    signerTools(kRecords);
    tool("/usr/bin/ditto", dittoThatCopies());
    tool("/usr/bin/defaults");
    tool("/usr/bin/xattr");
    tool("/usr/sbin/installer", installsLogMeIn());
  }

  bool installsSignedCode() const override { return true; }

  // The server allows one installation; every later post gets "OK".
  void allowInstall() {
    server.reset();
    server.enqueue(Reply::text("install"));
    server.setDefaultReply(Reply::text("OK"));
  }

  static StandInBehaviour installsLogMeIn(int exitStatus = 0) {
    StandInBehaviour behaviour;
    behaviour.exitStatus = exitStatus;
    behaviour.standardOutput = "installer: Package name is LogMeIn\ninstaller: done\n";
    behaviour.script =
        "mkdir -p '/Library/Application Support/LogMeIn'\n"
        "printf '<config><dword name=\"numhostid\">2A</dword></config>' > "
        "'/Library/Application Support/LogMeIn/config.xml'\n";
    return behaviour;
  }

  void tool(const std::string& path, const StandInBehaviour& behaviour = {}) {
    box().writeFile(path, standInScript(std::string(kRecords) + path, behaviour), 0755);
  }
  std::vector<StandInRun> runsOf(const std::string& path) {
    return readStandInRuns(box().hostPath(std::string(kRecords) + path));
  }

  // Ten times faster where that can be had, so that the pauses of the
  // wait pass quickly; a run that finds its NumHostID at once takes a few
  // seconds in real time too.
  Sandbox::Result install(int rate = 10) {
    auto options = rootOptions();
    options.wrapper = Sandbox::fasterClock(rate);
    return box().run({"-install"}, options);
  }

  std::vector<RecordedRequest> posts(const std::string& path) {
    std::vector<RecordedRequest> found;
    for (const auto& request : server.requests()) {
      if (request.target.rfind(path + "?", 0) == 0) {
        found.push_back(request);
      }
    }
    return found;
  }

  // Whether the path lies in one of the installer's staging folders.
  static bool staged(const std::string& path) {
    return path.rfind(std::string(AgentLayout::kStagingParent) + "/install.", 0) == 0;
  }

  std::string download(const std::string& name) const {
    return std::string(kDownloadFolder) + "/" + name;
  }

  RecordingServer server;
};

}  // namespace osmi::testing
