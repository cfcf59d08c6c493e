// This program is built with its own password header, made by the build from
// a password that C string syntax would mangle (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/EncryptionAES.h"
#include "platform/crypto/SettingsPassword.h"

namespace {

// The text the build was given, written here as C++: a quote, a backslash, a
// blank, a backslash before n (not a line feed) and "é" in UTF-8.
constexpr const char* kConfiguredPassword = "a\"b\\c d\\n \xc3\xa9";

// "decrypted under the built-in password", encrypted under that password by
// tests/foundation/cipher_vectors.py's encrypt() (openssl, not our code).
constexpr const char* kCiphertext =
    "29AsHtzVhE0sQ8y0cXlImZWOprTu1b12hTfA7nobCw5t7gabBvWSpqrQJkhJGG0G";

TEST(BuiltInPassword, ReachesTheProgramByteForByteAndDecrypts) {
  ::unsetenv("OSMI_SETTINGS_PASSWORD");
  const std::string password = osmi::platform::settingsPassword();
  EXPECT_EQ(password, kConfiguredPassword);

  osmi::EncryptionAES cipher;
  EXPECT_EQ(cipher.decryptChilkat(kCiphertext, password), "decrypted under the built-in password");
}

}  // namespace
