#pragma once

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
