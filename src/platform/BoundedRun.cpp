/*
 * Runs a tool under limits on bytes, items, folder depth and time, watching the folder it fills.
 * The child is spawned in a process group of its own, with the file-size limit lowered only while
 * it starts. The parent then measures the folder every 20 ms until the child ends, killing the
 * whole group at the first limit reached. After the child is reaped, one last measurement catches
 * what was added since the last poll, and a death by SIGXFSZ also counts as too many bytes.
 */
#include "platform/BoundedRun.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

#include "platform/StagingFolder.h"

namespace osmi::platform {
namespace {

constexpr auto kMeasureEvery = std::chrono::milliseconds(20);

// The child inherits the limit at its start; ours is put back at once.
// Nothing of ours writes in between.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::uint64_t bytes) {
    active_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
    if (active_) {
      rlimit lowered = saved_;
      const auto wanted = static_cast<rlim_t>(bytes);
      // Only the soft limit is lowered, and only below the hard maximum; with a hard maximum of
      // 1000 and 5000 wanted, the soft limit stays as it was.
      if (saved_.rlim_max == RLIM_INFINITY || wanted < saved_.rlim_max) {
        lowered.rlim_cur = wanted;
      }
      // active_ stays true only when the lowering took effect, so the destructor restores only
      // what was changed.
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
  rlimit saved_{};
  bool active_ = false;
};

// True once the child has ended; it is left for Subprocess::wait to reap.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  int result = 0;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  // WNOWAIT leaves the child waitable for the later reap. A waitid failure counts as ended so the
  // poll cannot spin forever, and si_pid stays 0 from the zeroed info while the child still runs.
  return result < 0 || info.si_pid == pid;
}

void pause(std::chrono::milliseconds duration) {
  // tv_sec is 0, so this holds only for durations under one second, as the 20 ms here is.
  timespec left{0, static_cast<long>(std::chrono::nanoseconds(duration).count())};
  // nanosleep writes the unslept time back into left, so an interrupted sleep resumes for the
  // remainder only.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

BoundedOutcome runBounded(const std::vector<std::string>& argv, int filledFolderFd,
                          const RunLimits& limits, const SpawnOptions& options) {
  BoundedOutcome outcome;
  // The limits end the tool with all it started: its group is its own.
  SpawnOptions grouped = options;
  grouped.processGroup = 0;
  std::optional<Subprocess> child;
  {
    // The scope spans only the spawn: the child inherits the lowered limit, and ours is restored
    // right after.
    ScopedFileSizeLimit limit(limits.bytes);
    child = Subprocess::spawn(argv, grouped);
  }
  if (!child) {
    // A child that could not start gives the default outcome.
    return outcome;
  }
  const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
  while (!hasEnded(child->pid())) {
    // Checks run in a fixed order (depth, items, bytes, time), and the first one reached is the
    // one reported.
    const FolderUsage usage = folderUsage(filledFolderFd, limits.depth);
    if (usage.tooDeep) {
      outcome.limit = LimitReached::kDepth;
    } else if (usage.items > limits.items) {
      outcome.limit = LimitReached::kItems;
    } else if (usage.bytes > limits.bytes) {
      outcome.limit = LimitReached::kBytes;
    } else if (std::chrono::steady_clock::now() > deadline) {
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
  // Time is not checked again here; only the folder's final state and the signal can still set a
  // limit.
  if (outcome.limit == LimitReached::kNone) {
    // What the last few milliseconds added.
    const FolderUsage usage = folderUsage(filledFolderFd, limits.depth);
    if (usage.tooDeep) {
      outcome.limit = LimitReached::kDepth;
    } else if (usage.items > limits.items) {
      outcome.limit = LimitReached::kItems;
    } else if (usage.bytes > limits.bytes ||
               (WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGXFSZ)) {
      outcome.limit = LimitReached::kBytes;
    }
  }
  return outcome;
}

}  // namespace osmi::platform
