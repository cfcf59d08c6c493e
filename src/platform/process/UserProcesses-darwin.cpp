/*
 * Looks through the kernel's process table, read with sysctl, for a live process that runs with
 * the uid or, when given, the gid. findProcessWith reads the whole table, retrying while it grows,
 * and runsWith checks the credentials of each entry.
 */
#include <sys/proc.h>
#include <sys/sysctl.h>
#include <sys/types.h>

#include <vector>

#include "platform/process/UserProcesses.h"

namespace osmi::platform {
namespace {

// Effective, real and saved uid are checked first; the gid is checked only when given, against the
// real and saved gid and the effective groups, capped at NGROUPS.
bool runsWith(const kinfo_proc& process, uid_t uid, std::optional<gid_t> gid) {
  const auto& credentials = process.kp_eproc.e_pcred;
  const auto& effective = process.kp_eproc.e_ucred;
  if (effective.cr_uid == uid || credentials.p_ruid == uid || credentials.p_svuid == uid) {
    return true;
  }
  if (!gid) {
    return false;
  }
  if (credentials.p_rgid == *gid || credentials.p_svgid == *gid) {
    return true;
  }
  for (short i = 0; i < effective.cr_ngroups && i < NGROUPS; ++i) {
    if (effective.cr_groups[i] == *gid) {
      return true;
    }
  }
  return false;
}

}  // namespace

ProcessSearch findProcessWith(uid_t uid, std::optional<gid_t> gid) {
  ProcessSearch search;
  int query[] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL, 0};
  std::vector<kinfo_proc> processes;
  // The table grows between the two calls: room for more, and again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    size_t size = 0;
    if (::sysctl(query, 3, nullptr, &size, nullptr, 0) != 0) {
      return search;
    }
    // Room for 64 more entries than the size reported; if the table outgrew even that, the loop
    // retries, and after 8 failures complete stays false.
    processes.resize(size / sizeof(kinfo_proc) + 64);
    size = processes.size() * sizeof(kinfo_proc);
    if (::sysctl(query, 3, processes.data(), &size, nullptr, 0) == 0) {
      processes.resize(size / sizeof(kinfo_proc));
      // An empty table counts as unread.
      search.complete = !processes.empty();
      break;
    }
  }
  if (!search.complete) {
    return search;
  }
  for (const kinfo_proc& process : processes) {
    // Zombies are skipped, and the first matching live process ends the search.
    if (process.kp_proc.p_stat != SZOMB && runsWith(process, uid, gid)) {
      search.found = process.kp_proc.p_pid;
      break;
    }
  }
  return search;
}

}  // namespace osmi::platform
