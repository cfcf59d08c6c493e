#include "platform/process/Subprocess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/process/StopHandler.h"

extern char** environ;

namespace osmi::platform {
namespace {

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
  for (int i = 0; i < 2; ++i) {
    ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  }
  return true;
}

// The texts as exec takes them, ended by a null pointer; valid while the
// texts are.
std::vector<char*> execStrings(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const auto& text : texts) {
    pointers.push_back(const_cast<char*>(text.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The highest descriptor a child may hold, read before fork.
int highestDescriptor() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY ||
      files.rlim_cur > 65536) {
    return 65535;
  }
  return static_cast<int>(files.rlim_cur) - 1;
}

// What the child of fork may do before exec: async-signal-safe calls only,
// as the parent has other threads (the stop handler's) whose locks the
// child inherits held.
struct ChildPlan {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* workingDirectory = nullptr;
  int input = -1;   // -1: /dev/null
  int output = -1;  // -1: inherited, unless outputToNull
  bool outputToNull = false;
  pid_t group = 0;  // 0: a new one that the child leads
  int inherited = -1;
  int highestFd = 0;
  ChildCredentials credentials;
};

// Moves fd to target for exec: a descriptor already there keeps no
// close-on-exec flag.
bool placeAt(int fd, int target) {
  if (fd == target) {
    return ::fcntl(fd, F_SETFD, 0) == 0;
  }
  return ::dup2(fd, target) == target;
}

void closeFrom(int first, int highest) {
#if defined(__linux__) && defined(SYS_close_range)
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0) == 0) {
    return;
  }
#endif
  for (int fd = first; fd <= highest; ++fd) {
    ::close(fd);
  }
}

// The credentials as they must read once dropped, root gone for good.
bool dropVerified(uid_t uid, gid_t gid) {
  if (::getuid() != uid || ::geteuid() != uid || ::getgid() != gid || ::getegid() != gid) {
    return false;
  }
#if defined(__linux__)
  // Linux keeps saved ids and an empty group list where they can be read.
  uid_t realUid = 0, effectiveUid = 0, savedUid = 0;
  gid_t realGid = 0, effectiveGid = 0, savedGid = 0;
  if (::getresuid(&realUid, &effectiveUid, &savedUid) != 0 || savedUid != uid ||
      ::getresgid(&realGid, &effectiveGid, &savedGid) != 0 || savedGid != gid ||
      ::getgroups(0, nullptr) != 0) {
    return false;
  }
#endif
  return ::setuid(0) != 0 && ::setgid(0) != 0;
}

}  // namespace

int dropCredentials(uid_t uid, gid_t gid) {
  if (::setgroups(0, nullptr) != 0) {
    return kGroupsNotDropped;
  }
  if (::setgid(gid) != 0) {
    return kGroupNotDropped;
  }
  if (::setuid(uid) != 0) {
    return kUserNotDropped;
  }
  return dropVerified(uid, gid) ? 0 : kDropNotVerified;
}

namespace {

[[noreturn]] void runChild(const ChildPlan& plan) {
  if (::setpgid(0, plan.group) != 0) {
    ::_exit(kChildSetupFailed);
  }
  const int input = plan.input >= 0 ? plan.input : ::open("/dev/null", O_RDONLY);
  int output = plan.output;
  if (output < 0 && plan.outputToNull) {
    output = ::open("/dev/null", O_WRONLY);
  }
  if (input < 0 || !placeAt(input, STDIN_FILENO) ||
      (output >= 0 && !placeAt(output, STDOUT_FILENO))) {
    ::_exit(kChildSetupFailed);
  }
  // As spawn keeps it: descriptor 3, or 4 when it is 3 already.
  int firstClosed = STDERR_FILENO + 1;
  if (plan.inherited >= 0) {
    const int kept = plan.inherited == 3 ? 4 : 3;
    if (!placeAt(plan.inherited, kept)) {
      ::_exit(kChildSetupFailed);
    }
    if (kept == 4) {
      ::close(3);
    }
    firstClosed = kept + 1;
  }
  closeFrom(firstClosed, plan.highestFd);
  const ChildCredentials& user = plan.credentials;
  if (user.processLimit) {
    const rlimit processes{*user.processLimit, *user.processLimit};
    if (::setrlimit(RLIMIT_NPROC, &processes) != 0) {
      ::_exit(kChildSetupFailed);
    }
  }
  if (const int failed = dropCredentials(user.uid, user.gid); failed != 0) {
    ::_exit(failed);
  }
  if (plan.workingDirectory != nullptr && ::chdir(plan.workingDirectory) != 0) {
    ::_exit(kFolderNotEntered);
  }
  // As posix_spawn's children get them: SIGPIPE at its default, nothing
  // blocked.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigset_t none;
  sigemptyset(&none);
  if (::sigaction(SIGPIPE, &byDefault, nullptr) != 0 ||
      ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
    ::_exit(kChildSetupFailed);
  }
  ::execve(plan.path, plan.argv, plan.envp);
  ::_exit(kToolNotStarted);
}

}  // namespace

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      group_(std::exchange(other.group_, -1)),
      stdoutFd_(std::exchange(other.stdoutFd_, -1)),
      waited_(std::exchange(other.waited_, true)),
      status_(other.status_) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this != &other) {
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
  waited_ = true;
  std::optional<StopRegistryLock> hold;
  if (group_ > 0) {
    // Ended but not yet reaped, its number cannot have been reused: it
    // leaves the registry before it is reaped, in one step.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    hold.emplace();
    unregisterChild(pid_);
  }
  int status = 0;
  pid_t result = 0;
  do {
    result = ::waitpid(pid_, &status, 0);
  } while (result < 0 && errno == EINTR);
  status_ = result == pid_ ? status : -1;
  return status_;
}

