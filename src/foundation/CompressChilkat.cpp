/*
 * Wraps one platform::KitXml, owned for the wrapper's whole life, and every public method first
 * loads its input text into it before acting. compressChilkat compresses the loaded tree, reads
 * its text back and uses cut to keep only the part after the XML declaration. The two decompress
 * methods unzip the loaded tree and return its text. decodeXMLStr turns the root's decoded bytes
 * into UTF-8 through latin1ToUtf8, and each method logs its steps through CustomLogger.
 */
#include "foundation/CompressChilkat.h"

#include <cstdint>
#include <vector>

#include "foundation/CustomLogger.h"
#include "platform/text/Describe.h"
#include "platform/xml/KitXml.h"

namespace osmi {
namespace {

constexpr const char* kCompress = "-[CompressChilkat compressChilkat:]";
constexpr const char* kDeCompress = "-[CompressChilkat deCompressChilkat:]";
constexpr const char* kUnzipContent = "-[CompressChilkat deCompressUnzipContent:]";
constexpr const char* kDecode = "-[CompressChilkat decodeXMLStr:]";

constexpr std::string_view kDeclarationEnd = "?>";
constexpr std::string_view kEndTag = "</wpmacasstinfo>";
// The kit writes a line end after every end tag; it belongs to the result.
constexpr std::size_t kLineEndLength = 2;
constexpr std::size_t kReservedLength = 1000;

// The text from `start` to `end`, or, in `failure`, why there is none.
std::optional<std::string> cut(const std::string& buffer, std::size_t start, std::size_t end,
                               std::string& failure) {
  // Fails when the end tag was not found, lies before `start`, or when the two line-end characters
  // are not all there: with a buffer of 100 characters and the end tag at 84, end is 84 + 16 + 2 =
  // 102, which is past the buffer.
  if (end == std::string::npos || end < start || end > buffer.size()) {
    failure = "Range {" + std::to_string(start) + " to " +
              (end == std::string::npos ? std::string("not found") : std::to_string(end)) +
              "} out of bounds; string length " + std::to_string(buffer.size());
    return std::nullopt;
  }
  // The check above guarantees start <= end <= size, so substr cannot throw here.
  return buffer.substr(start, end - start);
}

// Bytes 0 to 255 as the characters U+0000 to U+00FF.
std::string latin1ToUtf8(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Each byte becomes at most two UTF-8 bytes, so this reserve is enough for any input.
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      // The top two bits go into the lead byte and the low six into the continuation byte, so 0xE9
      // becomes 0xC3 0xA9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace

CompressChilkat::CompressChilkat() : compresser_(std::make_unique<platform::KitXml>()) {}

CompressChilkat::~CompressChilkat() = default;

std::optional<std::string> CompressChilkat::compressChilkat(
    const std::optional<std::string>& xmlString) {
  CustomLogger::MyCustomLog(kCompress, "Compressed Data");
  std::optional<std::string> result;
  std::string buffer;
  CustomLogger::MyCustomLog(kCompress, "plain string " + platform::describe(xmlString));
  // An absent input or a failed load returns absent before anything is compressed.
  if (!xmlString || !compresser_->loadXml(*xmlString)) {
    return std::nullopt;
  }
  compresser_->zipTree();
  buffer += compresser_->getXml();

  const std::size_t declarationEnd = buffer.find(kDeclarationEnd);
  if (declarationEnd == std::string::npos) {
    CustomLogger::MyCustomLog(kCompress, "Error");
    return std::nullopt;
  }
  CustomLogger::MyCustomLog(kCompress, "range found");

  // The cut begins just after the first "?>" found, so with "?>" at 36 it starts at 38.
  const std::size_t start = declarationEnd + kDeclarationEnd.size();
  const std::size_t endTag = buffer.find(kEndTag);
  const std::size_t end =
      endTag == std::string::npos ? std::string::npos : endTag + kEndTag.size() + kLineEndLength;
  std::string failure;
  result = cut(buffer, start, end, failure);
  if (!result) {
    CustomLogger::MyCustomLog(kCompress, "Exception:" + failure);
    return std::nullopt;
  }
  CustomLogger::MyCustomLog(kCompress, "Result=" + *result);
  CustomLogger::MyCustomLog(kCompress, "Compressed Data");
  return result;
}

std::string CompressChilkat::deCompressChilkat(const std::optional<std::string>& xmlString) {
  std::string result;
  result.reserve(kReservedLength);
  // The result of unzipTree is ignored here, so a loaded text that was never compressed comes back
  // as it was loaded.
  if (xmlString && compresser_->loadXml(*xmlString)) {
    compresser_->unzipTree();
    result += compresser_->getXml();
    CustomLogger::MyCustomLog(kDeCompress, "chilcat-decompress-stringLoaded");
  }
  return result;
}

std::string CompressChilkat::deCompressUnzipContent(const std::optional<std::string>& xmlString) {
  std::string result;
  result.reserve(kReservedLength);
  // An input that does not load gives the empty text, not whatever the
  // object held before.
  if (xmlString && compresser_->loadXml(*xmlString) && compresser_->unzipTree()) {
    result += compresser_->getXml();
    CustomLogger::MyCustomLog(kUnzipContent, "chilcat - UnzipContent");
  }
  return result;
}

std::optional<std::string> CompressChilkat::decodeXMLStr(
    const std::optional<std::string>& xmlString) {
  CustomLogger::MyCustomLog(kDecode, "Decoding message content");
  if (!xmlString || !compresser_->loadXml(*xmlString)) {
    return std::nullopt;
  }
  CustomLogger::MyCustomLog(kDecode, "XML load success");
  const std::optional<std::vector<uint8_t>> bytes = compresser_->decodeContent();
  // An empty result means the input loaded but decoded to nothing, while an absent result means
  // the input did not load.
  return bytes ? latin1ToUtf8(*bytes) : std::string();
}

}  // namespace osmi
