#include "platform/process/UnusedUser.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/process/Subprocess.h"
#include "platform/process/UserProcesses.h"

namespace osmi::platform {
namespace {

// Helpers forked in turn; each sends SIGKILL round after round.
constexpr int kHelpers = 16;
constexpr int kRounds = 500;
constexpr long kRoundPause = 1000000;  // ns
// A helper's exit codes besides dropCredentials's.
constexpr int kNoneLeft = 0;
constexpr int kSomeLeft = 1;
constexpr int kKillFailed = 2;

// Room for one entry of the user or group database (_SC_GETPW_R_SIZE_MAX,
// _SC_GETGR_R_SIZE_MAX).
std::vector<char> entryBuffer(int sizeName) {
  const long size = ::sysconf(sizeName);
  return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

// Async-signal-safe. Once it has the uid, any process of the uid may end
// it; so nothing returns to it between setuid and its first kill(-1) but
// setuid's own result, and the drop is read back after that strike. Its
// groups and gid are dropped and checked first, while it is still root's.
[[noreturn]] void sweep(uid_t uid, gid_t gid) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::getgid() != gid ||
      ::getegid() != gid) {
    ::_exit(kGroupNotDropped);
  }
  if (::setuid(uid) != 0) {
    ::_exit(kUserNotDropped);
  }
  for (int round = 0; round < kRounds; ++round) {
    // Every process this one may signal but itself: those of the uid.
    const int sent = ::kill(-1, SIGKILL);
    const int error = errno;
    if (round == 0 && (::getuid() != uid || ::geteuid() != uid || ::setuid(0) == 0)) {
      ::_exit(kDropNotVerified);
    }
    if (sent != 0) {
      ::_exit(error == ESRCH ? kNoneLeft : kKillFailed);
    }
    timespec pause{0, kRoundPause};
    ::nanosleep(&pause, nullptr);
  }
  ::_exit(kSomeLeft);
}

}  // namespace

std::optional<std::string> whyUserIsTaken(uid_t uid, gid_t gid) {
  const std::string ids = "uid " + std::to_string(uid) + " and gid " + std::to_string(gid);
  std::vector<char> buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
  passwd account{};
  passwd* foundAccount = nullptr;
  const int accountError = ::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &foundAccount);
  if (foundAccount != nullptr) {
    return "uid " + std::to_string(uid) + " is the account " + foundAccount->pw_name + "'s";
  }
  std::vector<char> groupText = entryBuffer(_SC_GETGR_R_SIZE_MAX);
  group entry{};
  group* foundGroup = nullptr;
  const int groupError = ::getgrgid_r(gid, &entry, groupText.data(), groupText.size(), &foundGroup);
  if (foundGroup != nullptr) {
    return "gid " + std::to_string(gid) + " is the group " + foundGroup->gr_name + "'s";
  }
  // ENOENT and its kin mean "no entry"; a failing directory says nothing.
  for (const int error : {accountError, groupError}) {
    if (error != 0 && error != ENOENT && error != ESRCH && error != EBADF && error != EPERM) {
      return "the accounts and groups of " + ids + " cannot be read";
    }
  }
  const ProcessSearch search = findProcessWith(uid, gid);
  if (!search.complete) {
    return "the processes that may run as " + ids + " cannot be listed";
  }
  if (search.found) {
    return "process " + std::to_string(*search.found) + " runs as " + ids;
  }
  return std::nullopt;
}

bool endProcessesOf(uid_t uid, gid_t gid) {
  for (int helper = 0; helper < kHelpers; ++helper) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      sweep(uid, gid);
    }
    if (pid < 0) {
      return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoneLeft) {
      return true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != kSomeLeft) {
      return false;  // the uid could not be taken, or kill failed
    }
    // Ended by one of them, or a zombie that nobody reaps still takes the
    // signal: none alive is as good as none.
    const ProcessSearch search = findProcessWith(uid, std::nullopt);
    if (search.complete && !search.found) {
      return true;
    }
  }
  return false;
}

}  // namespace osmi::platform
