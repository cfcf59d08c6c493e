/*
 * Runs a child tool under watch and kills its process group when a limit is passed. runBounded
 * polls the folder the tool fills against byte, item and depth limits and a deadline.
 * runWithDeadline reads standard output under a size limit and a deadline. Both wait in steps of
 * kMeasureEvery and check for the child's end with waitid and WNOWAIT, so Subprocess::wait can
 * still reap it and return its status. runBounded lowers RLIMIT_FSIZE only around the spawn, so
 * only the child keeps the lowered limit.
 */
#include "platform/process/BoundedRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/FolderUsage.h"

namespace osmi::platform {
namespace {

// The polling step, and the longest single wait in either loop.
constexpr auto kMeasureEvery = std::chrono::milliseconds(20);

// The child inherits the limit at its start; ours is put back at once.
// Nothing of ours writes in between.
class ScopedFileSizeLimit {
 public:
  // Only the soft limit is lowered, and only when the hard limit is infinite or above the wanted
  // size; otherwise the soft limit stays as it was. If getrlimit or setrlimit fails, active_ is
  // false and the destructor restores nothing.
  explicit ScopedFileSizeLimit(std::uint64_t bytes) {
    active_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    if (active_) {
      rlimit lowered = saved_;
      const auto wanted = static_cast<rlim_t>(bytes);
      if (saved_.rlim_max == RLIM_INFINITY || wanted < saved_.rlim_max) {
        lowered.rlim_cur = wanted;
      }
      active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
  }
  ~ScopedFileSizeLimit() {
    if (active_) {
      ::setrlimit(RLIMIT_FSIZE, &saved_);
    }
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  // The limits as they were before lowering, put back by the destructor.
  rlimit saved_{};
  bool active_ = false;
};

// True once the child has ended; it is left for Subprocess::wait to reap.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  int result = 0;
  do {
    // WNOWAIT leaves the child waitable. info was zeroed, so si_pid stays 0 while the child runs.
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  // A waitid error counts as ended, so the loop cannot spin on a pid it cannot wait for.
  return result < 0 || info.si_pid == pid;
}

void pause(std::chrono::milliseconds duration) {
  // tv_sec is 0, so durations must stay below one second; nanosleep writes what remains into left,
  // and an interrupted sleep resumes for only that remainder.
  timespec left{0, static_cast<long>(std::chrono::nanoseconds(duration).count())};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

LimitReached filledPastLimits(int filledFolderFd, const RunLimits& limits) {
  // Checks run in the order depth, items, bytes, and only the first limit passed is reported. The
  // comparisons are strict, so exactly limits.items items is still allowed.
  const FolderUsage usage = folderUsage(filledFolderFd, limits.depth);
  if (usage.tooDeep) {
    return LimitReached::kDepth;
  }
  if (usage.items > limits.items) {
    return LimitReached::kItems;
  }
  if (usage.bytes > limits.bytes) {
    return LimitReached::kBytes;
  }
  return LimitReached::kNone;
}

BoundedOutcome runBounded(const std::vector<std::string>& argv, int filledFolderFd,
                          const RunLimits& limits, const SpawnOptions& options) {
  BoundedOutcome outcome;
  // The limits end the tool with all it started: its group is its own.
  SpawnOptions grouped = options;
  grouped.processGroup = 0;
  std::optional<Subprocess> child;
  {
    // The scope ends right after the spawn, so the destructor restores our own file-size limit at
    // once.
    ScopedFileSizeLimit limit(limits.bytes);
    child = Subprocess::spawn(argv, grouped);
  }
  if (!child) {
    // A failed spawn returns status -1 and kNone.
    return outcome;
  }
  // The deadline counts from after the spawn.
  const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
  while (!hasEnded(child->pid())) {
    outcome.limit = filledPastLimits(filledFolderFd, limits);
    // Time is checked only when no folder limit is passed, so a folder limit wins in the outcome.
    if (outcome.limit == LimitReached::kNone && std::chrono::steady_clock::now() > deadline) {
      outcome.limit = LimitReached::kTime;
    }
    if (outcome.limit != LimitReached::kNone) {
      const pid_t group = child->processGroup();
      ::kill(group > 0 ? -group : child->pid(), SIGKILL);
      break;
    }
    pause(kMeasureEvery);
  }
  outcome.status = child->wait();
  // The loop ended because the child exited, not because it was killed.
  if (outcome.limit == LimitReached::kNone) {
    // What the last few milliseconds added.
    outcome.limit = filledPastLimits(filledFolderFd, limits);
    if (outcome.limit == LimitReached::kNone && WIFSIGNALED(outcome.status) &&
        WTERMSIG(outcome.status) == SIGXFSZ) {
      // SIGXFSZ means a write passed the file-size limit set at spawn, which counts as the byte
      // limit.
      outcome.limit = LimitReached::kBytes;
    }
  }
  return outcome;
}

TimedOutcome runWithDeadline(const std::vector<std::string>& argv,
                             std::chrono::milliseconds deadline,
                             std::optional<std::size_t> outputLimit, int inheritedFd,
                             const DeadlineClock& clock) {
  using std::chrono::milliseconds;
  // With an empty clock, the steady clock is used.
  const auto now = [&clock] { return clock ? clock() : std::chrono::steady_clock::now(); };
  TimedOutcome outcome;
  SpawnOptions options;
  options.inheritedFd = inheritedFd;
  if (outputLimit) {
    // Standard output is piped only when there is a limit to check it against.
    options.standardOutput = ChildOutput::kPipe;
  }
  auto child = Subprocess::spawn(argv, options);
  if (!child) {
    return outcome;
  }
  const auto end = now() + deadline;
  int output = child->standardOutput();  // -1 once it has ended
  while (true) {
    // Rounding up keeps a fraction of a millisecond as 1 ms: 300 µs left is not yet overdue.
    const auto left = std::chrono::ceil<milliseconds>(end - now());
    if (left <= milliseconds(0)) {
      outcome.overdue = true;
      break;
    }
    const auto step = std::min(left, kMeasureEvery);
    // Once output is closed or was never piped, the loop ends on the child's exit. While output
    // stays open, only EOF, the limit or the deadline ends it.
    if (output < 0) {
      if (hasEnded(child->pid())) {
        break;
      }
      pause(step);
      continue;
    }
    pollfd ready{output, POLLIN, 0};
    // On a timeout or an error, the loop goes back to the deadline check at its top.
    if (::poll(&ready, 1, static_cast<int>(step.count())) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t count = ::read(output, buffer, sizeof buffer);
    if (count > 0) {
      outcome.output.append(buffer, static_cast<std::size_t>(count));
      // The check follows the append: with a limit of 10, an 11th byte ends the run, and output
      // may hold up to 4096 bytes past the limit.
      if (outcome.output.size() > *outputLimit) {
        outcome.outputTooLong = true;
        break;
      }
    } else if (count == 0 || errno != EINTR) {
      output = -1;
    }
  }
  // Not yet reaped, the tool still holds its group's number.
  ::kill(-child->processGroup(), SIGKILL);
  // Reaps the child; after the kill its status shows SIGKILL unless it had already exited.
  outcome.status = child->wait();
  return outcome;
}

}  // namespace osmi::platform
