// Stored settings values come from a file that other programs write; the
// cipher must read any bytes there without fault.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/EncryptionAES.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Up to the first line feed: the password; after it: the stored value.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::optional<std::string> password =
      split == std::string::npos ? std::nullopt : std::optional(input.substr(0, split));
  const std::string value = split == std::string::npos ? input : input.substr(split + 1);

  osmi::EncryptionAES cipher;
  const std::string plain = cipher.decryptChilkat(value, password);
  // Decrypted text holds only code-page characters, so it must encrypt and
  // read back as it is.
  if (!plain.empty()) {
    const auto again = cipher.encryptChilkat(plain, password);
    if (!again || cipher.decryptChilkat(again, password) != plain) {
      std::abort();
    }
  }

  // The same bytes as a text to store: what it reads back as must store as
  // the same value.
  const auto stored = cipher.encryptChilkat(value, password);
  if (stored) {
    const std::string read = cipher.decryptChilkat(stored, password);
    if (cipher.encryptChilkat(read, password) != stored) {
      std::abort();
    }
  }
  return 0;
}
