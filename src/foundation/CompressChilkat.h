#pragma once

#include <memory>
#include <optional>
#include <string>

namespace osmi {

namespace platform {
class KitXml;
}

// Compresses, decompresses and decodes XML texts through one XML object
// (platform/xml/KitXml.h describes its formats) that lives as long as the
// wrapper and keeps the last tree it loaded or changed: an input that does
// not load leaves that tree in place. One thread at a time.
class CompressChilkat {
 public:
  CompressChilkat();
  ~CompressChilkat();
  CompressChilkat(const CompressChilkat&) = delete;
  CompressChilkat& operator=(const CompressChilkat&) = delete;

  // The compressed document's text from just after the declaration's "?>"
  // up to and including the line end after "</wpmacasstinfo>"; absent when
  // the input does not load or holds no such end tag after the declaration.
  std::optional<std::string> compressChilkat(const std::optional<std::string>& xmlString);

  // The object's text after loading the input and decompressing it; the
  // loaded text as it is when it was not compressed, empty (never absent)
  // when the input does not load.
  std::string deCompressChilkat(const std::optional<std::string>& xmlString);

  // Loads the input and decompresses it; empty when it does not load or
  // holds no compressed tree.
  std::string deCompressUnzipContent(const std::optional<std::string>& xmlString);

  // The root's decoded content, one character per byte (bytes 0 to 255 as
  // U+0000 to U+00FF, in UTF-8); empty when it decodes to nothing, absent
  // when the input does not load.
  std::optional<std::string> decodeXMLStr(const std::optional<std::string>& xmlString);

 private:
  std::unique_ptr<platform::KitXml> compresser_;
};

}  // namespace osmi
