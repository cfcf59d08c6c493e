// The settings file is outside input that root reads at every start: any
// bytes must load without fault and within bounds, and what a save would
// write must read back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "QuietLogger.h"
#include "foundation/CustomLogger.h"
#include "platform/plist/PlistReader.h"
#include "platform/plist/PlistWriter.h"
#include "settings/GlobalPreferences.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The seeds' protected values are encrypted under this password.
  ::setenv("OSMI_SETTINGS_PASSWORD", "osmi-test-password-0123456789abc", 1);
  osmi::fuzzing::quietLogger("settings_load_fuzzer");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using osmi::platform::PlistValue;
  auto store = std::make_unique<osmi::GlobalPreferences>();
  store->loadSettings(
      osmi::platform::parsePlist(std::string_view(reinterpret_cast<const char*>(data), size)));

  // The sections a save would write, and the file it would write.
  std::optional<osmi::platform::PlistDictionary> all = store->allSettingsDict();
  if (!all) {
    return 0;
  }
  (*all)["controllerinfo"] = store->controllerInfo()->dictionary();
  (*all)["machineinfo"] = store->machineInfo()->dictionary();
  (*all)["proxysettings"] = store->proxySettings()->dictionary();
  if (auto lmi = store->lmiInfo()) {
    (*all)["lmiinfo"] = lmi->dictionary();
  }
  std::optional<std::string> xml = osmi::platform::plistToXml(PlistValue(*all));
  if (!xml || !osmi::platform::parsePlist(*xml)) {
    std::abort();
  }
  return 0;
}
