#pragma once

#include <optional>
#include <string>

namespace osmi {

// Cipher for values kept in the settings file: AES-256-CBC under a key derived
// from the password, base64 text outside. Texts are UTF-8.
class EncryptionAES {
 public:
  EncryptionAES();

  // Base64 ciphertext of plainText; absent arguments count as empty text.
  std::optional<std::string> encryptChilkat(const std::optional<std::string>& plainText,
                                            const std::optional<std::string>& withKey);

  // Plain text of encryptedText; never absent, empty when there is nothing to give.
  std::string decryptChilkat(const std::optional<std::string>& encryptedText,
                             const std::optional<std::string>& withKey);
};

}  // namespace osmi
