#include "platform/process/StopHandler.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/files/LockFile.h"
#include "platform/files/SafeRemove.h"
#include "platform/process/LockTools.h"
#include "platform/process/UnusedUser.h"

namespace osmi::platform {
namespace {

using namespace std::chrono_literals;

// How long the children's groups get to end on SIGTERM (an installer may
// roll back) before SIGKILL.
constexpr auto kGrace = 2s;
// How long the killed groups get to be gone before what they wrote into
// is removed.
constexpr auto kSettle = 1s;
constexpr auto kPollEvery = 10ms;

struct Folder {
  int parentFd;
  std::string name;
};

struct Registry {
  std::recursive_mutex mutex;
  std::map<pid_t, pid_t> children;  // pid -> its process group
  std::map<int, Folder> folders;
  int nextFolder = 0;
  std::multiset<std::string> lockFiles;
  std::map<int, std::pair<uid_t, gid_t>> users;
  int nextUser = 0;
};

// Made on first use and never destroyed, so a stop while the process
// exits still finds it.
Registry& registry() {
  static auto* instance = new Registry();
  return *instance;
}

// Every signal whose default ends the process, but those that cannot be
// caught (KILL), those that a fault of ours raises (SEGV, BUS, ILL, FPE,
// TRAP, ABRT, SYS: they must end the process where it is) and PIPE, which
// main ignores.
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  // All of them POSIX's, defined on Linux and macOS alike.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                           SIGPROF, SIGXCPU, SIGXFSZ}) {
    sigaddset(&signals, signal);
  }
#if defined(__linux__)
  // Linux ends a process on these too; elsewhere they are missing or
  // ignored by default.
  for (const int signal : {SIGPOLL, SIGPWR, SIGSTKFLT}) {
    sigaddset(&signals, signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    sigaddset(&signals, signal);
  }
#endif
  return signals;
}

void pause(std::chrono::milliseconds duration) {
  timespec left{0, static_cast<long>(std::chrono::nanoseconds(duration).count())};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Counted in pauses rather than read from a clock: a bound that holds
// whatever the clock does.
template <class Test>
void waitWhile(std::chrono::milliseconds bound, const Test& anyLeft) {
  for (auto waited = std::chrono::milliseconds(0); waited < bound && anyLeft();
       waited += kPollEvery) {
    pause(kPollEvery);
  }
}

// Not yet ended; left unreaped.
bool running(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid == 0;
}

[[noreturn]] void stop(int signal) {
  Registry& r = registry();
  r.mutex.lock();  // for good: the main flow waits at its next step that registers
  std::set<pid_t> groups;
  for (const auto& [pid, group] : r.children) {
    groups.insert(group);
  }
  for (const pid_t group : groups) {
    ::kill(-group, SIGTERM);
  }
  waitWhile(kGrace, [&] {
    for (const auto& [pid, group] : r.children) {
      if (running(pid)) {
        return true;
      }
    }
    return false;
  });
  for (const pid_t group : groups) {
    ::kill(-group, SIGKILL);
  }
  // Our children are reaped here, as the main flow never will; what else
  // was in their groups goes to init.
  waitWhile(kSettle, [&] {
    bool left = false;
    for (const auto& [pid, group] : r.children) {
      left = ::waitpid(pid, nullptr, WNOHANG) == 0 || left;
    }
    for (const pid_t group : groups) {
      left = ::kill(-group, 0) == 0 || left;
    }
    return left;
  });
  for (const auto& [id, user] : r.users) {
    endProcessesOf(user.first, user.second);
  }
  for (const auto& [id, folder] : r.folders) {
    removeTreeAt(folder.parentFd, folder.name, WalkHold::kTwoDescriptors);
  }
  for (const auto& path : std::set<std::string>(r.lockFiles.begin(), r.lockFiles.end())) {
    removeLockFile(path);
  }
  ::_exit(128 + signal);
}

void waitForStop(sigset_t signals) {
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
  stop(signal);
}

}  // namespace

void startStopHandler() {
  const sigset_t signals = stopSignals();
  sigset_t previous;
  if (::pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0) {
    return;
  }
  try {
    std::thread(waitForStop, signals).detach();
  } catch (const std::system_error&) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
}

StopRegistryLock::StopRegistryLock() { registry().mutex.lock(); }

StopRegistryLock::~StopRegistryLock() { registry().mutex.unlock(); }

void registerChild(pid_t pid, pid_t group) {
  if (pid > 0 && group > 0) {
    StopRegistryLock hold;
    registry().children[pid] = group;
  }
}

void unregisterChild(pid_t pid) {
  StopRegistryLock hold;
  registry().children.erase(pid);
}

int registerUser(uid_t uid, gid_t gid) {
  StopRegistryLock hold;
  Registry& r = registry();
  const int id = r.nextUser++;
  r.users[id] = {uid, gid};
  return id;
}

void unregisterUser(int id) {
  StopRegistryLock hold;
  registry().users.erase(id);
}

int registerFolder(int parentFd, const std::string& name) {
  StopRegistryLock hold;
  Registry& r = registry();
  const int id = r.nextFolder++;
  r.folders[id] = {::fcntl(parentFd, F_DUPFD_CLOEXEC, 0), name};
  return id;
}

void unregisterFolder(int id) {
  StopRegistryLock hold;
  Registry& r = registry();
  const auto found = r.folders.find(id);
  if (found != r.folders.end()) {
    if (found->second.parentFd >= 0) {
      ::close(found->second.parentFd);
    }
    r.folders.erase(found);
  }
}

bool createLockFileRemovedOnStop(const std::string& path) {
  StopRegistryLock hold;
  const bool made = createLockFile(path);
  const int error = errno;
  if (made) {
    registry().lockFiles.insert(path);
  }
  errno = error;
  return made;
}

void removeRegisteredLockFile(const std::string& path) {
  StopRegistryLock hold;
  removeLockFile(path);
  auto& lockFiles = registry().lockFiles;
  const auto found = lockFiles.find(path);
  if (found != lockFiles.end()) {
    lockFiles.erase(found);
  }
}

}  // namespace osmi::platform
