#include "platform/text/VolumeNames.h"

#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "platform/text/Utf8.h"

namespace osmi::platform {
namespace {

std::optional<std::u16string> toUtf16(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return std::nullopt;
  }
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(text.data(), length, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()),
                &status);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> toUtf8(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return std::nullopt;
  }
  std::string utf8(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()),
              &status);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  return utf8;
}

struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}  // namespace

std::string volumeKey(std::string_view utf8) {
  const auto text = isValidUtf8(utf8) ? toUtf16(utf8) : std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
  if (!text || U_FAILURE(status)) {
    return std::string(utf8);
  }
  const auto size = static_cast<int32_t>(text->size());
  int32_t length = unorm2_normalize(fold, text->data(), size, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return std::string(utf8);
  }
  std::u16string folded(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  length = unorm2_normalize(fold, text->data(), size, folded.data(), length, &status);
  if (U_FAILURE(status)) {
    return std::string(utf8);
  }
  return toUtf8(folded).value_or(std::string(utf8));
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
