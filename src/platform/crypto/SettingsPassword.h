#pragma once

#include <string>

namespace osmi::platform {

// The settings password: the environment variable OSMI_SETTINGS_PASSWORD
// when set, else the value taken from it earlier, else the default the
// build was configured with. Never log it.
std::string settingsPassword();

// Moves OSMI_SETTINGS_PASSWORD out of the environment into the process, so
// that no child inherits it; settingsPassword() still gives it. For the
// start of the program, before any child and any other thread.
void takeSettingsPasswordFromEnvironment();

}  // namespace osmi::platform
