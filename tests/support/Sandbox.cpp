/*
 * Builds a disposable root for running the built binary as a chosen user. A tmpfs under /tmp holds
 * an overlay of the host's / with a writable upper layer, plus bind-mounted /proc and /dev and
 * fresh /dev/shm and /tmp mounts. startNamespaces forks a keeper whose child becomes process 1 of
 * a new process namespace and mounts that namespace's proc into the root. runCommand forks a
 * helper that joins this namespace and forks the command, which chroots, drops to the user and
 * execs. The destructor kills what runs inside, ends the keeper and detaches every mount in
 * reverse order.
 */
#include "support/Sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace osmi::testing {
namespace {

// Reads errno, so it must run right after the call it tests.
void check(bool ok, const std::string& what) {
  if (!ok) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
  }
}

// Reads both pipes to their end, so that a chatty child never blocks.
void drain(int outFd, int errFd, std::string& out, std::string& err, pid_t pid,
           std::chrono::seconds timeout, bool& timedOut) {
  // One deadline covers the whole run, and each poll waits at most one second or the time left.
  // When the deadline passes, the helper gets SIGKILL and reading stops.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe has fd -1, which poll ignores. POLLHUP alone still leads to a read, which
      // returns 0 and marks the pipe closed.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      char buffer[8192];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

bool Sandbox::available(std::string* why) {
  // CTest starts the end-to-end program under `unshare --mount`; a mount
  // namespace of our own is made here as well, so that a run by hand can
  // never mount onto the host.
  static const std::string failure = []() -> std::string {
    if (::geteuid() != 0) {
      return "needs root";
    }
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    }
    // A private, recursive / keeps the sandbox's later mounts from propagating to the host's mount
    // tree.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making / private: ") + std::strerror(errno);
    }
    return {};
  }();
  if (!failure.empty() && why != nullptr) {
    *why = failure;
  }
  return failure.empty();
}

Sandbox::Sandbox() {
  std::string why;
  if (!available(&why)) {
    throw std::runtime_error("sandbox unavailable: " + why);
  }
  char pattern[] = "/tmp/osmi-sandbox-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern then holds the real directory name.
  check(::mkdtemp(pattern) != nullptr, "mkdtemp");
  scratch_ = pattern;
  // Everything the sandbox writes lives in this tmpfs, so it goes away with the unmount.
  check(::mount("tmpfs", scratch_.c_str(), "tmpfs", 0, "mode=0755") == 0, "mount tmpfs");
  mounts_.push_back(scratch_);
  for (const char* sub : {"/upper", "/work", "/root"}) {
    fs::create_directory(scratch_ + sub);
  }
  root_ = scratch_ + "/root";
  // The overlay reads through to the host's / and sends writes to upper. overlayfs needs the work
  // directory on the same filesystem as upper, and the shared tmpfs provides that.
  const std::string options =
      "lowerdir=/,upperdir=" + scratch_ + "/upper,workdir=" + scratch_ + "/work";
  check(::mount("overlay", root_.c_str(), "overlay", 0, options.c_str()) == 0, "mount overlay");
  mounts_.push_back(root_);
  // The recursive binds cover the overlay's /proc and /dev. startNamespaces later mounts the
  // namespace's own proc over /proc.
  for (const char* bind : {"/proc", "/dev"}) {
    const std::string target = root_ + bind;
    check(::mount(bind, target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0,
          std::string("bind ") + bind);
    mounts_.push_back(target);
  }
  // A /dev/shm of its own: faketime names its semaphores by process id,
  // and one that a killed wrapper left on the host fails a later wrapper
  // that gets the same id.
  const std::string shm = root_ + "/dev/shm";
  check(::mount("tmpfs", shm.c_str(), "tmpfs", 0, "mode=1777") == 0, "mount /dev/shm");
  mounts_.push_back(shm);
  // A /tmp of the sandbox's own, whatever the host mounts there.
  const std::string tmp = root_ + "/tmp";
  check(::mount("tmpfs", tmp.c_str(), "tmpfs", 0, "mode=1777") == 0, "mount /tmp");
  mounts_.push_back(tmp);

  // Must follow the /proc bind, since the namespace's proc is mounted on top of it.
  startNamespaces();

  // The binary exactly as built, under its shipped name.
  makeDirectory(fs::path(kBinaryPath).parent_path().string());
  // The copy lands in the overlay's upper layer and is made world-executable, so the unprivileged
  // run user can exec it.
  fs::copy_file(OSMI_BINARY_PATH, hostPath(kBinaryPath), fs::copy_options::overwrite_existing);
  ::chmod(hostPath(kBinaryPath).c_str(), 0755);
}

// The runs share a process namespace of the sandbox's own, whose first
// process reaps what they leave (the host's first process may not) and
// sees only them: a run's kill(-1) or its look at the processes of the
// machine meets nothing of other tests. The sandbox's /proc is that
// namespace's. Runs enter it through its descriptor.
void Sandbox::startNamespaces() {
  // Process 1 writes one byte through this pipe once proc is mounted. Any other result means the
  // namespace failed to start.
  int report[2];
  check(::pipe(report) == 0, "pipe");
  const std::string proc = root_ + "/proc";
  keeper_ = ::fork();
  check(keeper_ >= 0, "fork");
  if (keeper_ == 0) {
    ::close(report[0]);
    // A new process namespace applies only to children created afterwards, so the keeper forks
    // once more to get process 1.
    if (::unshare(CLONE_NEWPID) != 0) {
      ::_exit(1);
    }
    const pid_t first = ::fork();
    if (first == 0) {
      // The namespace's process 1.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const char ready = 1;
      // Over the host's, in the mount namespace that the runs share with
      // the test.
      if (::mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
          ::write(report[1], &ready, 1) != 1) {
        ::_exit(1);
      }
      ::close(report[1]);
      // Reaps orphans for as long as it lives. With no children, waitpid fails with ECHILD, and it
      // sleeps 10 ms before trying again.
      while (true) {
        if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) {
          ::usleep(10000);
        }
      }
    }
    ::close(report[1]);
    int status = 0;
    // The keeper stays alive as process 1's parent until process 1 ends.
    while (first > 0 && ::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(report[1]);
  char ready = 0;
  // If the keeper or process 1 fails before writing, every write end is closed, read returns 0,
  // and the constructor throws instead of hanging.
  const bool started = ::read(report[0], &ready, 1) == 1;
  ::close(report[0]);
  check(started, "starting the sandbox's process namespace");
  // The keeper's child, the namespace's first process, is the keeper's
  // only child: found by its parent.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    // The state and parent fields follow the last ')' of the stat line, since the command name in
    // parentheses may contain spaces; for example, "42 (a b) S 17 ..." gives state S and parent
    // 17.
    std::istringstream rest(close == std::string::npos ? "" : line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == keeper_) {
      const std::string ns = entry.path().string() + "/ns/";
      // The namespace is opened through its /proc/<pid>/ns/pid entry, giving a descriptor that
      // setns in runCommand can join.
      pidNamespace_ = ::open((ns + "pid").c_str(), O_RDONLY | O_CLOEXEC);
      break;
    }
  }
  check(pidNamespace_ >= 0, "opening the sandbox's process namespace");
  // Recorded last, so the reverse walk in the destructor detaches it first.
  mounts_.push_back(proc);
}

Sandbox::~Sandbox() {
  // Only processes whose root is the sandbox are found, which means the chrooted commands and not
  // the helpers.
  for (const pid_t pid : processesInside()) {
    ::kill(pid, SIGKILL);
  }
  // Its first process ends, and the kernel ends what is left in it.
  if (keeper_ > 0) {
    ::kill(keeper_, SIGKILL);
    while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidNamespace_ >= 0) {
    ::close(pidNamespace_);
  }
  // The reverse order detaches inner mounts before the ones beneath them. MNT_DETACH lets busy
  // mounts go lazily.
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
    ::umount2(it->c_str(), MNT_DETACH);
  }
  std::error_code ignored;
  // Once the tmpfs is gone the directory is empty, so a plain remove suffices, and errors are
  // ignored.
  fs::remove(scratch_, ignored);
}

