/*
 * Keeps one libxml2 document and replaces it whole. loadXml and unzipTree parse through readTree,
 * and zipTree builds a new document; each assigns doc_ only after every step has succeeded, so a
 * failure leaves the old tree in place. Output goes through writeNode, a serialiser of its own:
 * getXml puts CR LF after every end tag, while zipTree writes no separators so that unzipping
 * gives back the exact tree. Zipping runs text through zlib and then base64; unzipping and
 * decodeContent read the root's own text back.
 */
#include "platform/xml/KitXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/Zlib.h"
#include "platform/text/Base64.h"
#include "platform/xml/XmlDocument.h"

namespace osmi::platform {
namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
// Texts from outside lose the white space that only lays out elements; a
// zipped tree is our own exact text and keeps all of it.
constexpr int kLoadOptions = XML_PARSE_NOBLANKS | XML_PARSE_IGNORE_ENC;
// Both option sets ignore the declared encoding, so the text is read as UTF-8 whatever its
// declaration says.
constexpr int kUnzipOptions = XML_PARSE_IGNORE_ENC;

std::string_view view(const xmlChar* text) {
  return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text))
                         : std::string_view();
}

void appendName(std::string& out, const xmlNs* ns, const xmlChar* name) {
  if (ns != nullptr && ns->prefix != nullptr) {
    out += view(ns->prefix);
    out += ':';
  }
  out += view(name);
}

// Escapes what would otherwise end the text or the attribute value, or be
// changed by the parser's line-end and attribute normalisation.
void appendEscaped(std::string& out, std::string_view text, bool inAttribute) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // The parser's line-end handling would turn a raw CR into a line feed, in text as in
      // attributes, so a CR is written as a reference in both.
      case '\r':
        out += "&#13;";
        break;
      case '"':
        out += inAttribute ? "&quot;" : "\"";
        break;
      // In an attribute, line feed and tab would become spaces under attribute-value
      // normalisation; in text they come back as they are.
      case '\n':
        out += inAttribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += inAttribute ? "&#9;" : "\t";
        break;
      default:
        out += c;
    }
  }
}

void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendEscaped(out, value, true);
  out += '"';
}

// Recurses once per level of nesting. Every element gets a start and an end tag, even when empty,
// and afterEndTag follows each end tag, nested ones included: with CR LF, <a><b>x</b></a> becomes
// "<a><b>x</b>\r\n</a>\r\n".
void writeNode(std::string& out, const xmlNode* node, std::string_view afterEndTag) {
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      out += '<';
      appendName(out, node->ns, node->name);
      // Namespace declarations come out as xmlns attributes ahead of the element's own attributes;
      // a null prefix is the default namespace.
      for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) {
        const std::string name =
            ns->prefix != nullptr ? "xmlns:" + std::string(view(ns->prefix)) : "xmlns";
        appendAttribute(out, name, view(ns->href));
      }
      for (const xmlAttr* attribute = node->properties; attribute != nullptr;
           attribute = attribute->next) {
        std::string name;
        appendName(name, attribute->ns, attribute->name);
        // xmlNodeGetContent joins the attribute's value children into a new string, which the
        // handle frees.
        XmlCharHandle value(xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute)));
        appendAttribute(out, name, view(value.get()));
      }
      out += '>';
      for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        writeNode(out, child, afterEndTag);
      }
      out += "</";
      appendName(out, node->ns, node->name);
      out += '>';
      out += afterEndTag;
      break;
    }
    case XML_TEXT_NODE:
      appendEscaped(out, view(node->content), false);
      break;
    case XML_CDATA_SECTION_NODE:
      out += "<![CDATA[";
      out += view(node->content);
      out += "]]>";
      break;
    case XML_COMMENT_NODE:
      out += "<!--";
      out += view(node->content);
      out += "-->";
      break;
    case XML_PI_NODE:
      out += "<?";
      out += view(node->name);
      // The space is written only when there is content, so a bare target gives "<?target?>".
      if (node->content != nullptr && *node->content != 0) {
        out += ' ';
        out += view(node->content);
      }
      out += "?>";
      break;
    default:
      // No other kind occurs in a tree loaded without a document type.
      break;
  }
}

