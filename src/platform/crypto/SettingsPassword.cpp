/*
 * Gives the settings password from the environment variable, else from the copy
 * takeSettingsPasswordFromEnvironment moved into the process, else from the build's default.
 */
#include "platform/crypto/SettingsPassword.h"

#include <cstdlib>
#include <optional>

#include "SettingsPasswordDefault.h"

namespace osmi::platform {
namespace {

constexpr const char* kVariable = "OSMI_SETTINGS_PASSWORD";

std::optional<std::string>& taken() {
  // Allocated once and never destroyed, so the copy can still be read during static destruction.
  static auto* password = new std::optional<std::string>();
  return *password;
}

}  // namespace

std::string settingsPassword() {
  if (const char* fromEnvironment = std::getenv(kVariable)) {
    return fromEnvironment;
  }
  if (taken()) {
    return *taken();
  }
  return OSMI_SETTINGS_PASSWORD_DEFAULT;
}

void takeSettingsPasswordFromEnvironment() {
  if (const char* fromEnvironment = std::getenv(kVariable)) {
    taken() = std::string(fromEnvironment);
    ::unsetenv(kVariable);
  }
}

}  // namespace osmi::platform
