#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/Subprocess.h"

namespace osmi::platform {

// What one run of a copying or unpacking tool may write into the folder it
// fills, and for how long it may run.
struct RunLimits {
  std::uint64_t bytes = 512ull << 20;
  std::uint64_t items = 100000;
  // Levels of folders below the filled one; no installer nests deeper.
  std::size_t depth = 64;
  std::chrono::seconds deadline{300};
};

enum class LimitReached {
  kNone,
  kBytes,  // more storage in use than limits.bytes, or one file larger
  kItems,
  kDepth,  // an item more than limits.depth levels down
  kTime,
};

struct BoundedOutcome {
  int status = -1;  // raw wait status as system() gives it; -1: not started
  LimitReached limit = LimitReached::kNone;
};

// The byte, item or depth limit that what the folder holds is past, or
// kNone.
LimitReached filledPastLimits(int filledFolderFd, const RunLimits& limits);

// Runs the tool, in a process group of its own, and waits for it. While it
// runs, the folder it fills (a descriptor) is measured every few
// milliseconds and the tool's whole group is killed once the folder holds
// more than the limits allow or the deadline has passed.
// No single file of the tool can grow past limits.bytes (RLIMIT_FSIZE), so
// between two measurements it can only add what a few milliseconds of
// writing allow.
BoundedOutcome runBounded(const std::vector<std::string>& argv, int filledFolderFd,
                          const RunLimits& limits, const SpawnOptions& options = {});

// How a tool given a deadline ended.
struct TimedOutcome {
  int status = -1;  // raw wait status as system() gives it; -1: not started
  // Still running at the deadline, or still holding its output open: its
  // whole group was killed.
  bool overdue = false;
  // Its standard output, when an output limit was given.
  std::string output;
  // It wrote more than the output limit: its whole group was killed.
  bool outputTooLong = false;
};

// The clock a deadline is measured on; empty: the steady clock. Tests hand
// in one they move themselves, so that no stand-in races the real clock.
using DeadlineClock = std::function<std::chrono::steady_clock::time_point()>;

// Runs the tool in a process group of its own and waits for it at most
// `deadline` (on `clock`), then kills the whole group. With an output limit, its
// standard output is read while it runs, and more than that many bytes
// kill the group too. Whatever the tool leaves running in its group is
// killed once it ends: nothing of it outlives the call. The tool keeps
// `inheritedFd` open, when one is given (see SpawnOptions).
TimedOutcome runWithDeadline(const std::vector<std::string>& argv,
                             std::chrono::milliseconds deadline,
                             std::optional<std::size_t> outputLimit = std::nullopt,
                             int inheritedFd = -1, const DeadlineClock& clock = {});

}  // namespace osmi::platform