std::string writeElement(const xmlNode* root, std::string_view afterEndTag) {
  std::string out;
  writeNode(out, root, afterEndTag);
  return out;
}

// The root's own text: its text and CDATA children, joined. Absent when it
// has anything else, which no zipped tree has.
std::optional<std::string> ownText(const xmlNode* root, bool textOnly) {
  std::string text;
  for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
    // With textOnly false, other children are skipped: text "QUJD", then a comment, then CDATA
    // "RA==" gives "QUJDRA==".
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      text += view(child->content);
    } else if (textOnly) {
      return std::nullopt;
    }
  }
  return text;
}

// A parsed document that this object can hold: a root and no document type.
XmlDocHandle readTree(std::string_view text, int options) {
  // A document with an internal or external subset is refused, so a text with a DOCTYPE never
  // replaces the held tree.
  XmlDocHandle doc = readXmlDocument(text, options);
  if (!doc || xmlDocGetRootElement(doc.get()) == nullptr || doc->intSubset != nullptr ||
      doc->extSubset != nullptr) {
    return nullptr;
  }
  return doc;
}

}  // namespace

bool KitXml::loadXml(std::string_view text) {
  XmlDocHandle doc = readTree(text, kLoadOptions);
  if (!doc) {
    return false;
  }
  doc_ = std::move(doc);
  return true;
}

bool KitXml::zipTree() {
  const xmlNode* root = doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
  if (root == nullptr) {
    return false;
  }
  // No separator follows the end tags, so the compressed text is exactly what unzipTree will parse
  // back.
  const std::string inner = writeElement(root, "");
  const auto packed = zlibCompress(reinterpret_cast<const uint8_t*>(inner.data()), inner.size());
  if (!packed) {
    return false;
  }
  const std::string encoded = base64Encode(packed->data(), packed->size());

  XmlDocHandle zipped(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!zipped) {
    return false;
  }
  // Name, namespace declarations and attributes, without the content.
  xmlNodePtr shell = xmlDocCopyNode(const_cast<xmlNodePtr>(root), zipped.get(), 2);
  if (shell == nullptr) {
    return false;
  }
  // From here the new document owns shell and frees it along with zipped on any early return.
  xmlDocSetRootElement(zipped.get(), shell);
  xmlNodePtr content =
      xmlNewDocTextLen(zipped.get(), reinterpret_cast<const xmlChar*>(encoded.data()),
                       static_cast<int>(encoded.size()));
  // On success content belongs to shell; when adding fails it is freed here, since nothing else
  // owns it.
  if (content == nullptr || xmlAddChild(shell, content) == nullptr) {
    xmlFreeNode(content);
    return false;
  }
  doc_ = std::move(zipped);
  return true;
}

bool KitXml::unzipTree() {
  const xmlNode* root = doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
  if (root == nullptr) {
    return false;
  }
  // With textOnly true, an element, comment or processing instruction under the root means it is
  // no zipped tree.
  const std::optional<std::string> text = ownText(root, true);
  const auto packed = text ? base64Decode(*text) : std::nullopt;
  if (!packed) {
    return false;
  }
  // The cap of 64 MiB (64 << 20 = 67108864 bytes) bounds how far a small zipped text can expand.
  const auto inner = zlibDecompress(packed->data(), packed->size(), kMaxUnzippedSize);
  if (!inner) {
    return false;
  }
  XmlDocHandle doc = readTree(
      std::string_view(reinterpret_cast<const char*>(inner->data()), inner->size()), kUnzipOptions);
  if (!doc) {
    return false;
  }
  doc_ = std::move(doc);
  return true;
}

std::string KitXml::getXml() const {
  const xmlNode* root = doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
  if (root == nullptr) {
    return {};
  }
  return kDeclaration + writeElement(root, "\r\n");
}

std::optional<std::vector<uint8_t>> KitXml::decodeContent() const {
  const xmlNode* root = doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
  if (root == nullptr) {
    return std::nullopt;
  }
  // With textOnly false, ownText never gives nullopt, so the dereference holds.
  return base64Decode(*ownText(root, false));
}

}  // namespace osmi::platform
