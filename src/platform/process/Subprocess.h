#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace osmi::platform {

// What the child's standard output is joined to.
enum class ChildOutput {
  kInherit,  // the parent's standard output
  kNull,     // /dev/null
  kPipe,     // a pipe whose read end the parent gets
};

// Who a child runs as. It drops its supplementary groups, its group and its
// user, in that order, each checked, before it runs the tool; a child that
// cannot exits with one of the codes below instead.
struct ChildCredentials {
  uid_t uid = 0;
  gid_t gid = 0;
  // How many processes the user may have at once (RLIMIT_NPROC), so that
  // a child that forks for ever stays bounded; no limit when absent.
  std::optional<rlim_t> processLimit;
};

// Exit codes of a child that stopped before its tool ran.
inline constexpr int kChildSetupFailed = 120;  // input, output, limit or group
inline constexpr int kGroupsNotDropped = 121;  // setgroups
inline constexpr int kGroupNotDropped = 122;   // setgid
inline constexpr int kUserNotDropped = 123;    // setuid
inline constexpr int kDropNotVerified = 124;   // ids read back wrong, or root came back
inline constexpr int kFolderNotEntered = 125;  // the working folder, as the user
inline constexpr int kToolNotStarted = 127;    // exec, as a shell reports it

// What the child of fork does to become uid and gid: groups, gid and uid
// dropped in that order, each checked, then read back, and root must not
// come back. 0, or the exit code above of the step that failed.
// Async-signal-safe.
int dropCredentials(uid_t uid, gid_t gid);

struct SpawnOptions {
  // Folder the child starts in; the parent's when absent.
  std::optional<std::string> workingDirectory;
  ChildOutput standardOutput = ChildOutput::kInherit;
  // Descriptor the child reads as standard input; /dev/null when -1.
  int standardInput = -1;
  // Descriptor the child writes as standard output; overrides
  // standardOutput when not -1 (the left side of a pipeline).
  int standardOutputFd = -1;
  // Look argv[0] up in PATH when it holds no "/".
  bool searchPath = false;
  // The child's whole environment ("NAME=value" entries); the parent's
  // when absent.
  std::optional<std::vector<std::string>> environment;
  // The process group the child starts in: a new one that the child leads
  // when 0; else that group, of a child of ours still unreaped (the second
  // child of a pipeline joins the first's). Every child is registered with
  // the stop handler, which ends its group when the run is stopped: the
  // terminal's Ctrl-C reaches it only through us.
  pid_t processGroup = 0;
  // A descriptor the child keeps open across exec (as descriptor 3, or 4
  // when it is 3 already), and so does whatever the child starts: the
  // staging folder's locked one, so that the lock lasts as long as any tool
  // that works in the folder runs.
  int inheritedFd = -1;
  // Runs the child as another user (only root may ask). Started with fork
  // and exec rather than posix_spawn; the working folder is entered as
  // that user.
  std::optional<ChildCredentials> credentials;
};

// A child process started with posix_spawn. Every argument reaches the
// child as one word: no shell is involved. The child starts with SIGPIPE at
// its default and no signal blocked, whatever this process does with them.
class Subprocess {
 public:
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  ~Subprocess();

  // Absent when the child could not be started.
  static std::optional<Subprocess> spawn(const std::vector<std::string>& argv,
                                         const SpawnOptions& options = {});

  // Read end of the child's standard output (kPipe only), else -1. The
  // Subprocess closes it; take it with releaseStandardOutput to keep it.
  int standardOutput() const { return stdoutFd_; }
  int releaseStandardOutput();

  // Waits for the child and returns its raw wait status as the C library's
  // system() gives it (exit code 1 reads as 256), or -1.
  int wait();

  pid_t pid() const { return pid_; }
  // The group the child was started in.
  pid_t processGroup() const { return group_; }

 private:
  static std::optional<Subprocess> spawnAs(const std::vector<std::string>& argv,
                                           const SpawnOptions& options);
  Subprocess(pid_t pid, pid_t group, int stdoutFd)
      : pid_(pid), group_(group), stdoutFd_(stdoutFd) {}
  pid_t pid_ = -1;
  pid_t group_ = -1;
  int stdoutFd_ = -1;
  bool waited_ = false;
  int status_ = -1;
};

// Spawns, waits and returns the raw wait status, or -1 when the child could
// not be started.
int runAndWait(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// "/bin/sh -c command", as the C library's system() runs it, for the fixed
// command lines that are meant for the shell; the shell too starts with
// SIGPIPE at its default, in a process group of its own that a stopped run
// ends, as every child. Returns the raw status (127 << 8 when no shell
// could be started).
int runShellCommand(const std::string& command);

}  // namespace osmi::platform
