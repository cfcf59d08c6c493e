#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/crypto/SettingsPassword.h"
#include "platform/process/Subprocess.h"

namespace osmi::platform {
namespace {

TEST(SettingsPassword, TakenFromTheEnvironmentItStaysKnownButNoChildSeesIt) {
  ::setenv("OSMI_SETTINGS_PASSWORD", "taken-0123456789", 1);
  takeSettingsPasswordFromEnvironment();
  EXPECT_EQ(std::getenv("OSMI_SETTINGS_PASSWORD"), nullptr);
  EXPECT_EQ(settingsPassword(), "taken-0123456789");
  EXPECT_EQ(runAndWait({"/bin/sh", "-c", "test -z \"${OSMI_SETTINGS_PASSWORD+set}\""}), 0);
  // A value set later still wins, as the settings tests rely on.
  ::setenv("OSMI_SETTINGS_PASSWORD", "later", 1);
  EXPECT_EQ(settingsPassword(), "later");
  ::unsetenv("OSMI_SETTINGS_PASSWORD");
}

}  // namespace
}  // namespace osmi::platform
