/*
 * Tests XMLTree, a libxml2 element tree with a cursor: children, CDATA children and attributes are
 * added under the cursor, and jumps move the cursor by name, string value, attribute, parent or
 * sibling. The cases show that adding never moves the cursor, that a failed jump leaves it where
 * it was, and that writing the tree out changes nothing. Subtrees are attached either as copies
 * (addChildTree) or as shared elements (addSiblingTree), with tests for cycles and for lifetimes
 * under a sanitizer. Parsing from a string, refusal of external entities, and a tree without a
 * root that ignores every call are covered last.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/XMLTree.h"
#include "platform/xml/XmlDocument.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// A null node yields "(none)" instead of dereferencing it, so a failed jump shows up as a readable
// mismatch.
std::string nameOf(const xmlNode* node) {
  return node != nullptr ? reinterpret_cast<const char*>(node->name) : "(none)";
}

// xmlNodeGetContent returns a newly allocated copy that the caller must release with xmlFree; null
// content becomes the empty text.
std::string textOf(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

class XMLTreeTest : public ::testing::Test {
 protected:
  // "<r><a>1</a><b>2</b><a>3</a></r>" with the cursor at the root.
  static XMLTree sample() {
    XMLTree tree("r");
    tree.addChildNodeToCurrentNodeWithName("a", "1");
    tree.addChildNodeToCurrentNodeWithName("b", "2");
    tree.addChildNodeToCurrentNodeWithName("a", "3");
    return tree;
  }

  testing::LogCapture logs_;
};

TEST_F(XMLTreeTest, WebPostDocumentKeepsTheOrderAndEscapesText) {
  XMLTree tree = XMLTree::initWithRootName("wpmaclmihostregrel");
  tree.addChildNodeToCurrentNodeWithName("regid", "42");
  tree.addChildNodeToCurrentNodeWithName("regtype", "a&b<c>\"d\" 'e' \xC3\xA9");
  tree.addChildNodeToCurrentNodeWithName("lmihostid", "6699");
  // No XML declaration is written; '&', '<' and '>' in text are escaped, while quotes, apostrophes
  // and UTF-8 bytes pass through unchanged.
  EXPECT_EQ(tree.XMLString(),
            "<wpmaclmihostregrel><regid>42</regid>"
            "<regtype>a&amp;b&lt;c&gt;\"d\" 'e' \xC3\xA9</regtype>"
            "<lmihostid>6699</lmihostid></wpmaclmihostregrel>");
  // Adding three children has left the cursor on the root.
  EXPECT_EQ(tree.currentNode(), tree.rootElement());
  const std::string text = tree.XMLString();
  // toNSData is exactly the bytes of XMLString.
  EXPECT_EQ(tree.toNSData(), std::vector<uint8_t>(text.begin(), text.end()));
}

TEST_F(XMLTreeTest, EmptyValuesAndRootsAreWrittenAsStartAndEndTag) {
  XMLTree tree("root");
  // An empty root or child is written as "<root></root>", never as a self-closing tag.
  EXPECT_EQ(tree.XMLString(), "<root></root>");
  tree.addChildNodeToCurrentNodeWithName("proxy", "");
  EXPECT_EQ(tree.XMLString(), "<root><proxy></proxy></root>");
}

TEST_F(XMLTreeTest, PlainChildKeepsBlanksCDATAChildTrimsThem) {
  struct Case {
    const char* value;
    const char* plain;
    const char* cdata;
  };
  // A plain child keeps every blank, writing '\r' as "&#13;". A CDATA child trims surrounding
  // blanks and turns "null" into an empty section: " null \n" trims to "null", which then becomes
  // "". "Null" is kept, so the check is case-sensitive.
  const Case cases[] = {
      {"  text\n", "<v>  text\n</v>", "<c><![CDATA[text]]></c>"},
      {"\n\t a<b&c \r\n", "<v>\n\t a&lt;b&amp;c &#13;\n</v>", "<c><![CDATA[a<b&c]]></c>"},
      {"null", "<v>null</v>", "<c><![CDATA[]]></c>"},
      {" null \n", "<v> null \n</v>", "<c><![CDATA[]]></c>"},
      {"Null", "<v>Null</v>", "<c><![CDATA[Null]]></c>"},
      {"", "<v></v>", "<c><![CDATA[]]></c>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    XMLTree plain("r");
    plain.addChildNodeToCurrentNodeWithName("v", c.value);
    EXPECT_EQ(plain.XMLString(), std::string("<r>") + c.plain + "</r>");
    XMLTree cdata("r");
    cdata.addChildNodeWithCDATAToCurrentNodeWithName("c", c.value);
    EXPECT_EQ(cdata.XMLString(), std::string("<r>") + c.cdata + "</r>");
    // A CDATA add, like a plain one, leaves the cursor on the root.
    EXPECT_EQ(cdata.currentNode(), cdata.rootElement());
  }
}

TEST_F(XMLTreeTest, CDATAFragmentThatWouldNotParseLeavesTheTreeUsable) {
  struct Case {
    const char* name;
    std::string childName;
    std::string value;
  };
  // Each bad name or value drops the whole child, so nothing partial is left in the tree.
  const Case cases[] = {
      {"section end in the value", "c", "a]]><evil/><![CDATA[b"},
      {"bare section end", "c", "]]>"},
      {"blank in the name", "a b", "v"},
      {"markup in the name", "a><x/></a><a", "v"},
      {"empty name", "", "v"},
      {"control character", "c",
       "a\x01"
       "b"},
      {"invalid UTF-8", "c", "\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMLTree tree("r");
    tree.addChildNodeWithCDATAToCurrentNodeWithName(c.childName, c.value);
    EXPECT_EQ(tree.XMLString(), "<r></r>");
    // After a rejected child, a valid CDATA child still goes in as the root's only content.
    tree.addChildNodeWithCDATAToCurrentNodeWithName("ok", "fine");
    EXPECT_EQ(tree.XMLString(), "<r><ok><![CDATA[fine]]></ok></r>");
  }
}

TEST_F(XMLTreeTest, AttributesOnChildAndCurrentNode) {
  XMLTree tree("r");
  tree.addChildNodeToCurrentNodeWithName("item", "x<y", "key", "a\"b&c<d");
  tree.addAttributeToCurrentNodeWithName("version", "1");
  // Setting an existing attribute name again replaces its value rather than adding a second
  // attribute.
  tree.addAttributeToCurrentNodeWithName("version", "2");  // replaces
  EXPECT_EQ(tree.XMLString(),
            "<r version=\"2\"><item key=\"a&quot;b&amp;c&lt;d\">x&lt;y</item></r>");
  // The match compares against the raw, unescaped value.
  EXPECT_TRUE(tree.jumpToChildWithAttributeName("key", "a\"b&c<d"));
  EXPECT_EQ(nameOf(tree.currentNode()), "item");
  EXPECT_TRUE(tree.jumpToRootNode());
  EXPECT_FALSE(tree.jumpToChildWithAttributeName("key", "other"));
  // Only children's attributes are searched, not the current node's own, and each failed jump here
  // leaves the cursor on the root.
  EXPECT_FALSE(tree.jumpToChildWithAttributeName("version", "2"));  // the root's own, not a child's
  EXPECT_EQ(tree.currentNode(), tree.rootElement());
}

TEST_F(XMLTreeTest, CursorFindsTheFirstMatchOrStays) {
  XMLTree tree = sample();
  // The root has no parent, so the jump fails and the cursor stays on the root.
  EXPECT_FALSE(tree.jumpToParent());  // the root has none
  EXPECT_EQ(tree.currentNode(), tree.rootElement());

  EXPECT_TRUE(tree.jumpToChildWithName("a"));
  EXPECT_EQ(textOf(tree.currentNode()), "1");
  xmlNodePtr first = tree.currentNode();

  EXPECT_TRUE(tree.jumpToParent());
  // Both name and text must match, so the first "a" (text "1") is passed over for the one holding
  // "3".
  EXPECT_TRUE(tree.jumpToChildWithName("a", "3"));
  EXPECT_EQ(textOf(tree.currentNode()), "3");
  // From the second "a", the first sibling of that name is the first "a".
  EXPECT_TRUE(tree.jumpToSiblingWithName("a"));
  EXPECT_EQ(tree.currentNode(), first);
  // The node itself counts among its siblings.
  EXPECT_TRUE(tree.jumpToSiblingWithName("a"));
  EXPECT_EQ(tree.currentNode(), first);
  EXPECT_FALSE(tree.jumpToSiblingWithName("zzz"));
  EXPECT_EQ(tree.currentNode(), first);

  EXPECT_TRUE(tree.jumpToRootNode());
  EXPECT_TRUE(tree.jumpToChildWithStringValue("2"));
  EXPECT_EQ(nameOf(tree.currentNode()), "b");
  // Jumps search only the cursor's children, so from the childless "b" every child jump fails and
  // the cursor stays on "b".
  EXPECT_FALSE(tree.jumpToChildWithName("a"));  // "b" has no children
  EXPECT_FALSE(tree.jumpToChildWithStringValue("2"));
  EXPECT_EQ(nameOf(tree.currentNode()), "b");

  EXPECT_TRUE(tree.jumpToRootNode());
  EXPECT_FALSE(tree.jumpToChildWithName("a", "2"));  // name and value must both be equal
  EXPECT_FALSE(tree.jumpToChildWithName("A"));       // case-sensitive
  // Siblings are found through the parent, so the parentless root has none, not even itself.
  EXPECT_FALSE(tree.jumpToSiblingWithName("r"));     // the root has no parent
  EXPECT_TRUE(tree.jumpToRootNode());
  EXPECT_EQ(tree.currentNode(), tree.rootElement());
}

TEST_F(XMLTreeTest, StringValueJoinsDescendantsAndSkipsTextNodes) {
  XMLTree tree = XMLTree::initWithXMLString("<r>ab<x><y>a</y>b</x></r>");
  ASSERT_NE(tree.rootElement(), nullptr);
  // The element's string value joins its descendants' text.
  EXPECT_TRUE(tree.jumpToChildWithStringValue("ab"));
  EXPECT_EQ(nameOf(tree.currentNode()), "x");
  // The text node "ab" came first, but the cursor rests only on elements.
  EXPECT_TRUE(tree.jumpToParent());
  // libxml2 names text nodes "text", so this failing jump shows that text nodes are skipped even
  // by name.
  EXPECT_FALSE(tree.jumpToChildWithName("text"));
}

TEST_F(XMLTreeTest, AddsGoToTheCursorWhichStays) {
  XMLTree tree = sample();
  ASSERT_TRUE(tree.jumpToChildWithName("b"));
  xmlNodePtr b = tree.currentNode();
  tree.addChildNodeToCurrentNodeWithName("c", "4");
  tree.addAttributeToCurrentNodeWithName("k", "v");
  EXPECT_EQ(tree.currentNode(), b);
  // Both adds went to "b": the attribute appears on it and "c" follows its text, while the cursor
  // stays on "b".
  EXPECT_EQ(tree.XMLString(), "<r><a>1</a><b k=\"v\">2<c>4</c></b><a>3</a></r>");
}

TEST_F(XMLTreeTest, AddChildTreeAppendsACopy) {
  XMLTree tree("r");
  XMLTree other = sample();
  tree.addChildTree(other);
  other.addChildNodeToCurrentNodeWithName("later", "");
  // Adding a child to "other" afterwards does not show here, so the tree holds a copy, and the
  // other root keeps no parent.
  EXPECT_EQ(tree.XMLString(), "<r><r><a>1</a><b>2</b><a>3</a></r></r>");
  EXPECT_EQ(other.rootElement()->parent, nullptr);
  // A tree can take a copy of itself.
  XMLTree self("s");
  // The first add copies "<s></s>", giving "<s><s></s></s>"; the second copies that whole tree as
  // a new last child, giving the text below.
  self.addChildTree(self);
  self.addChildTree(self);
  EXPECT_EQ(self.XMLString(), "<s><s></s><s><s></s></s></s>");
}

TEST_F(XMLTreeTest, AddSiblingTreeSharesTheOtherRoot) {
  XMLTree tree("r");
  XMLTree other("o");
  // At the root, which has no parent, the other root becomes its child.
  tree.addSiblingTree(other);
  EXPECT_EQ(tree.XMLString(), "<r><o></o></r>");
  EXPECT_EQ(tree.currentNode(), tree.rootElement());
  // Both trees hold the same element: changes through the other show here.
  other.addChildNodeToCurrentNodeWithName("x", "1");
  EXPECT_EQ(tree.XMLString(), "<r><o><x>1</x></o></r>");
  EXPECT_EQ(other.XMLString(), "<o><x>1</x></o>");
  // From its own root, "other" can now reach this tree's root as its parent.
  EXPECT_TRUE(other.jumpToParent());  // the shared root has a parent now
  EXPECT_EQ(other.currentNode(), tree.rootElement());

  // From a child, the other root goes beside it; the cursor stays.
  XMLTree third("t");
  ASSERT_TRUE(tree.jumpToChildWithName("o"));
  // From "o", the new root "t" goes under o's parent, after "o".
  tree.addSiblingTree(third);
  EXPECT_EQ(nameOf(tree.currentNode()), "o");
  EXPECT_EQ(tree.XMLString(), "<r><o><x>1</x></o><t></t></r>");

  // An element with a parent is not attached again, and a tree's own root
  // cannot go inside itself.
  XMLTree elsewhere("e");
  // other's root already has a parent, so it is not moved, and a tree's own root is refused as
  // well; "e" stays empty.
  elsewhere.addSiblingTree(other);
  elsewhere.addSiblingTree(elsewhere);
  EXPECT_EQ(elsewhere.XMLString(), "<e></e>");
  // Nor can a root go under a node that lies inside it.
  ASSERT_TRUE(other.jumpToRootNode());
  ASSERT_TRUE(other.jumpToChildWithName("x"));
  // This tree's root holds "o", which holds "x", so putting that root under "x" would form a cycle
  // and is refused.
  other.addSiblingTree(tree);
  EXPECT_EQ(tree.XMLString(), "<r><o><x>1</x></o><t></t></r>");
}

TEST_F(XMLTreeTest, SharedNodesOutliveEitherTree) {
  // ASan proves the nodes are freed once and not before.
  auto outer = std::make_unique<XMLTree>("r");
  auto inner = std::make_unique<XMLTree>("o");
  outer->addSiblingTree(*inner);
  // After the outer tree is destroyed, the shared "o" and its parent "r" must stay alive for the
  // inner tree, which can still add children and climb to "r".
  outer.reset();
  inner->addChildNodeToCurrentNodeWithName("x", "1");
  EXPECT_EQ(inner->XMLString(), "<o><x>1</x></o>");
  EXPECT_TRUE(inner->jumpToParent());
  EXPECT_EQ(nameOf(inner->currentNode()), "r");

  auto a = std::make_unique<XMLTree>("a");
  auto b = std::make_unique<XMLTree>("b");
  auto c = std::make_unique<XMLTree>("c");
  // c's root hangs under b's root, which hangs under a's; after both a and b are destroyed, c can
  // still climb two parents to "a", and jumpToRootNode goes back to c's own root.
  b->addSiblingTree(*c);  // c inside b
  a->addSiblingTree(*b);  // b (holding c) inside a
  a.reset();
  b.reset();
  EXPECT_TRUE(c->jumpToParent());
  EXPECT_TRUE(c->jumpToParent());
  EXPECT_EQ(nameOf(c->currentNode()), "a");
  EXPECT_TRUE(c->jumpToRootNode());
  EXPECT_EQ(c->XMLString(), "<c></c>");
}

TEST_F(XMLTreeTest, OutputLeavesTheTreeAsItWas) {
  XMLTree tree = sample();
  ASSERT_TRUE(tree.jumpToChildWithName("b"));
  xmlNodePtr cursor = tree.currentNode();
  const std::string first = tree.XMLString();
  EXPECT_EQ(tree.XMLString(), first);
  // Writing leaves the root detached: no parent and no document are left on it afterwards.
  EXPECT_EQ(tree.rootElement()->parent, nullptr);
  EXPECT_EQ(tree.rootElement()->doc, nullptr);
  EXPECT_EQ(tree.currentNode(), cursor);
}

TEST_F(XMLTreeTest, WithoutRootNodeGivesTheRootsContent) {
  XMLTree tree("wpmacroot");
  tree.addChildNodeToCurrentNodeWithName("name", "value");
  tree.addChildNodeToCurrentNodeWithName("empty", "");
  // The trimmed piece is printed on standard output, not logged.
  ::testing::internal::CaptureStdout();
  const std::string inner = tree.XMLStringWithoutRootNode();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string out = logs_.take();
  EXPECT_EQ(inner, "<name>value</name><empty></empty>");
  const std::string f = "-[XMLTree XMLStringWithoutRootNode]";
  EXPECT_THAT(out, HasSubstr(f + ":Full String <wpmacroot><name>value</name><empty></empty>"
                                 "</wpmacroot>\n"));
  EXPECT_THAT(printed, HasSubstr("\ntrimmedString=<name>value</name><empty></empty>\n"));
  // Splitting the full text on the root name gives three pieces: "<",
  // "><name>value</name><empty></empty></" and ">".
  EXPECT_THAT(out, HasSubstr(f + ":i=1 component count=3\n"));
  EXPECT_THAT(out, HasSubstr(f + ":xmlWithoutRootTag=<name>value</name><empty></empty>\n"));
  // A root with no children gives the empty text.
  EXPECT_EQ(XMLTree("r").XMLStringWithoutRootNode(), "");
}

TEST_F(XMLTreeTest, WithoutRootNodeFollowsTheSplitWhenTheNameRecurs) {
  struct Case {
    const char* name;
    const char* xml;
    const char* expected;
  };
  const Case cases[] = {
      // "<", "><c>", "", "</c></", ">": the empty piece stays empty.
      {"name in a text", "<ab><c>abab</c></ab>", "<c></c>"},
      // "<", ">", "", "</", ">": the piece ">" cut to "" then becomes "ab>".
      {"text is the name twice", "<ab>abab</ab>", "ab>"},
      // "<", " k=\"", "\"></", ">"
      {"name in an attribute", "<a k=\"a\"></a>", "k=\"\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is parsed first, so the root name is the one the split uses.
    EXPECT_EQ(XMLTree::initWithXMLString(c.xml).XMLStringWithoutRootNode(), c.expected);
  }
  // Pieces too short for their cut are cut to nothing, never beyond.
  EXPECT_EQ(XMLTree("<").XMLStringWithoutRootNode(), "<>");  // "", "", ">", "/", ">"
}

TEST_F(XMLTreeTest, InitWithXMLStringParsesAndLogsTheRoot) {
  XMLTree tree = XMLTree::initWithXMLString(
      "<?xml version=\"1.0\"?>\n<r a=\"1\">\n  <x>t</x>\n  <y><![CDATA[<z>]]></y>\n</r>\n");
  const std::string out = logs_.take();
  EXPECT_EQ(tree.XMLString(), "<r a=\"1\"><x>t</x><y><![CDATA[<z>]]></y></r>");
  // After parsing, the cursor starts on the root element.
  EXPECT_EQ(tree.currentNode(), tree.rootElement());
  EXPECT_THAT(out, HasSubstr("-[XMLTree initWithXMLString:]:rootElement=<r a=\"1\"><x>t</x>"));
  EXPECT_TRUE(tree.jumpToChildWithName("x"));
}

TEST_F(XMLTreeTest, XmlLayerLoadsNoExternalEntityEvenWhenAskedTo) {
  // The refusing loader holds even against options that would load.
  TempDir dir;
  // A file in a temporary directory whose marker text must not appear if the entity were loaded.
  const std::string secret = dir.file("secret.txt");
  testing::writeFile(secret, "SECRET-CONTENT");
  const std::string text = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret + "\">]><a>&e;</a>";
  platform::XmlDocHandle doc =
      platform::readXmlDocument(text, XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR);
  // If the parse fails outright there is nothing to check; if it succeeds, the written root must
  // not contain the file's content.
  if (doc) {
    EXPECT_THAT(platform::writeXmlNode(xmlDocGetRootElement(doc.get())),
                ::testing::Not(HasSubstr("SECRET")));
  }
}

TEST_F(XMLTreeTest, TreeWithoutRootDoesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> xml;
  };
  const Case cases[] = {
      {"absent text", std::nullopt},
      {"empty text", ""},
      {"not well-formed", "<a><b></a>"},
      {"two roots", "<a/><b/>"},
      {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a><b/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.take();
    // Each of these inputs gives no root, and the log records the root as "(null)".
    XMLTree tree = XMLTree::initWithXMLString(c.xml);
    const std::string out = logs_.take();
    EXPECT_THAT(out, HasSubstr("-[XMLTree initWithXMLString:]:rootElement=(null)\n"));
    EXPECT_EQ(tree.rootElement(), nullptr);
    EXPECT_EQ(tree.currentNode(), nullptr);
    tree.addChildNodeToCurrentNodeWithName("a", "b");
    tree.addChildNodeToCurrentNodeWithName("a", "b", "c", "d");
    tree.addChildNodeWithCDATAToCurrentNodeWithName("a", "b");
    tree.addAttributeToCurrentNodeWithName("a", "b");
    XMLTree other("o");
    tree.addChildTree(other);
    tree.addSiblingTree(other);
    // The other tree's root is not attached anywhere by the rootless tree.
    EXPECT_EQ(other.rootElement()->parent, nullptr);
    EXPECT_FALSE(tree.jumpToRootNode());
    EXPECT_FALSE(tree.jumpToParent());
    EXPECT_FALSE(tree.jumpToChildWithName("a"));
    EXPECT_FALSE(tree.jumpToSiblingWithName("a"));
    EXPECT_EQ(tree.XMLString(), "");
    EXPECT_TRUE(tree.toNSData().empty());
    EXPECT_EQ(tree.XMLStringWithoutRootNode(), "");
    // Another tree can still take it as a child or sibling: nothing happens.
    other.addChildTree(tree);
    other.addSiblingTree(tree);
    EXPECT_EQ(other.XMLString(), "<o></o>");
  }
  // A default-constructed tree has no root either.
  EXPECT_EQ(XMLTree().rootElement(), nullptr);
}

}  // namespace
}  // namespace osmi
