#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/Sandbox.h"

namespace osmi::testing {

// A settings value in XML property-list text, written by hand the way the
// agent's other programs (Foundation) write it.
struct PlistText {
  std::string xml;
  static PlistText string(const std::string& text);
  static PlistText integer(int64_t value);
  static PlistText dict(const std::vector<std::pair<std::string, PlistText>>& entries);
  static PlistText array(const std::vector<PlistText>& items);
  std::string document() const;  // with the XML declaration and DOCTYPE
};

// The agent as installed on a managed Mac, laid down inside a sandbox.
class AgentLayout {
 public:
  static constexpr const char* kLogFolder = "/opt/local/share/osmira_mac/log";
  static constexpr const char* kLogFile = "/opt/local/share/osmira_mac/log/osmi_lmi.log";
  static constexpr const char* kFallbackLog = "/tmp/osmira_NOLOG.log";
  static constexpr const char* kSettings = "/opt/local/share/osmira_mac/config/settings.plist";
  static constexpr const char* kInstallPath = "/opt/local/share/osmira_mac";
  static constexpr const char* kExecutableFolder = "/opt/local/share/osmira_mac/bin";
  static constexpr const char* kDownloadFolder = "/opt/local/share/osmira_mac/download";
  static constexpr const char* kLockFile = "/opt/local/share/osmira_mac/bin/osmi_lmi.lock";
  // Where the installer makes its root-only staging folders.
  static constexpr const char* kStagingParent = "/var/db/osmi_lmi";
  static constexpr const char* kConfig = "/Library/Application Support/LogMeIn/config.xml";

  // The settings password the layout encrypts with and hands to the runs.
  explicit AgentLayout(std::string password);

  Sandbox& box() { return sandbox_; }
  const Sandbox& box() const { return sandbox_; }
  // Logging configured: the build-date file is there.
  void enableLogging(const std::string& buildDate = "2026-12-01 (e2e)\n");
  // machineinfo, controllerinfo and macfolders; lmiinfo endpoints under
  // baseURL when given.
  PlistText settings(int64_t regId, const std::string& baseURL = "",
                     const std::string& agentType = "MAC", int64_t memberId = 1001,
                     int64_t siteId = 2002) const;
  void writeSettings(const PlistText& root);
  // A further section that every later settings() carries.
  void addSection(const std::string& key, const PlistText& section);
  // The "proxysettings" section, user name and password encrypted.
  PlistText proxySection(const std::string& host, int64_t port, const std::string& userName,
                         const std::string& password) const;
  // config.xml holding the NumHostID as hexadecimal text.
  void writeConfig(const std::string& hexNumHostID);
  std::string encrypt(const std::string& plain) const;

  Sandbox::RunOptions rootOptions() const;
  Sandbox::Result runAsRoot(const std::vector<std::string>& arguments = {});
  // The entries of the log file without their time stamps.
  std::vector<std::string> logMessages() const;

 private:
  std::string password_;
  std::vector<std::pair<std::string, PlistText>> extraSections_;
  Sandbox sandbox_;
};

}  // namespace osmi::testing
