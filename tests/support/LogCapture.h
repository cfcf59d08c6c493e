#pragma once

#include <cstddef>
#include <string>

#include "support/TempDir.h"

namespace osmi::testing {

// Reads back what the logger writes while it lives. The logger points into
// a folder of its own without a build_date, so each entry lands bare in the
// fallback file, one line as the echo on standard output shows it. When it
// goes, the logger is back at the fixed places.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The entries logged since the capture began or since the last take(),
  // each ending in "\n".
  std::string take();

 private:
  TempDir dir_;
  std::size_t taken_ = 0;
};

}  // namespace osmi::testing
