/*
 * Drives libxml2's push parser over a borrowed byte view and turns its SAX2 events into calls on
 * an XmlParserDelegate. parse() builds a handler from the SAX2 defaults, points the context's
 * _private at this parser, and feeds the data in two chunks. Every callback finds the parser
 * through that pointer and records which context called it. Two counters, one for text bytes and
 * one for entity references, reset on each parse and stop it when either passes its bound;
 * stopped_ then silences every later callback. The viewed bytes must outlive parse().
 */
#include "platform/xml/XmlParser.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/xml/XmlHandles.h"
#include "platform/xml/XmlSecurity.h"

namespace osmi::platform {

// Empty defaults, so a delegate overrides only the events it wants.
void XmlParserDelegate::didStartElement(XmlParser&, const std::string&, const XmlAttributes&) {}
void XmlParserDelegate::didEndElement(XmlParser&, const std::string&) {}
void XmlParserDelegate::foundCharacters(XmlParser&, const std::string&) {}
void XmlParserDelegate::foundCDATA(XmlParser&, const std::string&) {}
void XmlParserDelegate::didEndDocument(XmlParser&) {}
void XmlParserDelegate::foundAttributeDeclaration(XmlParser&, const std::string&,
                                                  const std::string&, const std::string&,
                                                  const std::optional<std::string>&) {}

namespace {

std::string text(const xmlChar* value) {
  return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

// Attribute values arrive as a begin and end pointer pair with no terminator, so the length comes
// from the pair.
std::string text(const xmlChar* begin, const xmlChar* end) {
  return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
}

// The name as written: "prefix:local" or "local".
std::string qualifiedName(const xmlChar* localname, const xmlChar* prefix) {
  return prefix != nullptr ? text(prefix) + ":" + text(localname) : text(localname);
}

// Gives the DTD keyword for a libxml2 attribute type; an unknown type gives the empty string.
const char* attributeTypeName(int type) {
  switch (type) {
    case XML_ATTRIBUTE_CDATA:
      return "CDATA";
    case XML_ATTRIBUTE_ID:
      return "ID";
    case XML_ATTRIBUTE_IDREF:
      return "IDREF";
    case XML_ATTRIBUTE_IDREFS:
      return "IDREFS";
    case XML_ATTRIBUTE_ENTITY:
      return "ENTITY";
    case XML_ATTRIBUTE_ENTITIES:
      return "ENTITIES";
    case XML_ATTRIBUTE_NMTOKEN:
      return "NMTOKEN";
    case XML_ATTRIBUTE_NMTOKENS:
      return "NMTOKENS";
    case XML_ATTRIBUTE_ENUMERATION:
      return "ENUMERATION";
    case XML_ATTRIBUTE_NOTATION:
      return "NOTATION";
    default:
      return "";
  }
}

}  // namespace

// libxml2 hands every callback the context it is parsing with: the parse's
// own, or a nested one while it replays an internal entity. Both carry the
// parser in _private.
struct XmlParser::Callbacks {
  // The parser to report to, or nullptr once the parse was stopped.
  static XmlParser* active(void* ctx) {
    auto* context = static_cast<xmlParserCtxtPtr>(ctx);
    auto* parser = context != nullptr ? static_cast<XmlParser*>(context->_private) : nullptr;
    if (parser == nullptr || parser->stopped_ || parser->delegate_ == nullptr) {
      return nullptr;
    }
    // Remembering the calling context lets abortParsing stop a nested entity context as well as
    // the outer one.
    parser->currentContext_ = ctx;
    return parser;
  }

