// LogMeIn's config.xml is outside input that root reads: the reader must
// take any bytes there without fault, load nothing else and stay bounded.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/CustomLogger.h"
#include "lmi/LMIInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The log echo is only noise here, and the log file goes nowhere: its
  // folder does not exist.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::abort();
  }
  osmi::CustomLogger::Locations locations;
  locations.logFolder = "/nonexistent-osmi-fuzz/log";
  locations.fallbackFile = "/nonexistent-osmi-fuzz/fallback.log";
  locations.processName = "config_xml_fuzzer";
  osmi::CustomLogger::setLocations(locations);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  osmi::LMIInfo info("/nonexistent-osmi-fuzz/config.xml");
  info.parseConfigData(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