std::string Sandbox::hostPath(const std::string& path) const {
  // Maps a sandbox path under root_; for example, "/etc/x" becomes root_ + "/etc/x". A relative
  // path throws.
  if (path.empty() || path[0] != '/') {
    throw std::invalid_argument("sandbox paths are absolute: " + path);
  }
  return root_ + path;
}

void Sandbox::writeFile(const std::string& path, const std::string& content, mode_t mode) {
  const std::string host = hostPath(path);
  // Parent directories are created as needed. The chmod after the write sets the exact mode
  // whatever the umask.
  fs::create_directories(fs::path(host).parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  check(::chmod(host.c_str(), mode) == 0, "chmod " + path);
}

void Sandbox::writeScript(const std::string& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body, 0755);
}

void Sandbox::makeDirectory(const std::string& path, mode_t mode) {
  const std::string host = hostPath(path);
  fs::create_directories(host);
  ::chmod(host.c_str(), mode);
}

void Sandbox::makeSymlink(const std::string& target, const std::string& path) {
  const std::string host = hostPath(path);
  fs::create_directories(fs::path(host).parent_path());
  // target is stored as given, so an absolute target resolves inside the chroot during runs but
  // against the host when followed from the host path.
  check(::symlink(target.c_str(), host.c_str()) == 0, "symlink " + path);
}

void Sandbox::remove(const std::string& path) {
  std::error_code ignored;
  // Missing paths and errors are ignored.
  fs::remove_all(hostPath(path), ignored);
}

bool Sandbox::exists(const std::string& path) const {
  struct stat info {};
  // lstat, so a dangling symlink still counts as existing.
  return ::lstat(hostPath(path).c_str(), &info) == 0;
}