  static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar*, int namespaceCount, const xmlChar** namespaces,
                           int attributeCount, int, const xmlChar** attributes) {
    XmlParser* parser = active(ctx);
    if (parser == nullptr) {
      return;
    }
    XmlAttributes values;
    for (int i = 0; i < namespaceCount; ++i) {
      // Namespaces come as prefix and URI pairs; a null prefix is the default namespace, reported
      // as "xmlns".
      const xmlChar* nsPrefix = namespaces[2 * i];
      std::string name = nsPrefix != nullptr ? "xmlns:" + text(nsPrefix) : "xmlns";
      values[name] = text(namespaces[2 * i + 1]);
    }
    for (int i = 0; i < attributeCount; ++i) {
      // Each attribute takes five pointers: local name, prefix, URI, value start and value end.
      // Namespace declarations go into the map first, then the attributes.
      const xmlChar** attribute = attributes + 5 * i;
      values[qualifiedName(attribute[0], attribute[1])] = text(attribute[3], attribute[4]);
    }
    parser->delegate_->didStartElement(*parser, qualifiedName(localname, prefix), values);
  }

  static void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                         const xmlChar*) {
    if (XmlParser* parser = active(ctx)) {
      parser->delegate_->didEndElement(*parser, qualifiedName(localname, prefix));
    }
  }

  // Character data and CDATA blocks count towards the bound on text.
  template <void (XmlParserDelegate::*event)(XmlParser&, const std::string&)>
  static void textEvent(void* ctx, const xmlChar* chars, int length) {
    XmlParser* parser = active(ctx);
    if (parser == nullptr || length < 0) {
      return;
    }
    // The bytes are counted before delivery, so the chunk that crosses the bound is never
    // delivered: with 10 bytes left under the bound, a 20-byte chunk stops the parse.
    parser->characterBytes_ += static_cast<std::size_t>(length);
    if (parser->characterBytes_ > kMaxCharacterBytes) {
      parser->abortParsing();
      return;
    }
    (parser->delegate_->*event)(*parser, text(chars, chars + length));
  }

  static void endDocument(void* ctx) {
    // libxml2 reports the end even after an error; the delegate hears of it
    // only for a whole, well-formed document.
    auto* context = static_cast<xmlParserCtxtPtr>(ctx);
    XmlParser* parser = active(ctx);
    if (parser != nullptr && context->wellFormed != 0) {
      parser->delegate_->didEndDocument(*parser);
    }
  }

  static void attributeDecl(void* ctx, const xmlChar* elem, const xmlChar* fullname, int type, int,
                            const xmlChar* defaultValue, xmlEnumerationPtr tree) {
    // The enumeration is ours to free.
    xmlFreeEnumeration(tree);
    if (XmlParser* parser = active(ctx)) {
      std::optional<std::string> value;
      // A declaration without a default gives nullopt; one with an empty default gives an empty
      // string.
      if (defaultValue != nullptr) {
        value = text(defaultValue);
      }
      parser->delegate_->foundAttributeDeclaration(*parser, text(fullname), text(elem),
                                                   attributeTypeName(type), value);
    }
  }

  // Every reference to a declared entity passes here; the count bounds how
  // far nested entities can multiply the text.
  static bool countEntityReference(void* ctx) {
    auto* context = static_cast<xmlParserCtxtPtr>(ctx);
    // Reads _private directly rather than through active(), so references are counted even without
    // a delegate.
    auto* parser = static_cast<XmlParser*>(context->_private);
    if (parser == nullptr || parser->stopped_) {
      return false;
    }
    // The increment comes first, so exactly kMaxEntityReferences references pass and the next one
    // stops the parse.
    if (++parser->entityReferences_ > kMaxEntityReferences) {
      parser->currentContext_ = ctx;
      parser->abortParsing();
      return false;
    }
    return true;
  }

  static xmlEntityPtr getEntity(void* ctx, const xmlChar* name) {
    // A refused reference looks up nothing, so the lookup returns null just as it does for an
    // undeclared entity.
    return countEntityReference(ctx) ? xmlSAX2GetEntity(ctx, name) : nullptr;
  }

  static xmlEntityPtr getParameterEntity(void* ctx, const xmlChar* name) {
    return countEntityReference(ctx) ? xmlSAX2GetParameterEntity(ctx, name) : nullptr;
  }

