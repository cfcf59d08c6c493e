/*
 * Tests CompressChilkat's compression, its two decompression paths and decodeXMLStr against fixed
 * expected texts and against the messages they log. SetUp routes every log entry into fallback.log
 * inside a temporary folder, and logged() reads that file back, keeping only lines that carry one
 * operation's signature. Compression results are compared with base64 texts of zlib data made
 * outside this code. Every decompression case runs deCompressChilkat and deCompressUnzipContent on
 * the same input and expects the same declaration-prefixed text. Failing input yields an empty
 * string or nullopt. Most cases use a fresh object; one test reuses an object to check that a tree
 * held from an earlier call is not returned for later bad input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/CompressChilkat.h"
#include "foundation/CustomLogger.h"
#include "support/TempDir.h"
#include "support/TestLogging.h"

namespace osmi {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;

// What the object writes before the tree.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// The base64 texts below were made with Python, independently of our code:
//   base64.b64encode(zlib.compress(inner)) unless a case says otherwise.

class CompressChilkatTest : public ::testing::Test {
 protected:
  // Each test logs into its own temporary folder, and TearDown resets the locations to empty so no
  // later test keeps writing into this fixture's folder.
  void SetUp() override { testing::logInto(logs_, "fallback.log", "compress_test"); }
  void TearDown() override { CustomLogger::setLocations({}); }

  // The messages logged by one operation, without its signature (first
  // lines only).
  std::vector<std::string> logged(const std::string& operation) const {
    // For operation "compressChilkat:" the prefix is "-[CompressChilkat compressChilkat:]:", so
    // the line "-[CompressChilkat compressChilkat:]:range found" yields "range found";
    // continuation lines of multi-line messages lack the prefix and are dropped.
    const std::string prefix = "-[CompressChilkat " + operation + "]:";
    std::vector<std::string> messages;
    std::istringstream lines(readLog());
    for (std::string line; std::getline(lines, line);) {
      // rfind with start position 0 can only match at the very beginning, so this is a starts-with
      // test.
      if (line.rfind(prefix, 0) == 0) {
        messages.push_back(line.substr(prefix.size()));
      }
    }
    return messages;
  }
  std::string readLog() const {
    // A log file that was never written, or was removed by clearLog, reads as an empty log rather
    // than failing.
    return std::filesystem::exists(fallback()) ? testing::readFile(fallback()) : std::string();
  }
  // Removing the file lets a case count only its own messages, as the failure test does when it
  // expects exactly 2 or 4.
  void clearLog() const { std::filesystem::remove(fallback()); }
  std::string fallback() const { return logs_.file("fallback.log"); }

  TempDir logs_;
};

TEST_F(CompressChilkatTest, CompressesToTheIndependentlyMadeForm) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;  // after the declaration's "?>"
  };
  // Each expected text begins with the "\r\n" that follows the declaration and ends with the one
  // after the root, because compressChilkat returns everything after "?>".
  const Case cases[] = {
      // inner: <wpmacasstinfo><a>1</a><b x="y"></b></wpmacasstinfo>
      {"children", "<wpmacasstinfo><a>1</a><b x=\"y\"/></wpmacasstinfo>",
       "\r\n<wpmacasstinfo>eJyzKS/ITUxOLC4uycxLy7ezSbQztNFPtLNJUqiwVapUsrPRTwJiVEUA1gkRsQ=="
       "</wpmacasstinfo>\r\n"},
      // The declaration's encoding is no concern of a text, and white space
      // alone between elements is not kept: the same inner text as above.
      {"declaration and indentation",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<wpmacasstinfo>\n  <a>1</a>\n"
       "  <b x='y'></b>\n</wpmacasstinfo>\n",
       "\r\n<wpmacasstinfo>eJyzKS/ITUxOLC4uycxLy7ezSbQztNFPtLNJUqiwVapUsrPRTwJiVEUA1gkRsQ=="
       "</wpmacasstinfo>\r\n"},
      // The root keeps its attributes outside; escapes and CDATA inside.
      // inner: <wpmacasstinfo id="7"><n>&amp;&lt;\u00e9</n><![CDATA[x<y]]></wpmacasstinfo>
      {"attribute, escapes, CDATA",
       "<wpmacasstinfo id=\"7\"><n>&amp;&lt;\xc3\xa9</n><![CDATA[x<y]]></wpmacasstinfo>",
       "\r\n<wpmacasstinfo id=\"7\">eJyzKS/ITUxOLC4uycxLy1fITLFVMleys8mzU0vMLbBWyymxPrzSRj/"
       "PzkYx2tnFMcQxusKmMjbWzkYfRZ8dAHDQGKc=</wpmacasstinfo>\r\n"},
      // inner: <wpmacasstinfo></wpmacasstinfo>
      {"empty root", "<wpmacasstinfo/>",
       "\r\n<wpmacasstinfo>eJyzKS/ITUxOLC4uycxLy7ez0UflAwDCRAwi</wpmacasstinfo>\r\n"},
  };
  // A new object per case keeps one case's loaded tree out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompressChilkat compress;
    EXPECT_EQ(compress.compressChilkat(std::string(c.input)), std::string(c.expected));
  }
  // The log is never cleared in this test, so earlier cases' messages remain; only the last
  // message is checked, and it must be "Compressed Data".
  ASSERT_FALSE(logged("compressChilkat:").empty());
  EXPECT_EQ(logged("compressChilkat:").back(), "Compressed Data");
}

TEST_F(CompressChilkatTest, CompressFailsWithoutTheAgentInfoRoot) {
  struct Case {
    const char* name;
    std::optional<std::string> input;
    bool cut;  // reached the cutting step
  };
  // cut marks inputs that load as XML but lack the wanted root, so the operation goes further
  // before failing: "Compressed Data", the input echo, "range found" and an "Exception:" line,
  // four messages; inputs that do not load stop after the first two.
  const Case cases[] = {
      {"other root", std::string("<other><a>1</a></other>"), true},
      {"name only as a prefix", std::string("<wpmacasstinfox/>"), true},
      {"end tag only in a text", std::string("<r>&lt;/wpmacasstinfo&gt;</r>"), true},
      {"does not load", std::string("<wpmacasstinfo>"), false},
      {"absent", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearLog();
    CompressChilkat compress;
    EXPECT_EQ(compress.compressChilkat(c.input), std::nullopt);
    const std::vector<std::string> messages = logged("compressChilkat:");
    ASSERT_EQ(messages.size(), c.cut ? 4u : 2u);
    EXPECT_EQ(messages[0], "Compressed Data");
    // An absent input is echoed as the literal "(null)".
    EXPECT_EQ(messages[1], "plain string " + c.input.value_or("(null)"));
    if (c.cut) {
      EXPECT_EQ(messages[2], "range found");
      EXPECT_THAT(messages[3], StartsWith("Exception:"));
    }
  }
}

TEST_F(CompressChilkatTest, DecompressesIndependentlyMadeForms) {
  struct Case {
    const char* name;
    const char* input;
    std::string expected;  // after the declaration
  };
  // Output puts "\r\n" after each child's end tag and after the root: "<r><a>1</a><a>2</a></r>"
  // comes back as "<r><a>1</a>\r\n<a>2</a>\r\n</r>\r\n".
  const Case cases[] = {
      {"our own form",
       "<wpmacasstinfo>eJyzKS/ITUxOLC4uycxLy7ezSbQztNFPtLNJUqiwVapUsrPRTwJiVEUA1gkRsQ=="
       "</wpmacasstinfo>",
       "<wpmacasstinfo><a>1</a>\r\n<b x=\"y\"></b>\r\n</wpmacasstinfo>\r\n"},
      // zlib.compress(b'<r><a>1</a><a>2</a></r>', 9)
      {"best compression", "<r>eNqzKbKzSbQztNFPBNFGYFq/yA4ASz8GNQ==</r>",
       "<r><a>1</a>\r\n<a>2</a>\r\n</r>\r\n"},
      // base64.encodebytes(zlib.compress(b'<r><k>' + b'v' * 80 + b'</k></r>', 0)):
      // stored blocks, base64 wrapped at 76 characters.
      {"stored and wrapped",
       "<r>\neAEBXgCh/zxyPjxrPnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2\n"
       "dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2PC9rPjwvcj6s8Sjh\n</r>",
       "<r><k>" + std::string(80, 'v') + "</k>\r\n</r>\r\n"},
      // The tree inside decides, not the element around it.
      // inner: <other><a>1</a></other>
      {"inner root differs", "<x>eJyzyS/JSC2ys0m0M7TRT7Sz0YfwAVpfB34=</x>",
       "<other><a>1</a>\r\n</other>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both decompression operations are held to one expected text, so any change to either must
    // keep them in step.
    EXPECT_EQ(CompressChilkat().deCompressChilkat(std::string(c.input)), kDeclaration + c.expected);
    EXPECT_EQ(CompressChilkat().deCompressUnzipContent(std::string(c.input)),
              kDeclaration + c.expected);
  }
  // Each call logs only its one fixed message; Each fails on any other line, including extra
  // messages after it.
  EXPECT_THAT(logged("deCompressChilkat:"), ::testing::Each("chilcat-decompress-stringLoaded"));
  EXPECT_THAT(logged("deCompressUnzipContent:"), ::testing::Each("chilcat - UnzipContent"));
}

// Round trip: the compressed form must decompress to the text the object produces when it loads
// the plain document, so namespaces, comments, processing instructions, CDATA and carriage returns
// are compared after serialisation, not byte for byte with the source.
TEST_F(CompressChilkatTest, CompressedDocumentsDecompressToTheirOwnText) {
  const char* documents[] = {
      "<wpmacasstinfo><os name=\"macOS\" v=\"14.1\"/><disk free=\"12\">ok</disk></wpmacasstinfo>",
      "<wpmacasstinfo xmlns=\"urn:a\" xmlns:p=\"urn:p\" p:k=\"&quot;q&quot;&#10;\">"
      "<p:x>&amp;</p:x></wpmacasstinfo>",
      "<wpmacasstinfo>mixed <b>bold</b> text<!-- note --><?pi data?>"
      "<![CDATA[<raw>]]>\xe2\x82\xac</wpmacasstinfo>",
      "<wpmacasstinfo>line\r\nend &#13;</wpmacasstinfo>",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    CompressChilkat compress;
    const std::optional<std::string> compressed = compress.compressChilkat(std::string(document));
    ASSERT_TRUE(compressed);
    // Not compressed, the object gives back the text as it loaded it.
    const std::string asLoaded = CompressChilkat().deCompressChilkat(std::string(document));
    // Both decompressors must agree with that text, not just with each other.
    EXPECT_EQ(CompressChilkat().deCompressChilkat(compressed), asLoaded);
    EXPECT_EQ(CompressChilkat().deCompressUnzipContent(compressed), asLoaded);
  }
}

TEST_F(CompressChilkatTest, ContentThatHoldsNoCompressedTreeIsNotDecompressed) {
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"plain text", "hello"},
      {"empty", ""},
      {"base64, not zlib", "SGVsbG8="},
      {"not base64", "eJyz*KbKz"},
      {"child element", "<a>eJyzKbKz0S+yAwAILAIIAA==</a>"},
      // zlib.compress(b'<r></r>') + b'\0'
      {"bytes after the stream", "eJyzKbKz0S+yAwAILAIIAA=="},
      // zlib.compress(b'<r><a>1</a></r>')[:-3]
      {"stream cut short", "eJyzKbKzSbQztNFPtLPRL7IDACE="},
      // zlib.compress(b'<r><a>1</r>')
      {"not well-formed inside", "eJyzKbKzSbQztNEvsgMAEtADFA=="},
      // zlib.compress(b'<!DOCTYPE r [<!ENTITY e "x">]><r>&e;</r>')
      {"document type inside", "eJyzUXTxdw6JDHBVKFKItlF09QvxDIlUSFVQqlCyi7WzKbJTS7W20S+yAwDaMwrE"},
      // zlib.compress(b'<r></r>')[2:-4]: deflate without the zlib frame
      {"raw deflate", "symys9EvsgMA"},
      // gzip.compress(b'<r></r>', mtime=0)
      {"gzip", "H4sIAAAAAAACA7MpsrPRL7IDAG760P8HAAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each content is wrapped in <r>…</r> so the input loads; deCompressChilkat must then return
    // the loaded document with the raw content still in it, while deCompressUnzipContent returns
    // "" because the content is no compressed tree.
    const std::string input = std::string("<r>") + c.content + "</r>";
    const std::string loaded = CompressChilkat().deCompressChilkat(input);
    EXPECT_THAT(loaded, StartsWith(kDeclaration + "<r>"));
    EXPECT_THAT(loaded, HasSubstr(c.content));
    EXPECT_EQ(CompressChilkat().deCompressUnzipContent(input), "");
  }
  // Content that fails to decompress leaves no deCompressUnzipContent message at all, unlike the
  // successful cases above.
  EXPECT_TRUE(logged("deCompressUnzipContent:").empty());
}

TEST_F(CompressChilkatTest, InputThatDoesNotLoad) {
  const std::optional<std::string> inputs[] = {
      std::nullopt,
      std::string(""),
      std::string("plain text"),
      std::string("<r>"),
      std::string("<r/><s/>"),
      // No document type, so no entity to expand.
      std::string("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>"),
  };
  // Every input here fails to load as one well-formed document: absent, empty, plain text, an
  // unclosed root, two roots, a document type. All four operations must report failure alike.
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.value_or("(absent)"));
    EXPECT_EQ(CompressChilkat().deCompressChilkat(input), "");
    EXPECT_EQ(CompressChilkat().deCompressUnzipContent(input), "");
    EXPECT_EQ(CompressChilkat().decodeXMLStr(input), std::nullopt);
    EXPECT_EQ(CompressChilkat().compressChilkat(input), std::nullopt);
  }
  // For these inputs deCompressChilkat logs nothing, and decodeXMLStr logs only its first message,
  // never "XML load success".
  EXPECT_TRUE(logged("deCompressChilkat:").empty());
  EXPECT_THAT(logged("decodeXMLStr:"), ::testing::Each("Decoding message content"));
}

TEST_F(CompressChilkatTest, InputThatDoesNotLoadNeverGivesTheLastTree) {
  const std::string document = "<wpmacasstinfo><a>1</a></wpmacasstinfo>";
  CompressChilkat compress;
  // Compressing first leaves a loaded tree inside this object, which the loop below must not see
  // returned.
  ASSERT_TRUE(compress.compressChilkat(document));
  // The object still holds the compressed tree; neither operation hands it
  // back for an input of its own that does not load.
  for (const std::optional<std::string>& input :
       {std::optional<std::string>("<broken"), std::optional<std::string>()}) {
    SCOPED_TRACE(input.value_or("(absent)"));
    EXPECT_EQ(compress.deCompressUnzipContent(input), "");
    EXPECT_EQ(compress.deCompressChilkat(input), "");
  }
  EXPECT_TRUE(logged("deCompressUnzipContent:").empty());
}

TEST_F(CompressChilkatTest, DecodesTheRootsContent) {
  struct Case {
    const char* name;
    const char* input;
    std::string expected;
  };
  // decodeXMLStr base64-decodes the root's own text, skipping white space and child elements, and
  // turns each decoded byte into one character written as UTF-8.
  const Case cases[] = {
      {"ASCII text", "<m>SGVsbG8sIHdvcmxkIQ==</m>", "Hello, world!"},
      {"wrapped and indented", "<m>\n  SGVsbG8s\n  IHdvcmxk IQ==\n</m>", "Hello, world!"},
      {"in CDATA", "<m><![CDATA[SGVsbG8sIHdvcmxkIQ==]]></m>", "Hello, world!"},
      {"child elements ignored", "<m>SGVsbG8s<x>AAAA</x>IHdvcmxkIQ==</m>", "Hello, world!"},
      // bytes 41 00 e9 ff 80: one character each, U+0000 to U+00FF
      {"every byte one character", "<m>QQDp/4A=</m>",
       std::string("A\0\xc3\xa9\xc3\xbf\xc2\x80", 8)},
      {"no content", "<m/>", ""},
      {"not base64", "<m>SGVsbG8*</m>", ""},
      {"cut short", "<m>SGVsbG8</m>", ""},
  };
  // The "every byte one character" row expects 8 bytes from 5: 41 and 00 stay one byte each, while
  // e9, ff and 80 each become two bytes. The length argument is needed because the string holds a
  // NUL.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearLog();
    EXPECT_EQ(CompressChilkat().decodeXMLStr(std::string(c.input)), c.expected);
    // Both messages appear even for the "not base64" and "cut short" rows, so decoding fails only
    // after the document has loaded.
    EXPECT_THAT(logged("decodeXMLStr:"),
                ElementsAre("Decoding message content", "XML load success"));
  }
}

}  // namespace
}  // namespace osmi
