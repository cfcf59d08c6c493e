/*
 * Tests the XMLTree methods that encrypt a tree's XML with EncryptionAES and wrap the base64
 * cipher text in a CDATA section inside an element named after the root. Most tests build a tree
 * and take one envelope form: text, document, byte data, or the children only. They pull the
 * cipher out with a regular expression and decrypt it with the same password to compare against
 * the tree's own XML. Other tests check that a tree without a root, or with text the cipher
 * refuses, gives no envelope, and pin down each operation's log lines word for word through the
 * fixture's LogCapture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "foundation/EncryptionAES.h"
#include "foundation/XMLTree.h"
#include "platform/xml/XmlDocument.h"
#include "support/LogCapture.h"

namespace osmi {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Made here, for these tests only.
const std::string kPassword = "envelope-test-pass-7Qx2";

// The cipher text of "<name><![CDATA[cipher]]></name>", or absent when the
// text has any other form.
std::optional<std::string> cipherOf(const std::string& envelope, const std::string& name) {
  // Only base64 characters with at most two trailing '=' are accepted inside a single CDATA
  // section, and the opening and closing tag names are captured separately so both can be checked;
  // "<r><![CDATA[QUJD]]></r>" with name "r" gives "QUJD".
  static const std::regex kForm(R"(<([^>]+)><!\[CDATA\[([A-Za-z0-9+/]*={0,2})\]\]></([^>]+)>)");
  std::smatch match;
  // regex_match must cover the whole envelope, so any text around the element fails; an attribute
  // would end up inside the captured tag name and fail the name comparison.
  if (!std::regex_match(envelope, match, kForm) || match[1] != name || match[3] != name) {
    return std::nullopt;
  }
  return match[2].str();
}

std::string decrypt(const std::string& cipher) {
  // A fresh cipher object on each call, with this file's password, so nothing left by an earlier
  // call can shape the result.
  return EncryptionAES().decryptChilkat(cipher, kPassword);
}

// The fixture's LogCapture exists from the start of each test, so every log line the test causes
// is collected and can be taken with take().
class XMLTreeEnvelopesTest : public ::testing::Test {
 protected:
  // The web post's document, with its cursor moved off the root.
  static XMLTree hostRegistration() {
    XMLTree tree = XMLTree::initWithRootName("wpmaclmihostregrel");
    tree.addChildNodeToCurrentNodeWithName("regid", "1234");
    // The value holds '<', '&' and quotes, so the enclosed cipher must cover the escaped form that
    // XMLString writes, not the raw value.
    tree.addChildNodeToCurrentNodeWithName("regtype", "a<b & \"c\"");
    tree.addChildNodeToCurrentNodeWithName("lmihostid", "987654321");
    return tree;
  }

  testing::LogCapture logs_;
};

TEST_F(XMLTreeEnvelopesTest, TextEnvelopeEnclosesTheDocumentsCipher) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because every case's lambda captures nothing and converts
    // to it.
    XMLTree (*make)();
  };
  const Case cases[] = {
      {"web post", &hostRegistration},
      {"empty root", [] { return XMLTree("wpmaclmihostregrel"); }},
      // Latin-1 letters are in the cipher's code page.
      {"Latin-1 text",
       [] {
         XMLTree tree("wpmaclmihostregrel");
         tree.addChildNodeToCurrentNodeWithName("n", "caf\xc3\xa9 \xc3\xbf");
         tree.addChildNodeWithCDATAToCurrentNodeWithName("c", "x < y");
         return tree;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XMLTree tree = c.make();
    const std::optional<std::string> envelope =
        tree.encryptAndEncloseAsStringWithKeyString(kPassword);
    ASSERT_TRUE(envelope);
    const std::optional<std::string> cipher = cipherOf(*envelope, "wpmaclmihostregrel");
    ASSERT_TRUE(cipher) << *envelope;
    // Decrypting gives back exactly XMLString, root element included, so the envelope's name
    // repeats the root around a cipher of the whole document.
    EXPECT_EQ(decrypt(*cipher), tree.XMLString());
    // The cipher has a fixed IV: the same tree and password, the same text.
    EXPECT_EQ(tree.encryptedNSStringXMLWithKeyString(kPassword), envelope);
    EXPECT_EQ(tree.encryptAndEncloseAsStringWithKeyString(kPassword), envelope);
  }
}

TEST_F(XMLTreeEnvelopesTest, DocumentEnvelopeHoldsOneCdataSection) {
  XMLTree tree = hostRegistration();
  ASSERT_TRUE(tree.jumpToChildWithName("regtype"));
  // Root, cursor and text are recorded before enclosing, so the checks at the end can show the
  // tree is left untouched.
  const xmlNodePtr root = tree.rootElement();
  const xmlNodePtr cursor = tree.currentNode();
  const std::string before = tree.XMLString();

  const platform::XmlDocHandle document = tree.encryptAndEncloseWithKeyString(kPassword);
  ASSERT_TRUE(document);
  const xmlNode* envelopeRoot = xmlDocGetRootElement(document.get());
  ASSERT_NE(envelopeRoot, nullptr);
  // The envelope document must hold one root element with exactly one child, the CDATA section,
  // whose content is the cipher.
  EXPECT_EQ(envelopeRoot->next, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(envelopeRoot->name), "wpmaclmihostregrel");
  const xmlNode* section = envelopeRoot->children;
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->type, XML_CDATA_SECTION_NODE);
  EXPECT_EQ(section->next, nullptr);
  EXPECT_EQ(decrypt(reinterpret_cast<const char*>(section->content)), before);

  // The data is that document written out, its section kept as one; it is
  // the text envelope itself.
  const std::vector<uint8_t> data = tree.encryptedNSDataXMLWithKeyString(kPassword);
  const std::optional<std::string> text = tree.encryptAndEncloseAsStringWithKeyString(kPassword);
  ASSERT_TRUE(text);
  // The byte data is the same text as the string envelope, and writing the envelope root again
  // gives that text too, so the CDATA section is neither split nor escaped.
  EXPECT_EQ(std::string(data.begin(), data.end()), *text);
  EXPECT_EQ(platform::writeXmlNode(envelopeRoot), *text);

  EXPECT_EQ(tree.rootElement(), root);
  EXPECT_EQ(tree.currentNode(), cursor);
  EXPECT_EQ(tree.XMLString(), before);
}

TEST_F(XMLTreeEnvelopesTest, WithoutRootNodeEnvelopeCoversOnlyTheChildren) {
  XMLTree tree("wpmacinfo");
  tree.addChildNodeToCurrentNodeWithName("name", "value");
  tree.addChildNodeToCurrentNodeWithName("empty", "");
  const std::string children = tree.XMLStringWithoutRootNode();
  // Only the root's children, in order, with the empty child written as a start and end tag.
  ASSERT_EQ(children, "<name>value</name><empty></empty>");

  const std::optional<std::string> envelope =
      tree.encryptedWithoutRootNodeNSStringXMLWithKeyString(kPassword);
  ASSERT_TRUE(envelope);
  const std::optional<std::string> cipher = cipherOf(*envelope, "wpmacinfo");
  ASSERT_TRUE(cipher) << *envelope;
  // The cipher covers the children alone, while the enclosing element still carries the root's
  // name.
  EXPECT_EQ(decrypt(*cipher), children);
}

TEST_F(XMLTreeEnvelopesTest, NoEnvelopeWithoutARootOrACipherText) {
  struct Case {
    const char* name;
    XMLTree (*make)();
  };
  const Case cases[] = {
      {"no root", [] { return XMLTree(); }},
      // U+0100 is outside the cipher's code page: the cipher gives no text.
      {"text the cipher cannot take",
       [] {
         XMLTree tree("wpmaclmihostregrel");
         tree.addChildNodeToCurrentNodeWithName("n", "\xc4\x80");
         return tree;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XMLTree tree = c.make();
    // Every envelope form fails the same way: the optional strings are empty, the document handle
    // is false and the data has no bytes.
    EXPECT_EQ(tree.encryptAndEncloseAsStringWithKeyString(kPassword), std::nullopt);
    EXPECT_EQ(tree.encryptedNSStringXMLWithKeyString(kPassword), std::nullopt);
    EXPECT_EQ(tree.encryptedWithoutRootNodeNSStringXMLWithKeyString(kPassword), std::nullopt);
    EXPECT_FALSE(tree.encryptAndEncloseWithKeyString(kPassword));
    EXPECT_TRUE(tree.encryptedNSDataXMLWithKeyString(kPassword).empty());
  }
}

TEST_F(XMLTreeEnvelopesTest, RootNameThatIsNoXmlNameGivesTextButNoDocument) {
  // The name starts with a digit and holds blanks; cipherOf still accepts the text envelope
  // because its tag pattern allows any character but '>'.
  const XMLTree tree("1 not a name");
  const std::optional<std::string> envelope =
      tree.encryptAndEncloseAsStringWithKeyString(kPassword);
  ASSERT_TRUE(envelope);
  EXPECT_TRUE(cipherOf(*envelope, "1 not a name"));
  // Only the document and data forms refuse the name; the text form returned above carries it
  // unchanged.
  EXPECT_FALSE(tree.encryptAndEncloseWithKeyString(kPassword));
  EXPECT_TRUE(tree.encryptedNSDataXMLWithKeyString(kPassword).empty());
}

// Every envelope operation runs once; the log must hold each labelled line, and the password
// appears nowhere in it.
TEST_F(XMLTreeEnvelopesTest, PasswordIsNeverLogged) {
  const XMLTree tree = hostRegistration();
  tree.encryptAndEncloseWithKeyString(kPassword);
  tree.encryptedNSDataXMLWithKeyString(kPassword);
  tree.encryptAndEncloseAsStringWithKeyString(kPassword);
  tree.encryptedNSStringXMLWithKeyString(kPassword);
  tree.encryptedWithoutRootNodeNSStringXMLWithKeyString(kPassword);
  const std::string log = logs_.take();
  EXPECT_THAT(log, HasSubstr("-[XMLTree encryptAndEncloseWithKeyString:]:encryptedXMLDocument="));
  EXPECT_THAT(log, HasSubstr("-[XMLTree encryptAndEncloseAsStringWithKeyString:]:cipherString="));
  EXPECT_THAT(log, HasSubstr("-[XMLTree encryptedWithoutRootNodeNSStringXMLWithKeyString:]:"
                             "customXMLString=<wpmaclmihostregrel><![CDATA["));
  // The plain XML and the cipher are logged, as the next test shows, but the password string
  // itself must never appear.
  EXPECT_THAT(log, Not(HasSubstr(kPassword)));
}

// Each operation's log, line for line: the fallback file holds the bare
// messages, so a message of two lines shows as two.
TEST_F(XMLTreeEnvelopesTest, EveryOperationLogsItsLinesWhole) {
  const XMLTree tree = hostRegistration();
  const std::string plain = tree.XMLString();
  // The expected envelopes are built independently from EncryptionAES with the same password; this
  // works because equal input and password always give equal cipher text. value() throws if
  // encryption fails, which fails the test.
  const std::string cipher = EncryptionAES().encryptChilkat(plain, kPassword).value();
  const std::string enclosed =
      "<wpmaclmihostregrel><![CDATA[" + cipher + "]]></wpmaclmihostregrel>";
  const std::string inner = tree.XMLStringWithoutRootNode();
  const std::string innerCipher = EncryptionAES().encryptChilkat(inner, kPassword).value();
  const std::string innerEnclosed =
      "<wpmaclmihostregrel><![CDATA[" + innerCipher + "]]></wpmaclmihostregrel>";
  // Clearing the capture first means the returned text holds only what the single call logged.
  const auto logOf = [&](auto call) {
    logs_.take();
    call();
    return logs_.take();
  };
  // XMLStringWithoutRootNode logs lines of its own, and the without-root envelope calls it first,
  // so those lines open that case's expected log.
  const std::string innerLines = logOf([&] { tree.XMLStringWithoutRootNode(); });
  ASSERT_FALSE(innerLines.empty());

  const std::string enclose = "-[XMLTree encryptAndEncloseWithKeyString:]:";
  const std::string asString = "-[XMLTree encryptAndEncloseAsStringWithKeyString:]:";
  const std::string withoutRoot = "-[XMLTree encryptedWithoutRootNodeNSStringXMLWithKeyString:]:";
  // The document and data cases expect the same two lines, because both log the enclosed text
  // under the document method's prefix.
  const std::string documentLines = enclose + "customXMLString=" + enclosed + "\n" + enclose +
                                    "encryptedXMLDocument=" + enclosed + "\n";
  // The cipherString message contains a line break, so its second line, decryptedXML= followed by
  // the plain XML, appears without the method prefix.
  const std::string stringLines = asString + "plainString=" + plain + "\n" + asString +
                                  "cipherString=" + cipher + "\ndecryptedXML=" + plain + "\n";
  // std::function rather than a function pointer, because these lambdas capture the tree and the
  // expected strings by reference.
  const struct {
    const char* what;
    std::function<void()> call;
    std::string lines;
  } cases[] = {
      {"document", [&] { tree.encryptAndEncloseWithKeyString(kPassword); }, documentLines},
      {"data", [&] { tree.encryptedNSDataXMLWithKeyString(kPassword); }, documentLines},
      {"text", [&] { tree.encryptAndEncloseAsStringWithKeyString(kPassword); }, stringLines},
      {"text again", [&] { tree.encryptedNSStringXMLWithKeyString(kPassword); }, stringLines},
      {"without the root",
       [&] { tree.encryptedWithoutRootNodeNSStringXMLWithKeyString(kPassword); },
       innerLines + withoutRoot + "plainString=" + inner + "\n" + withoutRoot +
           "customXMLString=" + innerEnclosed + "\n" + withoutRoot + "cipherString=" + innerCipher +
           "\ndecryptedXML=" + inner + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(logOf(c.call), c.lines);
  }
}

}  // namespace
}  // namespace osmi