  static xmlParserInputPtr resolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }
};

XmlParser::XmlParser(std::string_view data) : data_(data) {}

void XmlParser::abortParsing() {
  // Set first, so any callback still to come returns at once through active().
  stopped_ = true;
  if (currentContext_ != nullptr) {
    xmlStopParser(static_cast<xmlParserCtxtPtr>(currentContext_));
  }
  // When a nested entity context was running, the outer one is stopped as well; the same context
  // is not stopped twice.
  if (outerContext_ != nullptr && outerContext_ != currentContext_) {
    xmlStopParser(static_cast<xmlParserCtxtPtr>(outerContext_));
  }
}

bool XmlParser::parse() {
  // The counters start at zero on each call, so one parser can parse its data again.
  stopped_ = false;
  entityReferences_ = 0;
  characterBytes_ = 0;
  if (data_.size() > static_cast<std::size_t>(INT_MAX)) {
    return false;
  }

  // Start from libxml2's SAX2 defaults, which keep the internal subset's
  // declarations (so internal entities resolve), and take over the events.
  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  xmlSAXVersion(&handler, 2);
  // The SAX1 element callbacks are cleared so that only the namespace-aware ones fire.
  handler.startElement = nullptr;
  handler.endElement = nullptr;
  handler.startElementNs = Callbacks::startElement;
  handler.endElementNs = Callbacks::endElement;
  handler.characters = Callbacks::textEvent<&XmlParserDelegate::foundCharacters>;
  // White space that the parser calls ignorable still reaches the delegate as characters and
  // counts towards the bound.
  handler.ignorableWhitespace = Callbacks::textEvent<&XmlParserDelegate::foundCharacters>;
  handler.cdataBlock = Callbacks::textEvent<&XmlParserDelegate::foundCDATA>;
  handler.endDocument = Callbacks::endDocument;
  handler.attributeDecl = Callbacks::attributeDecl;
  handler.getEntity = Callbacks::getEntity;
  handler.getParameterEntity = Callbacks::getParameterEntity;
  handler.resolveEntity = Callbacks::resolveEntity;
  handler.externalSubset = nullptr;
  handler.reference = nullptr;
  // Comments, processing instructions and the external subset get no handler, so the delegate
  // never hears of them.
  handler.comment = nullptr;
  handler.processingInstruction = nullptr;
  handler.warning = nullptr;
  handler.error = nullptr;
  handler.fatalError = nullptr;
  handler.serror = [](void*, auto) {};

  ScopedExternalEntityDenial denial;
  ScopedXmlErrorSilence silence;
  const char* bytes = data_.data();
  const int size = static_cast<int>(data_.size());
  // The first bytes go in with the context so that libxml2 detects the
  // encoding from them.
  const int head = std::min(size, 4);
  XmlParserCtxtHandle context(xmlCreatePushParserCtxt(&handler, nullptr, bytes, head, nullptr));
  if (!context) {
    return false;
  }
  xmlCtxtUseOptions(context.get(), kXmlSafeParseOptions);
  context->_private = this;
  outerContext_ = context.get();
  currentContext_ = nullptr;

  // terminate=1 parses the rest in one call and marks the input as complete.
  xmlParseChunk(context.get(), bytes + head, size - head, /*terminate=*/1);

  // True only for a well-formed document that no bound stopped.
  const bool whole = context->wellFormed != 0 && !stopped_;
  // The SAX2 defaults built a document for the DTD's declarations.
  if (context->myDoc != nullptr) {
    // Freeing the parser context does not free myDoc, so it is freed here and cleared before the
    // handle frees the context.
    xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
  }
  // Cleared so that a call to abortParsing after parse() touches no freed context.
  outerContext_ = nullptr;
  currentContext_ = nullptr;
  return whole;
}

}  // namespace osmi::platform
