#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace osmi::platform {

class XmlParser;

// An element's attributes as written: name (prefix included) to value.
// Namespace declarations appear among them ("xmlns", "xmlns:p").
using XmlAttributes = std::map<std::string, std::string>;

// The events of an event-driven parse, in the shape of Foundation's
// NSXMLParserDelegate without namespace processing: names are whole and as
// written in the text. Every event does nothing unless overridden.
class XmlParserDelegate {
 public:
  virtual ~XmlParserDelegate() = default;

  virtual void didStartElement(XmlParser& parser, const std::string& elementName,
                               const XmlAttributes& attributes);
  virtual void didEndElement(XmlParser& parser, const std::string& elementName);
  // A run of character data (text, white space, entity replacement text).
  virtual void foundCharacters(XmlParser& parser, const std::string& characters);
  // A CDATA section; not reported as character data.
  virtual void foundCDATA(XmlParser& parser, const std::string& block);
  // Only after a parse that was neither stopped nor failed.
  virtual void didEndDocument(XmlParser& parser);
  // An attribute declaration of the internal document type definition.
  virtual void foundAttributeDeclaration(XmlParser& parser, const std::string& attributeName,
                                         const std::string& elementName, const std::string& type,
                                         const std::optional<std::string>& defaultValue);
};

// A SAX parse of text from outside over libxml2: no external entity or DTD
// is ever loaded, entity references are not substituted into the text
// (internal entities are replayed as events, within the limits below), and
// libxml2's own bounds on depth and sizes stay on.
class XmlParser {
 public:
  // Bounds on what one parse can expand to; exceeding either stops it as
  // abortParsing() does.
  static constexpr std::size_t kMaxEntityReferences = 100000;
  static constexpr std::size_t kMaxCharacterBytes = std::size_t{64} << 20;

  // The data must outlive the parser.
  explicit XmlParser(std::string_view data);
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  void setDelegate(XmlParserDelegate* delegate) { delegate_ = delegate; }

  // Runs the whole parse, reporting events to the delegate. True when the
  // text was well-formed and the parse ran to its end.
  bool parse();

  // Called from an event: the parse stops at once and reports nothing more.
  void abortParsing();

  // Only for libxml2's callbacks.
  struct Callbacks;

 private:
  friend struct Callbacks;

  std::string_view data_;
  XmlParserDelegate* delegate_ = nullptr;
  void* outerContext_ = nullptr;    // the parse's own libxml2 context
  void* currentContext_ = nullptr;  // the context of the event being reported
  bool stopped_ = false;
  std::size_t entityReferences_ = 0;
  std::size_t characterBytes_ = 0;
};

}  // namespace osmi::platform
