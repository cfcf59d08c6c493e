// The encrypted envelopes of XMLTree.

#include "foundation/CustomLogger.h"
#include "foundation/EncryptionAES.h"
#include "foundation/XMLTree.h"
#include "platform/text/Describe.h"
#include "platform/xml/XmlDocument.h"

namespace osmi {
namespace {

// Log tags, one per entry point that writes its own lines.
constexpr const char* kEnclose = "-[XMLTree encryptAndEncloseWithKeyString:]";
constexpr const char* kEncloseAsString = "-[XMLTree encryptAndEncloseAsStringWithKeyString:]";
constexpr const char* kWithoutRootNode =
    "-[XMLTree encryptedWithoutRootNodeNSStringXMLWithKeyString:]";

// The root's name as written in its tags (prefix included).
std::string rootName(const xmlNode* root) {
  // root is never null here, since envelope checks it first.
  std::string name(reinterpret_cast<const char*>(root->name));
  if (root->ns != nullptr && root->ns->prefix != nullptr) {
    name = reinterpret_cast<const char*>(root->ns->prefix) + (":" + name);
  }
  return name;
}

// "<root><![CDATA[cipher]]></root>"; absent without a root or a cipher text.
std::optional<std::string> envelope(const xmlNode* root, const std::optional<std::string>& cipher) {
  // No root or no cipher text gives no envelope, and callers pass the absence on.
  if (root == nullptr || !cipher) {
    return std::nullopt;
  }
  const std::string name = rootName(root);
  // The cipher text is base64, whose alphabet holds neither ']' nor '>', so it cannot close the
  // section early.
  return "<" + name + "><![CDATA[" + *cipher + "]]></" + name + ">";
}

// The text variants: the envelope of `plain`, with the log lines of
// `signature`; a check decryption goes into the log only.
std::optional<std::string> encloseAsString(const char* signature, const xmlNode* root,
                                           const std::string& plain,
                                           const std::optional<std::string>& keyString,
                                           bool logEnvelope) {
  // One cipher object per call, used for both the encryption and the check decryption.
  EncryptionAES cipher;
  CustomLogger::MyCustomLog(signature, "plainString=" + plain);
  const std::optional<std::string> encrypted = cipher.encryptChilkat(plain, keyString);
  const std::optional<std::string> enclosed = envelope(root, encrypted);
  if (logEnvelope) {
    CustomLogger::MyCustomLog(signature, "customXMLString=" + platform::describe(enclosed));
  }
  // A decryption that differs from the plain text changes nothing.
  const std::string decrypted = cipher.decryptChilkat(encrypted, keyString);
  CustomLogger::MyCustomLog(
      signature, "cipherString=" + platform::describe(encrypted) + "\ndecryptedXML=" + decrypted);
  return enclosed;
}

}  // namespace

platform::XmlDocHandle XMLTree::encryptAndEncloseWithKeyString(
    const std::optional<std::string>& keyString) const {
  EncryptionAES cipher;
  const std::string plain = XMLString();
  // The whole document text, root tags included, is encrypted.
  const std::optional<std::string> enclosed =
      envelope(root_, cipher.encryptChilkat(plain, keyString));
  CustomLogger::MyCustomLog(kEnclose, "customXMLString=" + platform::describe(enclosed));
  // libxml2 keeps CDATA sections as they are unless asked to merge them.
  platform::XmlDocHandle document = enclosed ? platform::readXmlDocument(*enclosed) : nullptr;
  // A parse failure leaves a null handle, logged as "(null)" and returned as such.
  const xmlNode* documentRoot = document ? xmlDocGetRootElement(document.get()) : nullptr;
  CustomLogger::MyCustomLog(
      kEnclose,
      "encryptedXMLDocument=" +
          (documentRoot != nullptr ? platform::writeXmlNode(documentRoot) : std::string("(null)")));
  // The caller owns the document; the handle frees it.
  return document;
}

std::vector<uint8_t> XMLTree::encryptedNSDataXMLWithKeyString(
    const std::optional<std::string>& keyString) const {
  const platform::XmlDocHandle document = encryptAndEncloseWithKeyString(keyString);
  if (!document) {
    return {};
  }
  // Written again from the parsed document's root element.
  const std::string text = platform::writeXmlNode(xmlDocGetRootElement(document.get()));
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::optional<std::string> XMLTree::encryptAndEncloseAsStringWithKeyString(
    const std::optional<std::string>& keyString) const {
  // The envelope itself is not logged here, unlike the variant without the root.
  return encloseAsString(kEncloseAsString, root_, XMLString(), keyString, false);
}

std::optional<std::string> XMLTree::encryptedNSStringXMLWithKeyString(
    const std::optional<std::string>& keyString) const {
  // The same result as encryptAndEncloseAsStringWithKeyString.
  return encryptAndEncloseAsStringWithKeyString(keyString);
}

std::optional<std::string> XMLTree::encryptedWithoutRootNodeNSStringXMLWithKeyString(
    const std::optional<std::string>& keyString) const {
  // The plain text lacks the root's tags, yet the envelope element still carries the root's name.
  return encloseAsString(kWithoutRootNode, root_, XMLStringWithoutRootNode(), keyString, true);
}

}  // namespace osmi
