#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "platform/process/BoundedRun.h"
#include "support/TimeScale.h"

namespace osmi::testing {

// A clock for a tool's deadline that the test moves: it stands still
// until the condition holds, and from then on each reading is a year past
// the one before, so the deadline passes exactly when the test says,
// however slow the machine. Past `patience` of real time it moves anyway,
// so that a condition that never comes fails the test instead of hanging it.
inline platform::DeadlineClock gatedClock(
    std::function<bool()> condition,
    std::chrono::steady_clock::duration patience = scaledLimit(std::chrono::seconds(30))) {
  struct State {
    std::function<bool()> condition;
    std::chrono::steady_clock::time_point giveUp;
    std::chrono::steady_clock::time_point reading{};
  };
  auto state = std::make_shared<State>(
      State{std::move(condition), std::chrono::steady_clock::now() + patience});
  return [state] {
    if (state->condition() || std::chrono::steady_clock::now() > state->giveUp) {
      state->reading += std::chrono::hours(24 * 365);
    }
    return state->reading;
  };
}

}  // namespace osmi::testing
