/*
 * On Linux, walks the numeric entries of /proc and reads each status file's Uid, Gid and Groups
 * lines to find a live process with the uid or gid; on other systems the search is returned
 * incomplete. complete is set when a match was found, or when readdir reached the end without an
 * error after at least one process.
 */
#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process/UserProcesses.h"

namespace osmi::platform {
namespace {

#if defined(__linux__)

// Whether the numbers after the label of a /proc status line hold value.
bool listed(const std::string& line, unsigned long value) {
  // Without a ':' find gives npos and npos + 1 wraps to 0, so the whole line is read; reading
  // stops at the first non-number, e.g. "Uid:\t1000\t1000\t1000\t1000" with 1000 gives true.
  std::istringstream numbers(line.substr(line.find(':') + 1));
  unsigned long number = 0;
  while (numbers >> number) {
    if (number == value) {
      return true;
    }
  }
  return false;
}

// Absent when the process is gone or a zombie.
std::optional<bool> runsWith(const std::string& pid, uid_t uid, std::optional<gid_t> gid) {
  std::ifstream status("/proc/" + pid + "/status");
  if (!status) {
    return std::nullopt;
  }
  bool matches = false;
  bool read = false;
  for (std::string line; std::getline(status, line);) {
    // A zombie's line reads like "State:\tZ (zombie)"; no other state letter is Z.
    if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) {
      return std::nullopt;
    }
    if (line.rfind("Uid:", 0) == 0) {
      read = true;
      matches = matches || listed(line, uid);
    } else if (line.rfind("Gid:", 0) == 0 || line.rfind("Groups:", 0) == 0) {
      // The Gid and Groups lines count only when a gid is given.
      matches = matches || (gid && listed(line, *gid));
    }
  }
  // A status with no Uid line is treated like a process that is gone.
  if (!read) {
    return std::nullopt;
  }
  return matches;
}

#endif

}  // namespace

ProcessSearch findProcessWith(uid_t uid, std::optional<gid_t> gid) {
  ProcessSearch search;
#if defined(__linux__)
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return search;
  }
  bool any = false;
  int error = 0;
  while (true) {
    // errno is cleared so that a null from readdir can tell the end of the directory from an
    // error.
    errno = 0;
    const dirent* entry = ::readdir(proc);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    // Only all-digit names are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    any = true;
    // A process that vanished or is a zombie counts as not matching.
    if (runsWith(name, uid, gid).value_or(false)) {
      search.found = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
      break;
    }
  }
  // A /proc without a single process (ourselves) is not the machine's.
  search.complete = any && (search.found || error == 0);
  ::closedir(proc);
#else
  (void)uid;
  (void)gid;
#endif
  return search;
}

}  // namespace osmi::platform
