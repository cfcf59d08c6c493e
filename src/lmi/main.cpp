#include <csignal>

#include "lmi/EntryRoutine.h"
#include "platform/SettingsPassword.h"

int main(int argc, const char** argv) {
  // A reader of our output that goes away must not stop the run between two
  // steps of a change to the machine: the writes fail and are ignored.
  std::signal(SIGPIPE, SIG_IGN);
  // Before the first child (the logger's touch) can inherit it.
  osmi::platform::takeSettingsPasswordFromEnvironment();
  return osmi::runEntryRoutine(argc, argv, osmi::realEntryDependencies());
}
