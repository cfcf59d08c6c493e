/*
 * Keeps an XML element tree in libxml2 nodes, with a shared Holder that owns the topmost node and
 * a cursor (current_) that every add and jump starts from. Constructors either create a bare root
 * element or copy the root of a parsed document out of that document, so the tree owns its nodes
 * alone. Adds build a new node or a copy and hand it to appendToCurrentNode, which either attaches
 * it or frees it. Only addSiblingTree moves a node between trees, and it then links the two
 * Holders so the nodes outlive both trees. Jumps search element children with firstElementChild
 * and move the cursor only on a hit.
 */
#include "foundation/XMLTree.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "foundation/CustomLogger.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlHandles.h"
#include "platform/xml/XmlText.h"

namespace osmi {

// Owns the topmost node of a structure of nodes. When the structure's top
// is attached under another structure (addSiblingTree), it no longer frees
// it and keeps that other structure alive instead, so every tree that
// points into it stays valid.
struct XMLTree::Holder {
  // Takes ownership of node; a null top, as left after an attach, makes the destructor free
  // nothing.
  explicit Holder(xmlNodePtr node) : top(node) {}
  ~Holder() {
    if (top != nullptr) {
      // xmlFreeNode frees the whole subtree, so one free at the top releases every node below it,
      // including trees attached beneath it.
      xmlFreeNode(top);
    }
  }
  // Copying would let two holders free the same top twice.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Set to null by addSiblingTree once this node belongs to another structure.
  xmlNodePtr top;
  // Set by addSiblingTree to the holder this top was attached under; holding it keeps that
  // structure, and so this node, alive as long as this holder lives.
  std::shared_ptr<Holder> attachedTo;
};

namespace {

// The pointer borrows the string's buffer and is valid only while text lives unchanged.
const xmlChar* xml(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

// A null libxml2 string reads as empty.
std::string toString(const xmlChar* text) {
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// The name as Foundation gives it: prefix and local name (of an element or
// an attribute).
template <typename Node>
std::string qualifiedName(const Node* node) {
  // Works for both xmlNode and xmlAttr, which both carry name and ns; prefix "p" and name "id"
  // give "p:id", and no prefix gives "id".
  std::string name = toString(node->name);
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    return toString(node->ns->prefix) + ":" + name;
  }
  return name;
}

// The text of the node and all its descendants, in document order.
std::string stringValue(const xmlNode* node) {
  // xmlNodeGetContent allocates the text and the handle frees it; for an attribute node it yields
  // the attribute's value.
  platform::XmlCharHandle content(xmlNodeGetContent(node));
  return toString(content.get());
}

bool isElement(const xmlNode* node) { return node != nullptr && node->type == XML_ELEMENT_NODE; }

// Null when the parent is absent or is not an element, such as a document node.
xmlNodePtr parentElement(const xmlNode* node) {
  return node != nullptr && isElement(node->parent) ? node->parent : nullptr;
}

// A new element with the text as its only content (none for "").
platform::XmlNodeHandle newElement(const std::string& name, const std::string& value) {
  // On any failure the handle frees the element as null is returned, so callers get a complete
  // element or nothing.
  platform::XmlNodeHandle element(xmlNewNode(nullptr, xml(name)));
  if (element && !value.empty()) {
    xmlNodePtr text = xmlNewTextLen(xml(value), static_cast<int>(value.size()));
    if (text == nullptr || xmlAddChild(element.get(), text) == nullptr) {
      // The text node was never attached, so it is freed here; the element goes with its handle.
      xmlFreeNode(text);
      return nullptr;
    }
  }
  return element;
}

// The first element child of `parent` that satisfies the test.
template <typename Test>
xmlNodePtr firstElementChild(const xmlNode* parent, Test test) {
  if (parent == nullptr) {
    return nullptr;
  }
  // Only direct children, first to last; text, CDATA and comment nodes are skipped.
  for (xmlNodePtr child = parent->children; child != nullptr; child = child->next) {
    if (isElement(child) && test(child)) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace

XMLTree::XMLTree() = default;

XMLTree::XMLTree(const std::string& rootName) {
  // If the node cannot be created the tree stays without a root and every add does nothing.
  platform::XmlNodeHandle root(xmlNewNode(nullptr, xml(rootName)));
  if (root) {
    // release() hands ownership to the Holder, so the handle no longer frees the node.
    holder_ = std::make_shared<Holder>(root.release());
    root_ = current_ = holder_->top;
  }
}

XMLTree::~XMLTree() = default;

// The moved-from tree is left without a root, so its later adds and jumps do nothing.
XMLTree::XMLTree(XMLTree&& other) noexcept
    : holder_(std::move(other.holder_)),
      root_(std::exchange(other.root_, nullptr)),
      current_(std::exchange(other.current_, nullptr)) {}

XMLTree& XMLTree::operator=(XMLTree&& other) noexcept {
  if (this != &other) {
    holder_ = std::move(other.holder_);
    root_ = std::exchange(other.root_, nullptr);
    current_ = std::exchange(other.current_, nullptr);
  }
  return *this;
}

XMLTree XMLTree::initWithRootName(const std::string& rootName) { return XMLTree(rootName); }

XMLTree XMLTree::initWithXMLString(const std::optional<std::string>& xmlString) {
  XMLTree tree;
  // Like Foundation's parser without its preserve-whitespace option,
  // white space alone between elements is dropped.
  platform::XmlDocHandle doc =
      platform::readXmlDocument(xmlString.value_or(""), XML_PARSE_NOBLANKS);
  // The parsed document is freed when doc goes out of scope; only the copy made below survives.
  xmlNodePtr parsedRoot = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (parsedRoot != nullptr) {
    // A copy outside any document, so the tree owns every byte of it.
    xmlNodePtr root = xmlDocCopyNode(parsedRoot, nullptr, 1);
    if (root != nullptr) {
      tree.holder_ = std::make_shared<Holder>(root);
      tree.root_ = tree.current_ = root;
    }
  }
  CustomLogger::MyCustomLog(
      "-[XMLTree initWithXMLString:]",
      "rootElement=" +
          (tree.root_ != nullptr ? platform::writeXmlNode(tree.root_) : std::string("(null)")));
  return tree;
}

// Takes ownership of node: it is either attached under the cursor or freed here, so a failed add
// never leaks.
void XMLTree::appendToCurrentNode(xmlNodePtr node) {
  if (node == nullptr) {
    return;
  }
  if (current_ == nullptr || xmlAddChild(current_, node) == nullptr) {
    xmlFreeNode(node);
  }
}

void XMLTree::addChildNodeToCurrentNodeWithName(const std::string& name,
                                                const std::string& stringValue) {
  if (current_ == nullptr) {
    return;
  }
  // A null from newElement is ignored by appendToCurrentNode.
  appendToCurrentNode(newElement(name, stringValue).release());
}

void XMLTree::addChildNodeToCurrentNodeWithName(const std::string& name,
                                                const std::string& stringValue,
                                                const std::string& attributeName,
                                                const std::string& attributeStringValue) {
  if (current_ == nullptr) {
    return;
  }
  platform::XmlNodeHandle element = newElement(name, stringValue);
  // When the attribute cannot be set the handle frees the element and nothing is added.
  if (!element ||
      xmlNewProp(element.get(), xml(attributeName), xml(attributeStringValue)) == nullptr) {
    return;
  }
  appendToCurrentNode(element.release());
}

void XMLTree::addChildNodeWithCDATAToCurrentNodeWithName(const std::string& name,
                                                         const std::string& stringValue) {
  if (current_ == nullptr) {
    return;
  }
  // For example "  null \n" trims to "null" and is then emptied below.
  std::string text(platform::trimWhitespaceAndNewlines(stringValue));
  if (text == "null") {
    text.clear();
  }
  // "]]>" would end the section early and let the value write markup.
  if (text.find("]]>") != std::string::npos) {
    return;
  }
  // The element is made by parsing markup so libxml2 itself builds the CDATA node; name "note" and
  // text "a<b" give "<note><![CDATA[a<b]]></note>".
  const std::string fragment = "<" + name + "><![CDATA[" + text + "]]></" + name + ">";
  platform::XmlDocHandle doc = platform::readXmlDocument(fragment);
  xmlNodePtr parsed = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  // Take it only as the one element holding the one section that was meant.
  if (parsed == nullptr || qualifiedName(parsed) != name || parsed->children == nullptr ||
      parsed->children != parsed->last || parsed->children->type != XML_CDATA_SECTION_NODE ||
      toString(parsed->children->content) != text) {
    // A name that is no XML name or parses to another element ends here, as does text the parser
    // did not keep exactly.
    return;
  }
  // Copied, because parsed belongs to doc, which is freed on return.
  appendToCurrentNode(xmlDocCopyNode(parsed, nullptr, 1));
}

void XMLTree::addAttributeToCurrentNodeWithName(const std::string& name,
                                                const std::string& stringValue) {
  if (current_ == nullptr) {
    return;
  }
  for (xmlAttrPtr attribute = current_->properties; attribute != nullptr;
       attribute = attribute->next) {
    if (qualifiedName(attribute) == name) {
      // xmlRemoveProp frees the attribute, so the loop must stop before reading its next pointer.
      xmlRemoveProp(attribute);
      break;
    }
  }
  // xmlNewProp adds the new attribute after the remaining ones.
  xmlNewProp(current_, xml(name), xml(stringValue));
}

void XMLTree::addChildTree(const XMLTree& tree) {
  if (current_ == nullptr || tree.root_ == nullptr) {
    return;
  }
  // A recursive copy, so the other tree stays unchanged and shares no node with this one.
  appendToCurrentNode(xmlCopyNode(tree.root_, 1));
}

void XMLTree::addSiblingTree(XMLTree& tree) {
  if (current_ == nullptr || tree.root_ == nullptr) {
    return;
  }
  // At the root the cursor has no element parent, so the other root becomes a child of the root
  // itself.
  xmlNodePtr target = parentElement(current_);
  if (target == nullptr) {
    target = current_;
  }
  xmlNodePtr sibling = tree.root_;
  // A node with a parent cannot be attached again, and a node cannot be
  // attached inside itself.
  if (sibling->parent != nullptr || tree.holder_ == nullptr || tree.holder_->top != sibling) {
    // Also turns away a tree whose root is not its own holder's top, such as one whose root was
    // already attached elsewhere.
    return;
  }
  // Walks from target up to the top; passing a tree to itself meets its own root here, and
  // attaching it would make a cycle.
  for (const xmlNode* node = target; node != nullptr; node = node->parent) {
    if (node == sibling) {
      return;
    }
  }
  // Nothing has changed hands yet, so the other tree still owns its root.
  if (xmlAddChild(target, sibling) == nullptr) {
    return;
  }
  // Only after the attach succeeds: the other holder stops freeing the node, which this tree's
  // holder now frees with its top, and keeps this holder alive.
  tree.holder_->top = nullptr;
  tree.holder_->attachedTo = holder_;
}

void XMLTree::mergeFromTree(const XMLTree&) {}

void XMLTree::currentNodeContainsCDATA(bool) {}

// Compares the written name, prefix included, such as "p:item".
bool XMLTree::jumpToChildWithName(const std::string& name) {
  return moveCursorTo(firstElementChild(
      current_, [&](const xmlNode* child) { return qualifiedName(child) == name; }));
}

// Compares each child's whole text with descendants, so "<a><b>x</b>y</a>" matches "xy".
bool XMLTree::jumpToChildWithStringValue(const std::string& value) {
  return moveCursorTo(firstElementChild(
      current_, [&](const xmlNode* child) { return stringValue(child) == value; }));
}

bool XMLTree::jumpToChildWithName(const std::string& name, const std::string& andChildStringValue) {
  return moveCursorTo(firstElementChild(current_, [&](const xmlNode* child) {
    return stringValue(child) == andChildStringValue && qualifiedName(child) == name;
  }));
}

bool XMLTree::jumpToChildWithAttributeName(const std::string& attributeName,
                                           const std::string& andStringValue) {
  return moveCursorTo(firstElementChild(current_, [&](const xmlNode* child) {
    for (const xmlAttr* attribute = child->properties; attribute != nullptr;
         attribute = attribute->next) {
      if (qualifiedName(attribute) == attributeName &&
          stringValue(reinterpret_cast<const xmlNode*>(attribute)) == andStringValue) {
        return true;
      }
    }
    return false;
  }));
}

bool XMLTree::jumpToParent() { return moveCursorTo(parentElement(current_)); }

bool XMLTree::jumpToSiblingWithName(const std::string& name) {
  // The search covers the parent's element children, the cursor's own node included, so it can
  // return true without moving; at the root it fails.
  return moveCursorTo(firstElementChild(
      parentElement(current_), [&](const xmlNode* child) { return qualifiedName(child) == name; }));
}

// False only for a tree without a root.
bool XMLTree::jumpToRootNode() { return moveCursorTo(root_); }

bool XMLTree::moveCursorTo(xmlNodePtr node) {
  if (node == nullptr) {
    return false;
  }
  current_ = node;
  return true;
}

std::string XMLTree::XMLString() const { return platform::writeXmlNode(root_); }

std::vector<uint8_t> XMLTree::toNSData() const {
  // The bytes of the written text, with no terminator.
  const std::string text = XMLString();
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string XMLTree::XMLStringWithoutRootNode() const {
  static const std::string kSignature = "-[XMLTree XMLStringWithoutRootNode]";
  const std::string full = XMLString();
  CustomLogger::MyCustomLog(kSignature, "Full String " + full);

  // Pieces of the text between occurrences of the root's name.
  const std::string name = root_ != nullptr ? qualifiedName(root_) : std::string();
  std::vector<std::string_view> pieces;
  const std::string_view text(full);
  if (name.empty()) {
    pieces.push_back(text);
  } else {
    std::size_t start = 0;
    // Every occurrence of the name is a cut, also inside child tags or text.
    for (std::size_t hit = text.find(name); hit != std::string_view::npos;
         hit = text.find(name, start)) {
      pieces.push_back(text.substr(start, hit - start));
      start = hit + name.size();
    }
    pieces.push_back(text.substr(start));
  }

  // The first and the last piece hold the root's "<" and ">"; the cuts take
  // off the ">" of its start tag and the "</" of its end tag.
  const std::size_t count = pieces.size();
  std::string result;
  // For root "r" and "<r><a>1</a></r>" the pieces are "<", "><a>1</a></" and ">"; only the middle
  // one is kept, losing ">" and "</", which gives "<a>1</a>".
  for (std::size_t i = 1; i + 1 < count; ++i) {
    std::string_view piece = pieces[i];
    if (i == 1) {
      piece.remove_prefix(platform::leadingCharactersLength(piece, 1));
    }
    std::string part(piece);
    if (i == count - 2) {
      piece.remove_suffix(platform::trailingCharactersLength(piece, 2));
      part = std::string(piece);
      // The trimmed last middle piece also goes to standard output, apart from the log.
      std::printf("\ntrimmedString=%s\n", part.c_str());
      std::fflush(stdout);
    } else if (pieces[i] == ">") {
      // A middle piece that is only ">" is written as the name followed by ">".
      part = name + ">";
    }
    CustomLogger::MyCustomLog(
        kSignature, "i=" + std::to_string(i) + " component count=" + std::to_string(count));
    result += part;
  }
  CustomLogger::MyCustomLog(kSignature, "xmlWithoutRootTag=" + result);
  return result;
}

}  // namespace osmi
