/*
 * Starts child processes with posix_spawn, records each with the stop handler in the same locked
 * step that starts it, and reaps it. spawn builds the file actions (standard input, standard
 * output, working folder, one kept descriptor) and the attributes (SIGPIPE at its default, an
 * empty signal mask, a process group). It then starts the child under StopRegistryLock and wraps
 * its pid, group and pipe read end in a Subprocess. wait first waits without reaping, unregisters
 * the child under the lock, then reaps it and keeps the status, so that later calls and the
 * destructor do not wait again.
 */
#include "platform/process/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/process/StopHandler.h"

extern char** environ;

namespace osmi::platform {
namespace {

// ready is false when init failed, and only then is destroy skipped.
struct FileActions {
  posix_spawn_file_actions_t actions{};
  bool ready = false;
  FileActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
  ~FileActions() {
    if (ready) {
      posix_spawn_file_actions_destroy(&actions);
    }
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

// ready needs init and every setter to succeed, while initialised alone decides destroy, so a
// failed setter still frees the attributes; a group of 0 with POSIX_SPAWN_SETPGROUP makes the
// child lead a new group numbered by its own pid.
struct SpawnAttributes {
  posix_spawnattr_t attributes{};
  bool initialised = false;
  bool ready = false;
  // An ignored SIGPIPE and the signals that the stop handler blocks would
  // otherwise be inherited.
  explicit SpawnAttributes(pid_t group) {
    initialised = posix_spawnattr_init(&attributes) == 0;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    const short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
    ready = initialised && posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
            posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
            posix_spawnattr_setpgroup(&attributes, group) == 0 &&
            posix_spawnattr_setflags(&attributes, flags) == 0;
  }
  ~SpawnAttributes() {
    if (initialised) {
      posix_spawnattr_destroy(&attributes);
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// fd is set to -1 after closing, so a second call, or the destructor after a move or a release,
// closes nothing.
void closeQuietly(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

bool makePipe(int fds[2]) {
  if (::pipe(fds) != 0) {
    return false;
  }
  // Both ends are close-on-exec so that no later child inherits them; this child still gets the
  // write end, because the dup2 file action makes a copy that loses the flag.
  for (int i = 0; i < 2; ++i) {
    ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  }
  return true;
}

}  // namespace

// The source is left as already waited with no descriptor, so its destructor neither waits nor
// closes anything.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      group_(std::exchange(other.group_, -1)),
      stdoutFd_(std::exchange(other.stdoutFd_, -1)),
      waited_(std::exchange(other.waited_, true)),
      status_(other.status_) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this != &other) {
    // The child held before is waited for before it is overwritten, so it is unregistered and
    // reaped rather than lost.
    if (!waited_) {
      wait();
    }
    closeQuietly(stdoutFd_);
    pid_ = std::exchange(other.pid_, -1);
    group_ = std::exchange(other.group_, -1);
    stdoutFd_ = std::exchange(other.stdoutFd_, -1);
    waited_ = std::exchange(other.waited_, true);
    status_ = other.status_;
  }
  return *this;
}

Subprocess::~Subprocess() {
  closeQuietly(stdoutFd_);
  if (!waited_) {
    wait();
  }
}

int Subprocess::releaseStandardOutput() { return std::exchange(stdoutFd_, -1); }

int Subprocess::wait() {
  if (waited_) {
    return status_;
  }
  // Set before waiting, so a failed waitpid is not retried and its -1 stays cached.
  waited_ = true;
  std::optional<StopRegistryLock> hold;
  // group_ is positive only for a spawned child; a moved-from object holds -1 and skips the
  // registry step.
  if (group_ > 0) {
    // Ended but not yet reaped, its number cannot have been reused: it
    // leaves the registry before it is reaped, in one step.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    // The lock is taken once the child has ended and is held until wait returns, across the
    // waitpid below, so the registry never lists a reaped child.
    hold.emplace();
    unregisterChild(pid_);
  }
  int status = 0;
  pid_t result = 0;
  do {
    result = ::waitpid(pid_, &status, 0);
  } while (result < 0 && errno == EINTR);
  // Any other result, such as ECHILD, gives -1.
  status_ = result == pid_ ? status : -1;
  return status_;
}

std::optional<Subprocess> Subprocess::spawn(const std::vector<std::string>& argv,
                                            const SpawnOptions& options) {
  if (argv.empty()) {
    return std::nullopt;
  }
  FileActions actions;
  SpawnAttributes attributes(options.processGroup);
  if (!actions.ready || !attributes.ready) {
    return std::nullopt;
  }
  int pipeFds[2] = {-1, -1};
  // A pipe is made only when no explicit output descriptor overrides standardOutput.
  const bool wantPipe =
      options.standardOutputFd < 0 && options.standardOutput == ChildOutput::kPipe;
  if (wantPipe && !makePipe(pipeFds)) {
    return std::nullopt;
  }
  // Failure codes are ORed together; any nonzero one aborts before anything is started.
  int rc = 0;
  if (options.standardInput >= 0) {
    rc |= posix_spawn_file_actions_adddup2(&actions.actions, options.standardInput, STDIN_FILENO);
  } else {
    rc |=
        posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.standardOutputFd >= 0) {
    rc |=
        posix_spawn_file_actions_adddup2(&actions.actions, options.standardOutputFd, STDOUT_FILENO);
  } else if (wantPipe) {
    rc |= posix_spawn_file_actions_adddup2(&actions.actions, pipeFds[1], STDOUT_FILENO);
  } else if (options.standardOutput == ChildOutput::kNull) {
    rc |=
        posix_spawn_file_actions_addopen(&actions.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.workingDirectory) {
    rc |= posix_spawn_file_actions_addchdir_np(&actions.actions, options.workingDirectory->c_str());
  }
  if (options.inheritedFd >= 0) {
    // Last, so it replaces no descriptor an earlier step reads; a copy
    // onto another number is what loses close-on-exec.
    const int kept = options.inheritedFd == 3 ? 4 : 3;
    rc |= posix_spawn_file_actions_adddup2(&actions.actions, options.inheritedFd, kept);
  }
  // Both pipe ends are closed on this path, since no Subprocess will own them.
  if (rc != 0) {
    closeQuietly(pipeFds[0]);
    closeQuietly(pipeFds[1]);
    return std::nullopt;
  }

  // The pointers borrow argv's strings, which outlive the spawn call; the const_cast only matches
  // posix_spawn's char* const* parameter.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> environment;
  if (options.environment) {
    for (const auto& entry : *options.environment) {
      environment.push_back(const_cast<char*>(entry.c_str()));
    }
    environment.push_back(nullptr);
  }
  // With no environment given, the child gets this process's own environ.
  char** envp = options.environment ? environment.data() : environ;

  pid_t pid = -1;
  const posix_spawnattr_t* attr = &attributes.attributes;
  pid_t group = -1;
  int spawned = 0;
  {
    // A stop that has begun holds the registry: no child starts after it,
    // and none that starts before it goes unregistered.
    StopRegistryLock hold;
    spawned = options.searchPath
                  ? posix_spawnp(&pid, args[0], &actions.actions, attr, args.data(), envp)
                  : posix_spawn(&pid, args[0], &actions.actions, attr, args.data(), envp);
    if (spawned == 0) {
      // With processGroup 0 the child leads a new group whose number is its pid.
      group = options.processGroup == 0 ? pid : options.processGroup;
      registerChild(pid, group);
    }
  }
  // The parent's write end is closed whether or not the spawn succeeded, so the reader sees end of
  // file once the child's copy closes.
  closeQuietly(pipeFds[1]);
  if (spawned != 0) {
    closeQuietly(pipeFds[0]);
    return std::nullopt;
  }
  // The read end is -1 when no pipe was made.
  return Subprocess(pid, group, pipeFds[0]);
}

int runAndWait(const std::vector<std::string>& argv, const SpawnOptions& options) {
  auto child = Subprocess::spawn(argv, options);
  if (!child) {
    return -1;
  }
  return child->wait();
}

// As system() does, but the shell gets SIGPIPE at its default like every
// other child, whatever this process ignores, and a group of its own.
int runShellCommand(const std::string& command) {
  const int status = runAndWait({"/bin/sh", "-c", command});
  // 127 << 8 is 32512, a status that reads as exit code 127, as system() reports when no shell
  // could be started.
  return status == -1 ? 127 << 8 : status;
}

}  // namespace osmi::platform
