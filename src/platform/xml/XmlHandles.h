/*
 * Pairs each libxml2 object with its own free function inside a unique_ptr, so every early return
 * releases what was made.
 */
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <memory>

namespace osmi::platform {

// Owning handles for libxml2's C objects.
struct XmlDocDeleter {
  // xmlFreeDoc frees the whole tree with the document, including the nodes linked into it.
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct XmlNodeDeleter {
  // Frees the node with its children; the node must be unlinked.
  void operator()(xmlNodePtr node) const { xmlFreeNode(node); }
};
struct XmlParserCtxtDeleter {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct XmlBufferDeleter {
  void operator()(xmlBufferPtr buffer) const { xmlBufferFree(buffer); }
};
// Strings that libxml2 allocates for the caller, such as the result of xmlNodeGetContent, go back
// through xmlFree.
struct XmlCharDeleter {
  void operator()(xmlChar* text) const { xmlFree(text); }
};

using XmlDocHandle = std::unique_ptr<xmlDoc, XmlDocDeleter>;
using XmlNodeHandle = std::unique_ptr<xmlNode, XmlNodeDeleter>;
using XmlParserCtxtHandle = std::unique_ptr<xmlParserCtxt, XmlParserCtxtDeleter>;
using XmlBufferHandle = std::unique_ptr<xmlBuffer, XmlBufferDeleter>;
using XmlCharHandle = std::unique_ptr<xmlChar, XmlCharDeleter>;

}  // namespace osmi::platform
