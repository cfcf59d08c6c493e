#include "foundation/EncryptionAES.h"

namespace osmi {

EncryptionAES::EncryptionAES() = default;

std::optional<std::string> EncryptionAES::encryptChilkat(
    const std::optional<std::string>& /*plainText*/, const std::optional<std::string>& /*withKey*/) {
  return std::string();
}

std::string EncryptionAES::decryptChilkat(const std::optional<std::string>& /*encryptedText*/,
                                          const std::optional<std::string>& /*withKey*/) {
  return std::string();
}

}  // namespace osmi
