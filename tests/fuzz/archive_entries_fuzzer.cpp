// A downloaded archive's listing comes from outside: whatever the bytes,
// the entry check must read them without fault and within its bounds.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/files/SecureFile.h"
#include "platform/install/ArchiveEntries.h"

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
  const auto unsafe = osmi::platform::unsafeZipEntry(fileno(file.get()), limits);
  if (unsafe && unsafe->name.size() > limits.nameLength) {
    std::abort();
  }
  return 0;
}