std::optional<Subprocess> Subprocess::spawn(const std::vector<std::string>& argv,
                                            const SpawnOptions& options) {
  if (argv.empty()) {
    return std::nullopt;
  }
  if (options.credentials) {
    return spawnAs(argv, options);
  }
  FileActions actions;
  SpawnAttributes attributes(options.processGroup);
  if (!actions.ready || !attributes.ready) {
    return std::nullopt;
  }
  int pipeFds[2] = {-1, -1};
  const bool wantPipe =
      options.standardOutputFd < 0 && options.standardOutput == ChildOutput::kPipe;
  if (wantPipe && !makePipe(pipeFds)) {
    return std::nullopt;
  }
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
  if (rc != 0) {
    closeQuietly(pipeFds[0]);
    closeQuietly(pipeFds[1]);
    return std::nullopt;
  }

  std::vector<char*> args = execStrings(argv);
  std::vector<char*> environment =
      options.environment ? execStrings(*options.environment) : std::vector<char*>();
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
      group = options.processGroup == 0 ? pid : options.processGroup;
      registerChild(pid, group);
    }
  }
  closeQuietly(pipeFds[1]);
  if (spawned != 0) {
    closeQuietly(pipeFds[0]);
    return std::nullopt;
  }
  return Subprocess(pid, group, pipeFds[0]);
}

std::optional<Subprocess> Subprocess::spawnAs(const std::vector<std::string>& argv,
                                              const SpawnOptions& options) {
  // Without a shell's search: execvp is not safe after fork.
  if (argv[0].find('/') == std::string::npos) {
    return std::nullopt;
  }
  int pipeFds[2] = {-1, -1};
  const bool wantPipe =
      options.standardOutputFd < 0 && options.standardOutput == ChildOutput::kPipe;
  if (wantPipe && !makePipe(pipeFds)) {
    return std::nullopt;
  }
  std::vector<char*> args = execStrings(argv);
  std::vector<char*> environment =
      options.environment ? execStrings(*options.environment) : std::vector<char*>();
  ChildPlan plan;
  plan.path = args[0];
  plan.argv = args.data();
  plan.envp = options.environment ? environment.data() : environ;
  plan.workingDirectory = options.workingDirectory ? options.workingDirectory->c_str() : nullptr;
  plan.input = options.standardInput;
  plan.output = options.standardOutputFd >= 0 ? options.standardOutputFd : pipeFds[1];
  plan.outputToNull = options.standardOutput == ChildOutput::kNull;
  plan.group = options.processGroup;
  plan.inherited = options.inheritedFd;
  plan.highestFd = highestDescriptor();
  plan.credentials = *options.credentials;

  pid_t pid = -1;
  pid_t group = -1;
  {
    // As in spawn: a stop falls before the child or after its registration.
    StopRegistryLock hold;
    pid = ::fork();
    if (pid == 0) {
      runChild(plan);
    }
    if (pid > 0) {
      group = plan.group == 0 ? pid : plan.group;
      // Also here, so that the group is there before anyone signals it;
      // the child may have got there first.
      ::setpgid(pid, group);
      registerChild(pid, group);
    }
  }
  closeQuietly(pipeFds[1]);
  if (pid < 0) {
    closeQuietly(pipeFds[0]);
    return std::nullopt;
  }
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
  return status == -1 ? 127 << 8 : status;
}

}  // namespace osmi::platform
