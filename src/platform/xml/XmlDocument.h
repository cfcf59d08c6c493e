#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "platform/xml/XmlHandles.h"

namespace osmi::platform {

// Parses a whole document from text under the safe options (no external
// entity or DTD loaded, no entity substitution). Null when the text is not
// well-formed XML.
XmlDocHandle readXmlDocument(std::string_view text, int extraOptions = 0);

// Writes a node and its descendants as XML text (UTF-8): no XML declaration,
// no indentation or line breaks added, an element without content as a
// start and an end tag, CDATA sections as CDATA sections. The node is
// written from a copy in a document of its own, so namespaces declared
// above it come along and the node is not touched.
std::string writeXmlNode(const xmlNode* node);

}  // namespace osmi::platform
