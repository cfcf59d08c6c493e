#pragma once

#include <sys/types.h>

#include <optional>

namespace osmi::platform {

// What a look at the machine's processes found.
struct ProcessSearch {
  // False when the processes could not all be read: nothing can be said.
  bool complete = false;
  // A process that runs with the uid (real, effective or saved) or, when
  // one is given, has the gid among its groups; zombies, which can no
  // longer act, do not count.
  std::optional<pid_t> found;
};

ProcessSearch findProcessWith(uid_t uid, std::optional<gid_t> gid);

}  // namespace osmi::platform
