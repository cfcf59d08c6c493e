#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Thin layer over OpenSSL's EVP interface: the few primitives the settings
// cipher is made of.
namespace osmi::platform {

constexpr std::size_t kAesBlockSize = 16;

using Md5Digest = std::array<uint8_t, 16>;
using Aes256Key = std::array<uint8_t, 32>;
using AesBlock = std::array<uint8_t, kAesBlockSize>;

// RFC 1321 digest. Absent only when the library fails.
std::optional<Md5Digest> md5(const uint8_t* data, std::size_t size);

// AES-256-CBC without padding: size must be a multiple of the block size.
// Absent when it is not or when the library fails.
std::optional<std::vector<uint8_t>> aes256CbcEncrypt(const Aes256Key& key, const AesBlock& iv,
                                                     const uint8_t* data, std::size_t size);
std::optional<std::vector<uint8_t>> aes256CbcDecrypt(const Aes256Key& key, const AesBlock& iv,
                                                     const uint8_t* data, std::size_t size);

// RFC 4648 base64, standard alphabet, "=" filling, one line.
std::string base64Encode(const uint8_t* data, std::size_t size);

// Overwrites memory that held a secret; the compiler may not drop it.
void cleanse(void* data, std::size_t size);

// Overwrites a container's storage when it goes out of scope.
template <typename Container>
class CleanseOnExit {
 public:
  explicit CleanseOnExit(Container& container) : container_(container) {}
  ~CleanseOnExit() { cleanse(container_.data(), container_.size() * sizeof(container_[0])); }
  CleanseOnExit(const CleanseOnExit&) = delete;
  CleanseOnExit& operator=(const CleanseOnExit&) = delete;

 private:
  Container& container_;
};

}  // namespace osmi::platform
