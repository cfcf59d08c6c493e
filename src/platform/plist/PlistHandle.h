#pragma once

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace osmi::platform {

// Owns one libplist node tree.
struct PlistNodeFree {
  void operator()(void* node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistNodeFree>;

// Owns memory that libplist hands out with malloc (keys, iterators).
struct MallocFree {
  void operator()(void* memory) const { std::free(memory); }
};

}  // namespace osmi::platform
