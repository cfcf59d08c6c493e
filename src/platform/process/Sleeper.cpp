/*
 * Holds the process-wide Sleeper: a nanosleep-based default, and an atomic pointer a test may set
 * to replace it.
 */
#include "platform/process/Sleeper.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace osmi::platform {
namespace {

class SystemSleeper final : public Sleeper {
 public:
  void sleepFor(std::chrono::microseconds duration) override {
    // Zero or negative durations return at once.
    if (duration.count() <= 0) {
      return;
    }
    timespec request{};
    // 1500000 µs becomes 1 s and 500000000 ns; an interrupted sleep continues with the remainder.
    request.tv_sec = static_cast<time_t>(duration.count() / 1000000);
    request.tv_nsec = static_cast<long>((duration.count() % 1000000) * 1000);
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
      request = remaining;
    }
  }
};

SystemSleeper gSystemSleeper;
std::atomic<Sleeper*> gSleeper{nullptr};

}  // namespace

Sleeper& sleeper() {
  Sleeper* current = gSleeper.load();
  // A null pointer means no replacement, so the system sleeper is used.
  return current != nullptr ? *current : gSystemSleeper;
}

void setSleeper(Sleeper* replacement) { gSleeper.store(replacement); }

}  // namespace osmi::platform
