#include "platform/text/VolumeNames.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>

#include <memory>

#include "platform/text/Utf8.h"

namespace osmi::platform {
namespace {

// HFS+ folds the Georgian capitals U+10A0.. onto the letters U+10D0..
// (its table, Apple's TN1150, follows Unicode 2.0), which ICU folds onto
// U+2D00.. instead: those go to U+10D0.. here. The rest of that table ICU
// folds alike or further.
void foldGeorgian(std::string* key) {
  for (std::size_t at = 0; at + 2 < key->size(); ++at) {
    auto third = static_cast<unsigned char>((*key)[at + 2]);
    if ((*key)[at] == '\xE2' && (*key)[at + 1] == '\xB4' && third >= 0x80 && third <= 0xAD) {
      (*key)[at] = '\xE1';
      (*key)[at + 1] = '\x83';
      (*key)[at + 2] = static_cast<char>(third + 0x10);
      at += 2;
    }
  }
}

struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}  // namespace

std::string volumeKey(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (!isValidUtf8(utf8) || U_FAILURE(status)) {
    return std::string(utf8);
  }
  std::string key;
  icu::StringByteSink<std::string> sink(&key);
  fold->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink,
                      nullptr, status);
  if (U_FAILURE(status)) {
    return std::string(utf8);
  }
  foldGeorgian(&key);
  return key;
}

std::optional<std::string> fromCodePage437(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open("ibm-437", &status));
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  // Each byte is one character of at most three UTF-8 bytes.
  std::string utf8(bytes.size() * 3 + 1, '\0');
  const int32_t length =
      ucnv_toAlgorithmic(UCNV_UTF8, converter.get(), utf8.data(), static_cast<int32_t>(utf8.size()),
                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

}  // namespace osmi::platform