std::optional<std::string> Sandbox::readFile(const std::string& path) const {
  std::ifstream in(hostPath(path), std::ios::binary);
  // A file that cannot be opened gives nullopt.
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> Sandbox::list(const std::string& folder) const {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder yields an empty list, with the error absorbed by ec. The names are sorted, so
  // results can be compared directly.
  for (const auto& entry : fs::directory_iterator(hostPath(folder), ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<pid_t> Sandbox::processesInside() const {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // A zombie has no root to show.
    std::error_code unreadable;
    // Matches the process's root link against root_, which finds the chrooted commands. Process 1
    // and the run helpers keep the host's root and are left out.
    const fs::path root = fs::read_symlink(entry.path() / "root", unreadable);
    if (!unreadable && root == fs::path(root_)) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

// Translates a process number seen inside the namespace into the host's by matching the last NSpid
// entry; for example, "NSpid: 5123 7" maps inside pid 7 to 5123. Returns -1 when nothing matches.
pid_t Sandbox::hostPid(pid_t insidePid) const {
  for (const pid_t pid : processesInside()) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("NSpid:", 0) != 0) {
        continue;
      }
      // The host's number first, the innermost namespace's last.
      std::istringstream numbers(line.substr(6));
      pid_t number = -1;
      pid_t last = -1;
      while (numbers >> number) {
        last = number;
      }
      if (last == insidePid) {
        return pid;
      }
    }
  }
  return -1;
}

// Returns a prefix for RunOptions::wrapper that runs the command under faketime, with time passing
// rate times as fast. An empty prefix, meaning normal speed, comes back in sanitized builds or
// when faketime is absent.
std::vector<std::string> Sandbox::fasterClock(int rate) {
#if defined(OSMI_SANITIZED)
  (void)rate;
  return {};
#else
  if (::access("/usr/bin/faketime", X_OK) != 0) {
    return {};
  }
  return {"/usr/bin/faketime", "-f", "+0 x" + std::to_string(rate)};
#endif
}

Sandbox::Result Sandbox::run(const std::vector<std::string>& arguments, const RunOptions& options) {
  // The wrapper comes first, so argv[0] is the wrapper when one is given and the shipped binary
  // otherwise.
  std::vector<std::string> argv = options.wrapper;
  argv.push_back(kBinaryPath);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv, options);
}

Sandbox::Result Sandbox::runCommand(const std::vector<std::string>& argv,
                                    const RunOptions& options) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  passwd* entry = ::getpwnam(options.user.c_str());
  if (entry == nullptr) {
    throw std::runtime_error("no such user: " + options.user);
  }
  const uid_t uid = entry->pw_uid;
  const gid_t gid = entry->pw_gid;

  // Starts from a fixed environment. Sanitizer options pass through from the test process, and
  // options.environment overrides any entry. The map keeps envp sorted by name.
  std::map<std::string, std::string> environment = {
      {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
      {"HOME", entry->pw_dir},
      {"LANG", "C"},
      {"TZ", "UTC"},
  };
  for (const char* passThrough : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(passThrough)) {
      environment[passThrough] = value;
    }
  }
  for (const auto& [key, value] : options.environment) {
    environment[key] = value;
  }
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : environment) {
    envStrings.push_back(key + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& s : envStrings) {
    envp.push_back(s.data());
  }
  envp.push_back(nullptr);
  // args and envStrings own the characters that argp and envp point into, and must stay alive and
  // unchanged until execve.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) {
    argp.push_back(s.data());
  }
  argp.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  check(::pipe(outPipe) == 0 && ::pipe(errPipe) == 0, "pipe");
  // Local copies, so the child reads no members after fork.
  const std::string root = root_;
  const int pidNamespace = pidNamespace_;
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], devNull}) {
      ::close(fd);
    }
    // The command is this process's child in the sandbox's namespaces; it
    // ends with this one, which a timed-out run kills.
    if (::setns(pidNamespace, CLONE_NEWPID) != 0) {
      ::_exit(125);
    }
    // Joining a process namespace also applies only to children, so this fork puts the command
    // inside.
    const pid_t command = ::fork();
    if (command == 0) {
      // The order matters: chroot needs root, and groups and gid must be dropped before setuid
      // gives up the right to change them. Exit code 125 marks a setup failure, and 127 a failed
      // exec.
      if (::chroot(root.c_str()) != 0 || ::chdir("/") != 0 || ::setgroups(0, nullptr) != 0 ||
          ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        ::_exit(125);
      }
      ::execve(argp[0], argp.data(), envp.data());
      ::_exit(127);
    }
    // The helper relays the command's outcome as its own exit code, with signals as 128 plus the
    // signal number; for example, SIGKILL becomes 137.
    int status = 0;
    while (command > 0 && ::waitpid(command, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(command < 0 ? 125 : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  Result result;
  bool timedOut = false;
  drain(outPipe[0], errPipe[0], result.standardOutput, result.standardError, pid, options.timeout,
        timedOut);
  // On timeout the helper was killed, so the code below reads 137, and timedOutAfter records the
  // limit.
  if (timedOut) {
    result.exitStatus.timedOutAfter = options.timeout;
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  // The helper is reaped only after both pipes closed or the run timed out, so it never blocks on
  // a full pipe.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitStatus.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitStatus.code = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace osmi::testing
