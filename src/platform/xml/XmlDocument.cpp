/*
 * Wraps libxml2's whole-document reader and its save API. readXmlDocument parses from memory with
 * a fresh parser context, under the safe options plus the caller's. writeXmlNode deep-copies a
 * node into a document of its own and saves that copy into a memory buffer.
 */
#include "platform/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <memory>

#include "platform/xml/XmlSecurity.h"

namespace osmi::platform {
namespace {

struct XmlSaveCtxtCloser {
  void operator()(xmlSaveCtxtPtr save) const { xmlSaveClose(save); }
};
using XmlSaveHandle = std::unique_ptr<xmlSaveCtxt, XmlSaveCtxtCloser>;

}  // namespace

XmlDocHandle readXmlDocument(std::string_view text, int extraOptions) {
  // libxml2 takes the length as an int, so longer text is refused rather than cut short.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return nullptr;
  }
  ScopedExternalEntityDenial denial;
  ScopedXmlErrorSilence silence;
  XmlParserCtxtHandle context(xmlNewParserCtxt());
  if (!context) {
    return nullptr;
  }
  // Silence the context's own channels; NOERROR covers only some.
  context->sax->serror = [](void*, auto) {};
  context->sax->resolveEntity = nullptr;
  XmlDocHandle doc(xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()),
                                     nullptr, nullptr, kXmlSafeParseOptions | extraOptions));
  // A document is kept only when the context also reports it well-formed; a returned tree alone is
  // not enough.
  if (!doc || context->wellFormed == 0) {
    return nullptr;
  }
  return doc;
}

std::string writeXmlNode(const xmlNode* node) {
  if (node == nullptr) {
    return {};
  }
  XmlDocHandle doc(xmlNewDoc(nullptr));
  if (!doc) {
    return {};
  }
  xmlNodePtr copy = xmlDocCopyNode(const_cast<xmlNodePtr>(node), doc.get(), 1);
  if (copy == nullptr) {
    return {};
  }
  xmlDocSetRootElement(doc.get(), copy);

  XmlBufferHandle buffer(xmlBufferCreate());
  if (!buffer) {
    return {};
  }
  {
    XmlSaveHandle save(xmlSaveToBuffer(buffer.get(), "UTF-8",
                                       XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML));
    if (!save) {
      return {};
    }
    xmlSaveTree(save.get(), copy);
  }  // closing flushes into the buffer
  const xmlChar* content = xmlBufferContent(buffer.get());
  // The string's length comes from the buffer rather than from a search for a terminator.
  return content != nullptr ? std::string(reinterpret_cast<const char*>(content),
                                          static_cast<std::size_t>(xmlBufferLength(buffer.get())))
                            : std::string();
}

}  // namespace osmi::platform
