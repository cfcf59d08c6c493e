#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/xml/XmlHandles.h"

namespace osmi {

// A small XML document in memory: a root element and a cursor (the current
// node) at which children and attributes are added. Every add appends a
// copy, so trees share no node, except through addSiblingTree(), which
// attaches the other tree's root element itself. Output never changes the
// tree. Element and attribute names are not validated. One thread at a time.
class XMLTree {
 public:
  // A tree without a root: adds do nothing, cursor moves fail, output is
  // empty.
  XMLTree();
  // Root = a new element with that name and no content.
  explicit XMLTree(const std::string& rootName);
  ~XMLTree();
  XMLTree(XMLTree&& other) noexcept;
  XMLTree& operator=(XMLTree&& other) noexcept;
  XMLTree(const XMLTree&) = delete;
  XMLTree& operator=(const XMLTree&) = delete;

  static XMLTree initWithRootName(const std::string& rootName);
  // Root = the root element parsed from the text (absent counts as ""); a
  // text that does not parse gives a tree without a root. Logs the root.
  static XMLTree initWithXMLString(const std::optional<std::string>& xmlString);

  // Add operations: append to the current node; the cursor stays.
  void addChildNodeToCurrentNodeWithName(const std::string& name, const std::string& stringValue);
  void addChildNodeToCurrentNodeWithName(const std::string& name, const std::string& stringValue,
                                         const std::string& attributeName,
                                         const std::string& attributeStringValue);
  // An element whose content is one CDATA section holding the value trimmed
  // of white space ("null" becomes empty). A value holding "]]>" or a name
  // that is no XML name leaves the tree as it was.
  void addChildNodeWithCDATAToCurrentNodeWithName(const std::string& name,
                                                  const std::string& stringValue);
  // Sets the attribute on the current node itself, replacing one of that name.
  void addAttributeToCurrentNodeWithName(const std::string& name, const std::string& stringValue);
  // Appends a copy of the other tree's root.
  void addChildTree(const XMLTree& tree);
  // Appends the other tree's root element itself to the cursor's parent (or
  // to the cursor when it has no parent); both trees then hold it. Does
  // nothing when that element already has a parent or when attaching it
  // would put it inside itself.
  void addSiblingTree(XMLTree& tree);
  void mergeFromTree(const XMLTree& tree);
  void currentNodeContainsCDATA(bool containsCDATA);

  // Cursor operations: true when the cursor moved to the node found (the
  // first in document order); false leaves it where it was. Only elements
  // are found, so the cursor always rests on an element.
  bool jumpToChildWithName(const std::string& name);
  bool jumpToChildWithStringValue(const std::string& stringValue);
  bool jumpToChildWithName(const std::string& name, const std::string& andChildStringValue);
  bool jumpToChildWithAttributeName(const std::string& attributeName,
                                    const std::string& andStringValue);
  bool jumpToParent();
  bool jumpToSiblingWithName(const std::string& name);
  bool jumpToRootNode();

  // Output operations, written from a copy of the root; empty without a root.
  std::string XMLString() const;
  std::vector<uint8_t> toNSData() const;
  std::string XMLStringWithoutRootNode() const;

  // Encrypted envelopes: the document's text (or, for the last one, the text
  // inside the root) encrypted by EncryptionAES under the password, its
  // base64 enclosed as one CDATA section in an element named like the root:
  // "<root><![CDATA[cipher]]></root>". The tree is not changed. Without a
  // root or when the cipher gives no text there is no envelope: absent
  // text, no document, empty data. The password is never logged; the plain
  // text is.
  platform::XmlDocHandle encryptAndEncloseWithKeyString(
      const std::optional<std::string>& keyString) const;
  // The document above written out, its CDATA section as one.
  std::vector<uint8_t> encryptedNSDataXMLWithKeyString(
      const std::optional<std::string>& keyString) const;
  std::optional<std::string> encryptAndEncloseAsStringWithKeyString(
      const std::optional<std::string>& keyString) const;
  std::optional<std::string> encryptedNSStringXMLWithKeyString(
      const std::optional<std::string>& keyString) const;
  std::optional<std::string> encryptedWithoutRootNodeNSStringXMLWithKeyString(
      const std::optional<std::string>& keyString) const;

  // Non-owning views, valid while some tree holds the nodes.
  xmlNodePtr rootElement() const { return root_; }
  xmlNodePtr currentNode() const { return current_; }

 private:
  struct Holder;

  void appendToCurrentNode(xmlNodePtr node);
  // True, with the cursor on the node, unless there is none.
  bool moveCursorTo(xmlNodePtr node);

  std::shared_ptr<Holder> holder_;  // keeps the nodes of root_ alive
  xmlNodePtr root_ = nullptr;
  xmlNodePtr current_ = nullptr;
};

}  // namespace osmi
