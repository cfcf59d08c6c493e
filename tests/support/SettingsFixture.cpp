/*
 * Builds the inputs a test needs to hand osmi_lmi its settings: a scoped environment password,
 * encrypted values and a property-list file. sampleSettingsRoot assembles a dictionary from
 * SampleSettings, passing every protected string through encryptSettingsValue with one password.
 * writeSettingsFile serialises any dictionary as XML or binary and writes it. Both the encryption
 * and the encoding step throw std::runtime_error on failure rather than hand back a partial
 * result. The password used to encrypt must be the one in OSMI_SETTINGS_PASSWORD when the settings
 * are read, which ScopedSettingsPassword sets and later restores.
 */
#include "support/SettingsFixture.h"

#include <cstdlib>
#include <stdexcept>

#include "foundation/EncryptionAES.h"
#include "platform/plist/PlistWriter.h"
#include "support/TempDir.h"

namespace osmi::testing {

using platform::PlistDictionary;
using platform::PlistValue;

// getenv returns non-null for an empty value too, so a set-but-empty variable is remembered and
// later restored as empty rather than removed.
ScopedSettingsPassword::ScopedSettingsPassword(const std::string& password) {
  if (const char* current = std::getenv("OSMI_SETTINGS_PASSWORD")) {
    previous_ = current;
  }
  ::setenv("OSMI_SETTINGS_PASSWORD", password.c_str(), 1);
}

// Restores the earlier value when there was one, so a scope nested inside another leaves the outer
// password in place.
ScopedSettingsPassword::~ScopedSettingsPassword() {
  if (previous_) {
    ::setenv("OSMI_SETTINGS_PASSWORD", previous_->c_str(), 1);
  } else {
    ::unsetenv("OSMI_SETTINGS_PASSWORD");
  }
}

std::string encryptSettingsValue(const std::string& plain, const std::string& password) {
  // An empty optional means encryption failed; turning it into an exception stops a test from
  // going on with a settings value that is missing.
  std::optional<std::string> encrypted = EncryptionAES().encryptChilkat(plain, password);
  if (!encrypted) {
    throw std::runtime_error("cannot encrypt a settings value");
  }
  return *encrypted;
}

void writeSettingsFile(const std::string& path, const PlistDictionary& root,
                       PlistEncoding encoding) {
  // Both encoders take the root wrapped in a PlistValue; either returns an empty optional on
  // failure, handled just below.
  std::optional<std::string> bytes = encoding == PlistEncoding::kXml
                                         ? platform::plistToXml(PlistValue(root))
                                         : platform::plistToBinary(PlistValue(root));
  if (!bytes) {
    throw std::runtime_error("cannot encode a settings file");
  }
  writeFile(path, *bytes);
}

PlistDictionary sampleSettingsRoot(const SampleSettings& values, const std::string& password) {
  // Username and password are encrypted even when empty, so both keys are always present; with the
  // defaults this gives port 0 and two encrypted empty strings.
  PlistDictionary proxy{
      {"proxyport", PlistValue::fromInteger(values.proxyPort)},
      {"proxyusername", encryptSettingsValue(values.proxyUserName, password)},
      {"proxypassword", encryptSettingsValue(values.proxyPassword, password)},
  };
  // Only a set proxyIP adds the key, so the absent case can be tested.
  if (values.proxyIP) {
    proxy.emplace("proxyip", *values.proxyIP);
  }
  return {
      {"controllerinfo",
       PlistDictionary{
           {"memberid", PlistValue::fromInteger(values.memberId)},
           {"siteid", PlistValue::fromInteger(values.siteId)},
           {"versionnumber", PlistValue::fromInteger(1)},
           {"minversion", PlistValue::fromInteger(1)},
       }},
      {"machineinfo",
       PlistDictionary{
           {"machinename", "test-mac"},
           {"dcregid", PlistValue::fromInteger(values.dcRegId)},
           {"keepaliveintervalminutes", PlistValue::fromInteger(15)},
           {"agenttype", values.agentType},
       }},
      {"macfolders",
       PlistDictionary{
           {"agentinstallpathabsolute", values.agentInstallPathAbs},
           {"executabledirrelative", values.executableDirRelative},
           {"downloaddirrelative", values.downloadDirRelative},
           {"configdirrelative", "config"},
           {"logdirrelative", "log"},
       }},
      {"lmiinfo",
       PlistDictionary{
           {"permissionreqsite", encryptSettingsValue(values.baseUrl + "/permission", password)},
           {"installationstatussite", encryptSettingsValue(values.baseUrl + "/status", password)},
           {"registerationsite", encryptSettingsValue(values.baseUrl + "/register", password)},
           {"uninstallsite", encryptSettingsValue(values.baseUrl + "/uninstall", password)},
           {"getdata",
            PlistDictionary{
                {"memberid", "memberid"},
                {"siteid", "siteid"},
                {"registerid", "regid"},
                {"agenttype", "agenttype"},
            }},
       }},
      {"proxysettings", std::move(proxy)},
  };
}

}  // namespace osmi::testing
