#include <csignal>

#include "lmi/EntryRoutine.h"
#include "platform/crypto/SettingsPassword.h"
#include "platform/process/StopHandler.h"

int main(int argc, const char** argv) {
  // Before any thread or child: a stopped run ends its children and
  // removes what it made.
  osmi::platform::startStopHandler();
  // A reader of our output that goes away must not stop the run between two
  // steps of a change to the machine: the writes fail and are ignored.
  std::signal(SIGPIPE, SIG_IGN);
  // Before the first child (the logger's touch) can inherit it.
  osmi::platform::takeSettingsPasswordFromEnvironment();
  return osmi::runEntryRoutine(argc, argv, osmi::realEntryDependencies());
}
