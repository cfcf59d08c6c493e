/*
 * Tests that LMIInfo::numHostID reads a config.xml file and returns the hexadecimal text of a
 * dword element named NumHostID as a signed 64-bit value. The fixture writes the content to a file
 * in a temporary folder and builds a fresh reader. For a single call it captures the log lines and
 * the sleeps recorded by a FakeSleeper, so each case checks the value, the count of one-second
 * waits and the log text. Table-driven cases cover the hexadecimal parse, the element-matching
 * rules and when the wait ends. Further cases cover absent, unreadable and oversized files, and
 * hostile documents that must neither reach other files nor run long.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "lmi/LMIInfo.h"
#include "support/FakeSleeper.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

using testing::FakeSleeper;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;
using testing::writeFile;

// The element and attribute names are written in their exact case, so the cases built on this
// helper test the value's parse rather than the name matching.
std::string numHostIDElement(const std::string& text) {
  return "<dword name=\"NumHostID\">" + text + "</dword>";
}

// The optional DOCTYPE goes between the XML declaration and the root. An unrelated dword named
// Other comes first, so the target is never the first element and a reader that took the first
// dword would fail.
std::string config(const std::string& body, const std::string& doctype = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype +
         "<config>\n  <dword name=\"Other\">77</dword>\n  " + body + "\n</config>\n";
}

class LMIInfoTest : public ::testing::Test {
 protected:
  // One call on a fresh reader over the file; the log and the sleeps kept.
  int64_t read(const std::string& content) {
    // The file is written before the reader is constructed, so each read sees only this content.
    writeFile(path_, content);
    LMIInfo info(path_);
    return call(info);
  }

  // The first take discards earlier log output, so log_ holds only this call's lines. The
  // FakeSleeper is local, so sleeps_ lists only the waits made during this one call.
  int64_t call(LMIInfo& info) {
    FakeSleeper sleeper;
    logs_.take();
    const int64_t value = info.numHostID();
    log_ = logs_.take();
    sleeps_ = sleeper.sleeps();
    return value;
  }

  // A file's content and what one call on it gives.
  struct Case {
    const char* name;
    std::string content;
    int64_t expected;
    std::size_t waits;  // of one second each
  };

  // For each case, SCOPED_TRACE names a failing case. The log must contain the parsing line and
  // the result line in decimal, for example numHostID=6699 for "1A2B".
  void expectReads(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(read(c.content), c.expected);
      // Builds c.waits entries of one second each, so both the count and the length of every sleep
      // are checked: kEnded expects {1s} and kFull expects ten.
      EXPECT_EQ(sleeps_, std::vector<std::chrono::microseconds>(c.waits, std::chrono::seconds(1)));
      EXPECT_THAT(log_, HasSubstr("-[LMIInfo numHostID]:Parsing config.xml\n"));
      EXPECT_THAT(log_,
                  HasSubstr("-[LMIInfo numHostID]:numHostID=" + std::to_string(c.expected) + "\n"));
    }
  }

  TempDir dir_;
  testing::LogCapture logs_;
  std::string path_ = dir_.file("config.xml");
  std::string log_;
  std::vector<std::chrono::microseconds> sleeps_;
};

constexpr std::size_t kEnded = 1;  // the document end or a value other than 0 stops the wait
constexpr std::size_t kFull = 10;  // neither came

// Worked values: "1A2B" is 1*4096 + 10*256 + 2*16 + 11 = 6699, and "12g4" stops at g, giving 0x12
// = 18. Anything too large ends as all 64 bits set, which reads as -1. "8000000000000000" sets
// only the top bit, so it becomes the smallest int64_t. A result of 0 does not end the wait, so
// those cases take all ten sleeps.
TEST_F(LMIInfoTest, ReadsTheNumHostIDAsHexadecimal) {
  expectReads({
      {"plain", config(numHostIDElement("1A2B")), 6699, kEnded},
      {"0x prefix", config(numHostIDElement("0x00ff")), 255, kEnded},
      {"0X prefix, lower-case digits", config(numHostIDElement("0Xab")), 171, kEnded},
      {"stops at the first other character", config(numHostIDElement("12g4")), 18, kEnded},
      {"leading white space and line ends", config(numHostIDElement("\n\t  1a2b  ")), 6699, kEnded},
      {"Unicode blank before the digits", config(numHostIDElement(std::string("\xC2\xA0") + "7f")),
       127, kEnded},
      {"largest unsigned value reads as -1", config(numHostIDElement("FFFFFFFFFFFFFFFF")), -1,
       kEnded},
      {"too large for 64 bits", config(numHostIDElement("123456789ABCDEF01")), -1, kEnded},
      {"far too large, prefixed", config(numHostIDElement("0x" + std::string(40, 'f'))), -1,
       kEnded},
      {"top bit set stays negative", config(numHostIDElement("8000000000000000")),
       std::numeric_limits<int64_t>::min(), kEnded},
      // The parse is stopped in every case below, so no document end comes.
      {"zero", config(numHostIDElement("0")), 0, kFull},
      {"no digit", config(numHostIDElement("g12")), 0, kFull},
      {"prefix without a digit", config(numHostIDElement("0xg")), 0, kFull},
      {"sign is no digit", config(numHostIDElement("-5")), 0, kFull},
  });
}

// Both the element name and the name attribute's value match without regard to case. The attribute
// key must be exactly "name", and a namespace prefix prevents a match. Only the first match
// counts, because the parse stops there. "10" reads as 0x10 = 16.
TEST_F(LMIInfoTest, FindsOnlyTheDwordElementNamedNumHostID) {
  expectReads({
      {"letter cases of element and value", config("<DWORD name=\"NUMHOSTID\">1A2B</DWORD>"), 6699,
       kEnded},
      {"mixed case", config("<DWord name=\"numHostId\">10</DWord>"), 16, kEnded},
      {"other element name", config("<qword name=\"NumHostID\">1A2B</qword>"), 0, kEnded},
      {"name only starts alike", config("<dword name=\"NumHostID2\">1A2B</dword>"), 0, kEnded},
      {"other attribute", config("<dword id=\"NumHostID\">1A2B</dword>"), 0, kEnded},
      {"attribute key is exact", config("<dword NAME=\"NumHostID\">1A2B</dword>"), 0, kEnded},
      {"prefixed element does not match",
       config("<x:dword xmlns:x=\"urn:x\" name=\"NumHostID\">1A2B</x:dword>"), 0, kEnded},
      {"first one wins, the parse stops",
       config("<dword name=\"NumHostID\">1</dword><dword name=\"NumHostID\">2</dword>"), 1, kEnded},
      // The flag is cleared only by the next element start, so the text
      // after an empty element is what is read.
      {"empty element reads the following text", config("<dword name=\"NumHostID\"/>\n  7f<next/>"),
       0x7f, kEnded},
      {"text after the end tag", config("<dword name=\"NumHostID\"></dword>ab<next/>"), 0xab,
       kEnded},
      {"next element start clears the flag", config("<dword name=\"NumHostID\"/><next>5</next>"), 0,
       kEnded},
      {"CDATA is no character data",
       config("<dword name=\"NumHostID\"><![CDATA[1A2B]]></dword><next/>"), 0, kEnded},
      {"internal entity replayed as text",
       config("<dword name=\"NumHostID\">&id;</dword>",
              "<!DOCTYPE config [<!ENTITY id \"2B\">]>\n"),
       0x2b, kEnded},
  });
}

// A single sleep comes only when the document ends or a nonzero value has been read. Malformed
// input, an empty file or invalid UTF-8 without a value leads to the full ten sleeps and a result
// of 0.
TEST_F(LMIInfoTest, WaitsOneSecondOnlyAfterTheDocumentEndOrAValue) {
  expectReads({
      {"well-formed without NumHostID", config(""), 0, kEnded},
      {"not well-formed, no NumHostID", "<config><dword>", 0, kFull},
      {"value read before the error", "<config>" + numHostIDElement("1A2B") + "<open>", 6699,
       kEnded},
      {"empty file", "", 0, kFull},
      {"invalid UTF-8", "<config><dword name=\"NumHostID\">\xff\xfe</dword></config>", 0, kFull},
  });
}

// Both documents are broken: one declares EUC-JP but carries bytes that fail to decode, and the
// other is cut off inside the value. Each must give 0 and leave standard error empty.
TEST_F(LMIInfoTest, ParseErrorsStayOffStandardError) {
  // libxml2's encoding layer writes its messages past the parser's own
  // handlers unless they are silenced.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read("<?xml version=\"1.0\" encoding=\"EUC-JP\"?><config>\xff\xfe\xfd</config>"), 0);
  EXPECT_EQ(read("<config><dword name=\"NumHostID\">1"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The missing file's parent folder is absent too. No parse is logged and no sleep is made, but the
// result line with 0 is still written.
TEST_F(LMIInfoTest, AbsentFileNeitherParsesNorWaits) {
  LMIInfo info(dir_.file("missing/config.xml"));
  EXPECT_EQ(call(info), 0);
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_THAT(log_, Not(HasSubstr("Parsing config.xml")));
  EXPECT_THAT(log_, HasSubstr("-[LMIInfo numHostID]:numHostID=0"));
}

TEST_F(LMIInfoTest, UnreadableFileCountsAsPresentWithoutData) {
  // A folder in the file's place exists but gives no data: no document
  // end, so the full wait.
  LMIInfo info(dir_.path().string());
  // The folder is opened as the file, gives no data and so never ends a document, which is why the
  // call takes all ten sleeps.
  EXPECT_EQ(call(info), 0);
  EXPECT_EQ(sleeps_.size(), kFull);
}

TEST_F(LMIInfoTest, EachCallReportsOnlyWhatItsOwnParseFound) {
  // The install sequence waits while the value is 0: a value left from
  // before the reinstallation must not pass for the new one.
  writeFile(path_, config(numHostIDElement("1A2B")));
  LMIInfo info(path_);
  EXPECT_EQ(call(info), 6699);

  // After the file is removed, the same reader must give 0 rather than the 6699 from its previous
  // call.
  std::filesystem::remove(path_);
  EXPECT_EQ(call(info), 0);

  // This document ends normally but has no NumHostID, so the result is 0 after a single sleep.
  writeFile(path_, config(""));
  EXPECT_EQ(call(info), 0);
  EXPECT_EQ(sleeps_.size(), kEnded);

  writeFile(path_, config(numHostIDElement("ff")));
  EXPECT_EQ(call(info), 255);
}

// The log records each ATTLIST attribute with its default: (null) for the #IMPLIED one and "a" for
// the enumerated one. It also records the found text exactly, leading blank included, even though
// the parse skips that blank and gives 6699.
TEST_F(LMIInfoTest, LogsTheFoundTextAndTheDTDsAttributeDeclarations) {
  const std::string content =
      "<!DOCTYPE config [\n"
      "  <!ELEMENT config ANY>\n"
      "  <!ATTLIST dword name CDATA #IMPLIED>\n"
      "  <!ATTLIST dword kind (a|b) \"a\">\n"
      "]>\n"
      "<config>" +
      numHostIDElement(" 1A2B") + "</config>";
  EXPECT_EQ(read(content), 6699);
  EXPECT_THAT(log_, HasSubstr("-[LMIInfo parser:foundAttributeDeclarationWithName:forElement:"
                              "type:defaultValue:]:attribute=name\tvalue=(null)\n"));
  EXPECT_THAT(log_, HasSubstr("-[LMIInfo parser:foundAttributeDeclarationWithName:forElement:"
                              "type:defaultValue:]:attribute=kind\tvalue=a\n"));
  EXPECT_THAT(log_, HasSubstr("-[LMIInfo parser:foundCharacters:]:NumHostID tag found in "
                              "config.xml, value= 1A2B\n"));
}

// The content is already nonempty, so adding kMaxConfigBytes blanks pushes the size past the
// limit. The valid value at the start is then never read: the result is 0 and the wait is the full
// ten sleeps.
TEST_F(LMIInfoTest, OversizedFileIsNotRead) {
  std::string content = config(numHostIDElement("1A2B"));
  content.append(LMIInfo::kMaxConfigBytes, ' ');
  EXPECT_EQ(read(content), 0);
  EXPECT_EQ(sleeps_.size(), kFull);
}

// Converts the thread's processor time from the timespec into nanoseconds by adding its seconds
// and nanoseconds fields.
std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Outside input that root reads: nothing in it may make the parser read
// another file, and nothing may make it run long.
TEST_F(LMIInfoTest, HostileConfigReadsNoOtherFileAndEndsQuickly) {
  // Both files carry the marker value 0x5EC2E7 and the word SECRET. A case that returns the marker
  // or logs SECRET has read outside the config.
  const std::string secret = dir_.file("secret.txt");
  writeFile(secret, "0x5EC2E7 SECRET-CONTENT");
  const std::string secretDtd = dir_.file("secret.dtd");
  writeFile(secretDtd,
            "<!ATTLIST dword name CDATA \"SECRET-DTD\">\n<!ENTITY leak \"5EC2E7 SECRET-DTD\">\n");
  const std::string secretUrl = "file://" + secret;
  const std::string secretDtdUrl = "file://" + secretDtd;

  // l0 is "lol", and each of l1 to l12 refers ten times to the entity before it. Fully expanded,
  // &l12; would be 3 × 10^12 characters.
  std::string laughs = "<!DOCTYPE config [\n<!ENTITY l0 \"lol\">\n";
  for (int i = 1; i <= 12; ++i) {
    std::string refs;
    for (int j = 0; j < 10; ++j) {
      refs += "&l" + std::to_string(i - 1) + ";";
    }
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + refs + "\">\n";
  }
  laughs += "]>\n<config><a>&l12;</a>" + numHostIDElement("&l12;") + "</config>";

  // 100000 open a elements with no end tags come before the target element.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  deep += numHostIDElement("1A2B");

  // The entity holds 1 << 20 = 1048576 bytes, so 5000 references would expand to about 5.2 × 10^9
  // bytes.
  std::string fanOut =
      "<!DOCTYPE config [<!ENTITY big \"" + std::string(1 << 20, 'x') + "\">]>\n<config>";
  for (int i = 0; i < 5000; ++i) fanOut += "&big;";  // 5 GB unbounded
  fanOut += numHostIDElement("1") + "</config>";

  // Each expansion is one character, so the total size stays small, but there are 300000 separate
  // expansions.
  std::string manyReferences = "<!DOCTYPE config [<!ENTITY s \"a\">]>\n<config>";
  for (int i = 0; i < 300000; ++i) manyReferences += "&s;";
  manyReferences += numHostIDElement("1") + "</config>";

  struct Hostile {
    const char* name;
    std::string content;
  };
  // Every case either points at the secret files through an entity, a DTD or an XInclude, or costs
  // great time, memory or depth. The read may return any value except the marker.
  const Hostile cases[] = {
      {"external general entity", "<!DOCTYPE config [<!ENTITY xxe SYSTEM \"" + secretUrl +
                                      "\">]>\n<config>" + numHostIDElement("&xxe;") + "</config>"},
      {"external entity by plain path", "<!DOCTYPE config [<!ENTITY xxe SYSTEM \"" + secret +
                                            "\">]>\n<config>" + numHostIDElement("&xxe;") +
                                            "</config>"},
      {"external parameter entity", "<!DOCTYPE config [<!ENTITY % p SYSTEM \"" + secretDtdUrl +
                                        "\"> %p;]>\n<config>" + numHostIDElement("&leak;") +
                                        "</config>"},
      {"external DTD", "<!DOCTYPE config SYSTEM \"" + secretDtdUrl + "\">\n<config>" +
                           numHostIDElement("&leak;") + "<dword>1</dword></config>"},
      {"external DTD with public id", "<!DOCTYPE config PUBLIC \"-//X//Y//EN\" \"" + secretDtdUrl +
                                          "\">\n<config><dword>1</dword>" + "</config>"},
      {"XInclude is not processed",
       "<config xmlns:xi=\"http://www.w3.org/2001/XInclude\"><dword name=\"NumHostID\">"
       "<xi:include href=\"" +
           secretUrl + "\" parse=\"text\"/></dword></config>"},
      {"billion laughs", laughs},
      {"one large entity referenced often", fanOut},
      {"very many entity references", manyReferences},
      {"deep nesting", deep},
      {"invalid UTF-8 in a name", "<config><dw\xC3\x28rd name=\"NumHostID\">1</dw\xC3\x28rd>"},
      {"overlong UTF-8", "<config>" + numHostIDElement("\xC0\xB1") + "</config>"},
  };
  // Processor time, not wall time, so a loaded machine does not fail the
  // case; a sanitizer build is several times slower on every input.
#ifdef OSMI_SANITIZED
  constexpr auto kBound = std::chrono::seconds(15);
#else
  constexpr auto kBound = std::chrono::seconds(3);
#endif
  // For each hostile case: the value is never the marker, the log never contains SECRET, the
  // processor time stays under the bound, and there are never more than the ten sleeps.
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = threadCpuTime();
    const int64_t value = read(c.content);
    const auto elapsed = threadCpuTime() - start;
    EXPECT_NE(value, 0x5EC2E7);
    EXPECT_THAT(log_, Not(HasSubstr("SECRET")));
    EXPECT_LT(elapsed, kBound);
    EXPECT_LE(sleeps_.size(), kFull);
  }
}

}  // namespace
}  // namespace osmi
