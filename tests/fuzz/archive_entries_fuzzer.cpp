// A downloaded archive's listing comes from outside: whatever the bytes,
// the entry check must read them without fault and within its bounds, and
// what it accepts libarchive reads as the entries it judged.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/files/SecureFile.h"
#include "platform/install/ArchiveEntries.h"
#if defined(OSMI_HAVE_LIBARCHIVE)
#include "support/LibarchiveListing.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The check reads a descriptor, as it reads the staged copy.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
  if (!file ||
      !osmi::platform::writeAll(fileno(file.get()),
                                std::string_view(reinterpret_cast<const char*>(data), size))) {
    std::abort();
  }
  osmi::platform::ArchiveListLimits limits;
  limits.entries = 64;
  limits.links = 8;
  limits.nameLength = 256;
  const auto judged = osmi::platform::judgedZipEntries(fileno(file.get()), limits);
  const auto* unsafe = std::get_if<osmi::platform::UnsafeEntry>(&judged);
  if (unsafe && unsafe->name.size() > limits.nameLength) {
    std::abort();
  }
#if defined(OSMI_HAVE_LIBARCHIVE)
  if (const auto* entries = std::get_if<std::vector<osmi::platform::JudgedEntry>>(&judged)) {
    const std::string difference = osmi::testing::differenceFromLibarchive(
        std::string(reinterpret_cast<const char*>(data), size), *entries, true);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s\n", difference.c_str());
      std::abort();
    }
  }
#endif
  return 0;
}
