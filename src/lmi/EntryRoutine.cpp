#include "lmi/EntryRoutine.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "foundation/CustomLogger.h"
#include "lmi/InstallSequence.h"
#include "lmi/LMICommunications.h"
#include "lmi/LMIInfo.h"
#include "platform/files/FolderClosing.h"
#include "platform/files/TrustedPath.h"
#include "platform/process/LockTools.h"
#include "platform/process/ProcessInfo.h"
#include "platform/process/Sleeper.h"
#include "platform/process/StopHandler.h"
#include "platform/process/Subprocess.h"
#include "platform/text/Describe.h"
#include "platform/text/Utf8.h"
#include "settings/GlobalPreferences.h"
#include "settings/MacFolderSettings.h"
#include "settings/MachineInfoSettings.h"

namespace osmi {
namespace {

constexpr const char* kSignature = "int main(int, const char **)";
constexpr const char* kAgentFolder = "/opt/local/share/osmira_mac";
constexpr int kLockChecks = 600;
constexpr std::chrono::microseconds kLockPollInterval{100000};
constexpr const char* kUsage =
    "\n\n\nInvalid arguments in command line\n\nSupported methods of invocation are \n"
    "osmi_lmi\t\t-\tsend current NumHostID to server\n"
    "osmi_lmi -install\t-\tInstalls LogMeIn\n"
    "osmi_lmi -uninstall\t-\tUninstalls LogMeIn\n";

void logLine(const std::string& text) { CustomLogger::MyCustomLog(kSignature, text); }

int64_t registrationId(GlobalPreferences* store) {
  auto machine = store->machineInfo();
  return machine ? machine->dcRegId() : 0;
}

// "%@/%@" of two folder texts, absent ones printing as "(null)".
std::string joinFolders(const std::optional<std::string>& first,
                        const std::optional<std::string>& second) {
  return platform::describe(first) + "/" + platform::describe(second);
}

std::string executableFolder(GlobalPreferences* store) {
  auto folders = store->macFodler();
  if (!folders) {
    return joinFolders(std::nullopt, std::nullopt);
  }
  return joinFolders(folders->agentInstallPathAbs(), folders->executableDirRelative());
}

// Runs a program whose path comes from the settings only when it and every
// folder above it are root's alone: nobody else can then swap it between
// the check and the start.
void runTool(const std::vector<std::string>& argv) {
  std::string why;
  if (!platform::isTrustedProgram(argv[0], &why)) {
    if (!why.empty()) {
      logLine("not running " + argv[0] + ": " + why);
    }
    return;
  }
  platform::runAndWait(argv);  // the result is not looked at
}

std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// Older versions opened the folders above the download folder to the
// agent's group; a member could then rename "config/" or "bin/" away and
// plant their own. Closed again before anything in them is trusted.
void closeAgentFolders(const std::string& agentFolder) {
  if (agentFolder.empty()) {
    return;
  }
  const auto closed = platform::closeFoldersOnPath(agentFolder);
  for (const auto& folder : closed.changed) {
    logLine("closed " + folder.path + ": mode " + octal(folder.before) + " -> " +
            octal(folder.after));
  }
  if (!closed.why.empty() && !closed.missing) {
    logLine("folders on the way to " + agentFolder + " left as they are: " + closed.why);
  }
}

}  // namespace

std::string instanceLockPath(const std::string& executableFolder) {
  std::string folder = executableFolder;
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  std::string path;
  if (folder.empty()) {
    path = "osmi_lmi";
  } else if (folder == "/") {
    path = "/osmi_lmi";
  } else {
    path = folder + "/osmi_lmi";
  }
  return path + ".lock";
}

int runEntryRoutine(int argc, const char** argv, const EntryDependencies& dependencies) {
  // 1. Anyone but root leaves at once, without a trace.
  const auto user = dependencies.userName();
  if (!user || *user != "root") {
    return 0;
  }

  // 2. Settings, once nobody else can change the folders that hold them.
  logLine("LogMeIn handler");
  closeAgentFolders(dependencies.agentFolder);
  GlobalPreferences* store = GlobalPreferences::getSharedInstance();
  logLine("regid=" + std::to_string(registrationId(store)));

  // 3. Registration check.
  if (registrationId(store) == 0) {
    auto folders = store->macFodler();
    const auto installPath = folders ? folders->agentInstallPathAbs() : std::nullopt;
    logLine("agentInstallPath=" + platform::describe(installPath));
    const std::string tool = executableFolder(store) + "/osmi_register";
    // A folder missing from the settings leaves a relative path, which
    // would run whatever lies under the working folder: not run then.
    if (tool.front() == '/') {
      runTool({tool});
    }
    GlobalPreferences::setStaticInstance(store);
    if (registrationId(store) == 0) {
      logLine("RegID is still 0, exiting");
      return 0;
    }
    logLine("current regid=" + std::to_string(registrationId(store)));
  }

  // 4. Instance lock. The exclusive create makes the test and the creation
  // one step; touch still runs, as other tools of the agent expect.
  const std::string folder = executableFolder(store);
  const bool lockUsable = folder.front() == '/';
  const std::string lockPath = instanceLockPath(folder);
  if (lockUsable) {
    for (int check = 0; check < kLockChecks; ++check) {
      if (platform::createLockFileRemovedOnStop(lockPath)) {
        break;
      }
      if (errno != EEXIST) {
        break;  // the folder is missing or closed to us: touch below fails alike
      }
      platform::sleeper().sleepFor(kLockPollInterval);
    }
    platform::touchLockFile(lockPath);
  } else {
    logLine("executable folder " + folder + " is not absolute, running without instance lock");
  }

  // 5. Command line.
  logLine("argc=" + std::to_string(argc));
  std::vector<std::optional<std::string>> arguments;
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    std::optional<std::string> argument;
    if (platform::isValidUtf8(argv[i])) {
      argument = std::string(argv[i]);
    }
    logLine("commandline argument=" + platform::describe(argument));
    arguments.push_back(argument);
  }

  // 6. LogMeIn's current state, whatever the command line.
  auto communications = dependencies.makeCommunications();
  auto info = dependencies.makeInfo();
  const int64_t numHostID = info->numHostID();
  logLine("Current LMI NumHostID=" + std::to_string(numHostID));

  // 7. Dispatch.
  int status = 0;
  if (arguments.size() == 1 && arguments[0] == "-install") {
    status = dependencies.installSequence(*communications, *info, numHostID);
  } else if (arguments.size() == 1 && arguments[0] == "-uninstall") {
    communications->unInstallLMI(numHostID);
  } else if (argc == 1) {
    communications->sendNumHostID(numHostID);
  } else {
    logLine(kUsage);
  }

  // 8. Release the instance lock.
  if (lockUsable) {
    platform::removeRegisteredLockFile(lockPath);
  }
  return status;
}

EntryDependencies realEntryDependencies() {
  EntryDependencies dependencies;
  dependencies.userName = [] { return platform::userName(); };
  dependencies.agentFolder = kAgentFolder;
  dependencies.makeCommunications = [] { return std::make_unique<LMICommunications>(); };
  dependencies.makeInfo = [] { return std::make_unique<LMIInfo>(); };
  dependencies.installSequence = [](LMICommunications& communications, LMIInfo& info,
                                    int64_t numHostID) {
    return runInstallSequence(communications, info, numHostID);
  };
  return dependencies;
}

}  // namespace osmi
