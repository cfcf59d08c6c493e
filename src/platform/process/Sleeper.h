#pragma once

#include <chrono>

namespace osmi::platform {

// The one seam for the waits that belong to the behaviour (lock polls,
// config.xml waits, the installer's pause). Tests swap in a fake so that a
// 60-second wait runs in microseconds.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepFor(std::chrono::microseconds duration) = 0;
};

// The process-wide sleeper: the real one unless a test has set another.
Sleeper& sleeper();

// Replaces the process-wide sleeper; nullptr restores the real one. The
// caller keeps ownership and must outlive its use.
void setSleeper(Sleeper* replacement);

}  // namespace osmi::platform
