#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/process/Sleeper.h"

namespace osmi::testing {

// Records every requested sleep and returns at once. Installed as the
// process-wide sleeper for its lifetime. An optional hook runs on each
// sleep, so a test can change the world after the Nth wait.
class FakeSleeper final : public platform::Sleeper {
 public:
  FakeSleeper() { platform::setSleeper(this); }
  ~FakeSleeper() override { platform::setSleeper(nullptr); }

  void sleepFor(std::chrono::microseconds duration) override {
    std::function<void(std::size_t)> hook;
    std::size_t count = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sleeps_.push_back(duration);
      count = sleeps_.size();
      hook = onSleep_;
    }
    if (hook) {
      hook(count);
    }
  }

  std::vector<std::chrono::microseconds> sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_.size();
  }
  // Called with the number of sleeps so far, after each one.
  void onSleep(std::function<void(std::size_t)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onSleep_ = std::move(hook);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::microseconds> sleeps_;
  std::function<void(std::size_t)> onSleep_;
};

}  // namespace osmi::testing
