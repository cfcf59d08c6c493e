#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/plist/PropertyList.h"

namespace osmi::testing {

// A settings password for tests; 32 characters like the agent's.
inline constexpr const char* kTestSettingsPassword = "osmi-test-password-0123456789abc";

// Sets OSMI_SETTINGS_PASSWORD for its lifetime and restores what was there.
// Records read the password when they are made (and at every fresh load).
class ScopedSettingsPassword {
 public:
  explicit ScopedSettingsPassword(const std::string& password = kTestSettingsPassword);
  ~ScopedSettingsPassword();
  ScopedSettingsPassword(const ScopedSettingsPassword&) = delete;
  ScopedSettingsPassword& operator=(const ScopedSettingsPassword&) = delete;

 private:
  std::optional<std::string> previous_;
};

// `plain` encrypted as the agent stores a protected settings value.
std::string encryptSettingsValue(const std::string& plain,
                                 const std::string& password = kTestSettingsPassword);

enum class PlistEncoding { kXml, kBinary };

// Writes `root` as a property list; throws std::runtime_error on failure.
void writeSettingsFile(const std::string& path, const platform::PlistDictionary& root,
                       PlistEncoding encoding = PlistEncoding::kXml);

// Values of the sections that osmi_lmi reads.
struct SampleSettings {
  int64_t memberId = 1001;
  int64_t siteId = 2002;
  int64_t dcRegId = 12345;
  std::string agentType = "mac";
  std::string agentInstallPathAbs = "/opt/local/share/osmira_mac";
  std::string executableDirRelative = "bin";
  std::string downloadDirRelative = "download";
  // The four LogMeIn endpoints are baseUrl + "/permission", "/status",
  // "/register" and "/uninstall".
  std::string baseUrl = "http://127.0.0.1:8080";
  std::optional<std::string> proxyIP;  // no "proxyip" when absent
  int64_t proxyPort = 0;
  std::string proxyUserName;
  std::string proxyPassword;
};

// A settings root with "controllerinfo", "machineinfo", "macfolders",
// "lmiinfo" (URLs encrypted with `password`, "getdata" names memberid,
// siteid, regid, agenttype) and "proxysettings". Change entries freely
// before writing it.
platform::PlistDictionary sampleSettingsRoot(const SampleSettings& values = {},
                                             const std::string& password = kTestSettingsPassword);

}  // namespace osmi::testing
