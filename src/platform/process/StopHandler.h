#pragma once

#include <sys/types.h>

#include <string>

namespace osmi::platform {

// What a run stopped by a signal must not leave behind (every signal whose
// default action ends the process: TERM, INT, HUP, QUIT, USR1, USR2, ALRM,
// VTALRM, PROF, XCPU and XFSZ, and on Linux POLL, PWR, STKFLT and the
// real-time ones; not KILL, which cannot be caught, nor the
// signals of a fault, nor PIPE, which is ignored):
// the process groups of its children, the processes of the users they run
// as, its staging folders and the lock files it made. Each is registered in the same step that
// makes it and unregistered in the same step that ends it, under the registry's lock. Once a stop
// begins, the stopping thread holds that lock until the process ends, so the main flow can neither
// start a child nor make or remove anything that the stop would miss: it waits there for the end.

// Blocks those signals in the calling thread, and so in every thread
// made after it, and starts the thread that waits for them. On a stop it
// sends SIGTERM to every registered process group, SIGKILL after a short
// grace, removes the registered folders and lock files and ends the
// process with 128 + the signal's number. Call once, before any other
// thread or child is made; the signals stay at their defaults if the
// thread cannot be had.
void startStopHandler();

// Holds the registry's lock (a recursive one) for a step and its
// registration, so that a stop falls before both or after both.
class StopRegistryLock {
 public:
  StopRegistryLock();
  ~StopRegistryLock();
  StopRegistryLock(const StopRegistryLock&) = delete;
  StopRegistryLock& operator=(const StopRegistryLock&) = delete;
};

// A child of ours, started in the process group `group`, that a stop ends
// with its group. Unregistered once it has ended, before it is reaped: so
// the group's number cannot have gone to another process while it is
// registered.
void registerChild(pid_t pid, pid_t group);
void unregisterChild(pid_t pid);

// A uid that children of ours run as, whose every process a stop ends
// (endProcessesOf) after the groups, before the folders go: its processes
// may have left their group. The number returned is for unregisterUser.
int registerUser(uid_t uid, gid_t gid);
void unregisterUser(int id);

// The entry `name` of the folder `parentFd` (a descriptor that the
// registry duplicates), removed with all it holds on a stop. The number
// returned is for unregisterFolder.
int registerFolder(int parentFd, const std::string& name);
void unregisterFolder(int id);

// createLockFile, the file registered for removal on a stop when it was
// made; errno is kept as createLockFile leaves it.
bool createLockFileRemovedOnStop(const std::string& path);
// removeLockFile, and the registration ends with it.
void removeRegisteredLockFile(const std::string& path);

}  // namespace osmi::platform
