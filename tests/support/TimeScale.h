#pragma once

#include <chrono>

namespace osmi::testing {

// A limit a test puts on real time (how long a run or a wait may last
// before the test gives up) has room for a busy machine, and this many
// times more in a sanitizer build: it runs several times slower, and the
// clock cannot be faked there.
#if defined(OSMI_SANITIZED)
inline constexpr int kSlowBuildFactor = 4;
#else
inline constexpr int kSlowBuildFactor = 1;
#endif

template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaledLimit(std::chrono::duration<Rep, Period> limit) {
  return limit * kSlowBuildFactor;
}

}  // namespace osmi::testing
