/*
 * Turns an HTTP body's bytes into UTF-8 text. charsetOfContentType pulls the charset parameter out
 * of a Content-Type value. decodeText takes that name and either checks the bytes as UTF-8 or
 * converts them through an ICU converter, first to UTF-16 and then to UTF-8. No charset, a name
 * ICU cannot open, or a name ICU maps to UTF-8 all take the strict UTF-8 path, so those bytes are
 * validated, not converted. Every failure comes back as an empty optional, never as text with
 * replacement characters.
 */
#include "platform/http/HttpCharset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>

#include "platform/http/HttpClient.h"
#include "platform/text/Utf8.h"

namespace osmi::platform {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Copies the bytes unchanged and accepts them only if they already form valid UTF-8; nothing is
// repaired or replaced.
std::optional<std::string> strictUtf8(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!isValidUtf8(text)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<std::string> charsetOfContentType(std::string_view contentType) {
  // Parameters follow the media type, each after a ";".
  std::size_t position = contentType.find(';');
  // position is the index of the ';' before the current parameter, or npos once none is left; e.g.
  // for "text/html; charset=x; q=1" it moves from 9 to 20 and then to npos.
  while (position != std::string_view::npos) {
    std::string_view parameter = contentType.substr(position + 1);
    const auto next = parameter.find(';');
    parameter = parameter.substr(0, next);
    position = next == std::string_view::npos ? next : position + 1 + next;

    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    std::string_view name = parameter.substr(0, equals);
    std::string_view value = parameter.substr(equals + 1);
    auto trim = [](std::string_view& text) {
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    };
    trim(name);
    trim(value);
    // The first charset parameter decides: a later one is never looked at, and an empty or ""
    // value gives no charset rather than falling through to the next.
    if (!equalsIgnoringCase(name, "charset")) {
      continue;
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.empty()) {
      return std::nullopt;
    }
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> decodeText(const std::vector<uint8_t>& bytes,
                                      const std::optional<std::string>& charset) {
  if (!charset) {
    return strictUtf8(bytes);
  }
  UErrorCode status = U_ZERO_ERROR;
  // ConverterCloser closes the converter on every return path below.
  Converter converter(ucnv_open(charset->c_str(), &status));
  if (U_FAILURE(status) || !converter ||
      std::strcmp(ucnv_getName(converter.get(), &status), "UTF-8") == 0) {
    return strictUtf8(bytes);
  }
  if (bytes.empty()) {
    return std::string();
  }
  // Stop at the first byte sequence the character set does not define.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  // One code unit per byte is enough for every single- and multi-byte set.
  std::u16string utf16(bytes.size() + 1, u'\0');
  const int32_t units = ucnv_toUChars(
      converter.get(), reinterpret_cast<UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()),
      reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &status);
  // On overflow, units holds the full length ICU needs, so the buffer is resized to that plus one
  // and the converter's state reset before converting again from the start.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    utf16.assign(static_cast<std::size_t>(units) + 1, u'\0');
    ucnv_resetToUnicode(converter.get());
    ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(utf16.data()),
                  static_cast<int32_t>(utf16.size()), reinterpret_cast<const char*>(bytes.data()),
                  static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  int32_t length = 0;
  // A preflight with no buffer only measures the UTF-8 length; ICU reports that as
  // U_BUFFER_OVERFLOW_ERROR, which is the expected outcome here and not a failure.
  u_strToUTF8(nullptr, 0, &length, reinterpret_cast<const UChar*>(utf16.data()), units, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return std::nullopt;
  }
  status = U_ZERO_ERROR;
  // Sized exactly to the measured length with no room for a terminator; ICU then reports only a
  // warning for the missing terminator, which U_FAILURE does not count.
  std::string text(static_cast<std::size_t>(length), '\0');
  u_strToUTF8(text.data(), length, &length, reinterpret_cast<const UChar*>(utf16.data()), units,
              &status);
  if (U_FAILURE(status)) {
    return std::nullopt;  // an unpaired surrogate from a UTF-16 or UTF-32 source
  }
  return text;
}

}  // namespace osmi::platform
