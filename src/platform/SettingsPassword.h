#pragma once

#include <string>

namespace osmi::platform {

// The settings password: the environment variable OSMI_SETTINGS_PASSWORD
// when set, else the default the build was configured with. Never log it.
std::string settingsPassword();

}  // namespace osmi::platform
