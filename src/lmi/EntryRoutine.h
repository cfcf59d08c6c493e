#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace osmi {

class LMICommunications;
class LMIInfo;

// What the entry routine works with. The real set is made by
// realEntryDependencies(); tests replace single members.
struct EntryDependencies {
  std::function<std::optional<std::string>()> userName;
  std::function<std::unique_ptr<LMICommunications>()> makeCommunications;
  std::function<std::unique_ptr<LMIInfo>()> makeInfo;
  // The "-install" job; returns the exit status.
  std::function<int(LMICommunications&, LMIInfo&, int64_t)> installSequence;
  // The agent's folder, which holds "config/": it and every folder above it
  // are closed to others at the start of each run. Empty: nothing closed.
  std::string agentFolder;
};

EntryDependencies realEntryDependencies();

// The instance lock path: the folder joined with "osmi_lmi" by exactly one
// separator, then ".lock".
std::string instanceLockPath(const std::string& executableFolder);

// The whole run of osmi_lmi; the result is the exit status.
int runEntryRoutine(int argc, const char** argv, const EntryDependencies& dependencies);

}  // namespace osmi
