#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/TimeScale.h"

namespace osmi::testing {

// A throwaway copy of the whole machine for running the shipped binary at
// its real, fixed paths: a tmpfs holds the upper and work folders of an
// overlay of "/", /dev is bound into it, and the binary runs chrooted
// there, in a process namespace of the sandbox's own whose /proc it sees. The test program itself
// runs under `unshare --mount --propagation private --fork`, so none of these mounts, and nothing
// written inside, reaches the host.
//
// Paths given to the methods below are paths inside the sandbox.
class Sandbox {
 public:
  // Where the binary under test lives inside the sandbox. Its file name is
  // the process name the logger uses.
  static constexpr const char* kBinaryPath = "/opt/osmi-test/bin/osmi_lmi";

  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // False (with the reason) when this test program does not run in a mount
  // namespace of its own as root; tests then skip.
  static bool available(std::string* why = nullptr);

  // Host path of a sandbox path, for reading and writing from the test.
  std::string hostPath(const std::string& path) const;

  void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644);
  // A "#!/bin/sh" script with the given body, mode 0755.
  void writeScript(const std::string& path, const std::string& body);
  void makeDirectory(const std::string& path, mode_t mode = 0755);
  void makeSymlink(const std::string& target, const std::string& path);
  void remove(const std::string& path);
  bool exists(const std::string& path) const;  // does not follow a final link
  std::optional<std::string> readFile(const std::string& path) const;
  // Names in a folder, sorted.
  std::vector<std::string> list(const std::string& folder) const;

  struct RunOptions {
    std::string user = "root";
    // Added to a small fixed environment (PATH, HOME, LANG=C, TZ=UTC).
    std::map<std::string, std::string> environment;
    // Prepended to the command, e.g. {"/usr/bin/faketime", "-f", "+0 x100"}.
    std::vector<std::string> wrapper;
    // Past it the run is killed; a run of the tool takes seconds.
    std::chrono::seconds timeout = scaledLimit(std::chrono::seconds(120));
  };
  // How a run ended. It equals an exit code only when the run ended by
  // itself, and prints "timed out after N s" when it was killed at its
  // limit, so that a failed check says which.
  struct ExitStatus {
    int code = -1;  // the exit code, or 128 + signal
    std::optional<std::chrono::seconds> timedOutAfter;

    friend bool operator==(const ExitStatus& status, int expected) {
      return !status.timedOutAfter && status.code == expected;
    }
    friend std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
      if (status.timedOutAfter) {
        return out << "timed out after " << status.timedOutAfter->count() << " s";
      }
      return out << status.code;
    }
  };
  struct Result {
    ExitStatus exitStatus;
    std::string standardOutput;
    std::string standardError;

    bool timedOut() const { return exitStatus.timedOutAfter.has_value(); }
  };

  // The command that runs a program with the clock going `rate` times
  // faster, sleeps included; empty when that cannot be had (no faketime,
  // or a sanitizer build, whose runtime hangs under libfaketime).
  static std::vector<std::string> fasterClock(int rate);

  // Runs the shipped binary inside the sandbox with these arguments (the
  // program name is added).
  Result run(const std::vector<std::string>& arguments, const RunOptions& options);
  Result run(const std::vector<std::string>& arguments = {}) {
    return run(arguments, RunOptions{});
  }
  // Runs any command inside the sandbox.
  Result runCommand(const std::vector<std::string>& argv, const RunOptions& options);

  // The processes that run inside the sandbox (zombies aside): what a run
  // started and left behind. The sandbox kills them when it goes.
  std::vector<pid_t> processesInside() const;
  // The host's number for a process inside, as the sandbox numbers it
  // (what $$ or $PPID says there); -1 when there is none.
  pid_t hostPid(pid_t insidePid) const;

 private:
  void startNamespaces();

  std::string scratch_;  // tmpfs mount point on the host
  std::string root_;     // overlay mount point
  std::vector<std::string> mounts_;
  // The process namespace that runs enter, and the process that keeps it
  // (its child is the namespace's first process).
  pid_t keeper_ = -1;
  int pidNamespace_ = -1;
};

}  // namespace osmi::testing
