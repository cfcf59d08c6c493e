// LogMeIn's config.xml is outside input that root reads: the reader must
// take any bytes there without fault, load nothing else and stay bounded.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QuietLogger.h"
#include "foundation/CustomLogger.h"
#include "lmi/LMIInfo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  osmi::fuzzing::quietLogger("config_xml_fuzzer");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  osmi::LMIInfo info("/nonexistent-osmi-fuzz/config.xml");
  info.parseConfigData(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
