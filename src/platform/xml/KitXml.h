#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/XmlHandles.h"

namespace osmi::platform {

// The XML object that the compressed-XML wrapper works on: it holds one
// parsed tree and compresses, decompresses and decodes it in place.
//
// Formats of our own, built on the standards:
// - Text out: the declaration <?xml version="1.0" encoding="utf-8"?>, CR LF,
//   then the root element with every end tag followed by CR LF. An element
//   without content is written as a start and an end tag, so its end tag
//   is always there. Only the root element is kept: comments and
//   processing instructions around it are dropped.
// - Zipped tree: an element with the root's name, namespace declarations
//   and attributes whose only content is the base64 text (RFC 4648, one
//   line) of a zlib stream (RFC 1950) of the whole root element's UTF-8
//   text, written without the CR LF line ends; unzipping keeps every
//   white space in it, so the tree comes back as it was.
// - Encoded content: the root's own text (its text and CDATA children
//   joined) as base64, which may be wrapped.
// One thread at a time.
class KitXml {
 public:
  // A decompressed tree may not grow beyond this.
  static constexpr std::size_t kMaxUnzippedSize = std::size_t{64} << 20;

  KitXml() = default;

  // Parses the text (UTF-8, whatever its declaration says) under the safe
  // parse options; white space alone between elements is dropped. A text
  // that does not parse, or that has a document type declaration, leaves
  // the tree that was there and gives false.
  bool loadXml(std::string_view text);

  // Replaces the tree with its zipped form. False without a tree or when
  // the library fails.
  bool zipTree();

  // Replaces a zipped tree with the tree it holds. False, leaving the tree
  // as it is, when it holds no tree in the zipped form.
  bool unzipTree();

  // The tree as text; empty without a tree.
  std::string getXml() const;

  // The bytes of the root's encoded content; absent without a tree or when
  // that content is no base64 text.
  std::optional<std::vector<uint8_t>> decodeContent() const;

 private:
  XmlDocHandle doc_;
};

}  // namespace osmi::platform
