/*
 * Returns the settings password from the environment when set, else the build's configured
 * default.
 */
#include "platform/SettingsPassword.h"

#include <cstdlib>

#include "SettingsPasswordDefault.h"

namespace osmi::platform {

std::string settingsPassword() {
  if (const char* fromEnvironment = std::getenv("OSMI_SETTINGS_PASSWORD")) {
    return fromEnvironment;
  }
  return OSMI_SETTINGS_PASSWORD_DEFAULT;
}

}  // namespace osmi::platform
