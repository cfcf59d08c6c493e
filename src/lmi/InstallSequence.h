#pragma once

#include <cstdint>

namespace osmi {

class InstallLMI;
class LMIInfo;
class LMICommunications;

// The "-install" job: asks the server for permission, uninstalls an
// installed LogMeIn, runs the downloaded installer, waits for the new
// NumHostID and reports the outcome. Returns the exit status: 0 when the
// installer step succeeded, 1 when it failed, 2 when the server's reply
// allowed no installation.
int runInstallSequence(LMICommunications& communications, LMIInfo& info, int64_t numHostID);

// The same with the installer handed in (its download folder and tools).
int runInstallSequence(LMICommunications& communications, LMIInfo& info, int64_t numHostID,
                       InstallLMI& installer);

}  // namespace osmi
