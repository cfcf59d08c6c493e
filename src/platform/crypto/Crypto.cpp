/*
 * Wraps OpenSSL EVP for MD5, AES-256-CBC without padding, base64 and memory wiping. Each OpenSSL
 * context is owned by a unique_ptr with its free function, so every early return releases it.
 * Every failure comes back as nullopt, and no partial output is returned.
 */
#include "platform/crypto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace osmi::platform {

namespace {

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

struct DigestCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestCtx = std::unique_ptr<EVP_MD_CTX, DigestCtxDeleter>;

std::optional<std::vector<uint8_t>> aes256Cbc(bool encrypt, const Aes256Key& key,
                                              const AesBlock& iv, const uint8_t* data,
                                              std::size_t size) {
  // Both checks are needed: with padding off, the input must be whole 16-byte blocks, and
  // EVP_CipherUpdate takes an int length.
  if (size % kAesBlockSize != 0 || size > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                                encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  // Padding is the caller's business: it is not always the standard one.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // One spare block of room; with padding off, Final writes nothing, and the resize trims the
  // vector back to size.
  std::vector<uint8_t> out(size + kAesBlockSize);
  int written = 0;
  // Empty input skips Update, and Final then gives an empty result.
  if (size > 0 &&
      EVP_CipherUpdate(ctx.get(), out.data(), &written, data, static_cast<int>(size)) != 1) {
    return std::nullopt;
  }
  int finalWritten = 0;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten));
  return out;
}

}  // namespace

std::optional<Md5Digest> md5(const uint8_t* data, std::size_t size) {
  DigestCtx ctx(EVP_MD_CTX_new());
  Md5Digest digest{};
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data, size) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

std::optional<std::vector<uint8_t>> aes256CbcEncrypt(const Aes256Key& key, const AesBlock& iv,
                                                     const uint8_t* data, std::size_t size) {
  return aes256Cbc(true, key, iv, data, size);
}

std::optional<std::vector<uint8_t>> aes256CbcDecrypt(const Aes256Key& key, const AesBlock& iv,
                                                     const uint8_t* data, std::size_t size) {
  return aes256Cbc(false, key, iv, data, size);
}

std::string base64Encode(const uint8_t* data, std::size_t size) {
  // EVP_EncodeBlock takes an int length; whole groups of three per call keep
  // the chunks joinable.
  constexpr std::size_t kChunk = 3 * (std::size_t{1} << 20);
  // Four characters per three bytes, rounded up, plus one for the NUL EVP_EncodeBlock writes; 4
  // bytes give (6/3)*4+1 = 9, and 8 are kept.
  std::string out((size + 2) / 3 * 4 + 1, '\0');
  std::size_t written = 0;
  // Only the last chunk can end short of three bytes, so '=' padding appears only at the very end.
  for (std::size_t offset = 0; offset < size; offset += kChunk) {
    const std::size_t length = std::min(kChunk, size - offset);
    written += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()) + written, data + offset,
                        static_cast<int>(length)));
  }
  out.resize(written);
  return out;
}

void cleanse(void* data, std::size_t size) {
  // Null or zero-length input is skipped without calling OpenSSL.
  if (data != nullptr && size > 0) {
    OPENSSL_cleanse(data, size);
  }
}

}  // namespace osmi::platform
