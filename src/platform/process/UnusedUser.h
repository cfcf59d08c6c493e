#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace osmi::platform {

// A uid and gid that no account, group or process of the machine has, for
// a child that must be able to write only what anyone may write.

// Why the pair is not free, for a log line; absent when it is.
std::optional<std::string> whyUserIsTaken(uid_t uid, gid_t gid);

// Ends every process of the uid, whatever group or session it made: a
// helper forked for it takes the uid and sends SIGKILL to every process it
// may signal (kill(-1, ...): only those of the uid) until none is left,
// and is forked again, a bounded number of times, if one of them ends it
// first. True once no process of the uid is left; false when that cannot
// be had or said. Safe while other threads run. A process of the uid that
// does nothing but kill(-1) can end every helper in the moment between
// its setuid and its own kill(-1); the sweep then fails.
bool endProcessesOf(uid_t uid, gid_t gid);

}  // namespace osmi::platform
