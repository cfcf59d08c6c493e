/*
 * Tests the property-list layer: the readers that pull numbers, flags, text and dictionaries out
 * of a possibly absent PlistValue, the XML and binary codecs reached through parsePlist,
 * plistToXml and plistToBinary, and the file helpers readPlistFile and writePlistFileAtomically.
 * Most tests are tables whose rows run through one loop under SCOPED_TRACE, so a failure names its
 * row. The codec tests round-trip one value holding every kind, then feed malformed, oversized,
 * deeply nested, cyclic and heavily shared inputs that must each read as std::nullopt instead of
 * crashing or running away. File tests work in a fresh TempDir, so leftover files can be counted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/plist/PlistReader.h"
#include "platform/plist/PlistWriter.h"
#include "platform/plist/PropertyList.h"
#include "support/TempDir.h"

namespace osmi::platform {
namespace {

using testing::TempDir;

// The saturation targets: out-of-range reals and texts clamp to these, and everyKind also stores
// them to check that the extremes survive both codecs.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Wraps a body in the XML declaration, doctype and plist element, so a case spells out only the
// part it tests.
std::string xmlPlist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>\n";
}

// --- Conversions ---------------------------------------------------------

struct NumberCase {
  const char* what;
  std::optional<PlistValue> value;  // absent: no entry
  // Expected readings of the same value by longValue, integerValue and boolValue; each row checks
  // all three, so the text " 42abc" must read 0, 42 and true.
  int64_t longValue;
  int64_t integerValue;
  bool boolValue;
};

TEST(PlistConversionsTest, NumberAndFlagReadings) {
  // NaN never equals itself, so the table checks only what it turns into: 0 for both integer
  // readings, yet true for boolValue.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows show that boolValue is not integerValue != 0: the real 0.5 reads 0 as an integer but
  // true as a flag, and the text "00y" reads 0 yet true, while "0" alone is false.
  const NumberCase cases[] = {
      {"no entry", std::nullopt, 0, 0, false},
      {"integer", PlistValue::fromInteger(12345), 12345, 12345, true},
      {"negative integer", PlistValue::fromInteger(-7), -7, -7, true},
      {"integer 0", PlistValue::fromInteger(0), 0, 0, false},
      {"integer 2 is true", PlistValue::fromInteger(2), 2, 2, true},
      {"real cut toward zero", PlistValue::fromReal(7.9), 7, 7, true},
      {"negative real cut toward zero", PlistValue::fromReal(-7.9), -7, -7, true},
      {"real below one is true", PlistValue::fromReal(0.5), 0, 0, true},
      {"real too large saturates", PlistValue::fromReal(1e300), kMax, kMax, true},
      {"real too small saturates", PlistValue::fromReal(-1e300), kMin, kMin, true},
      {"NaN reads 0", PlistValue::fromReal(nan), 0, 0, true},
      {"true", PlistValue::fromBool(true), 1, 1, true},
      {"false", PlistValue::fromBool(false), 0, 0, false},
      // longValue has no text reading; integerValue and boolValue do.
      {"blank, 42 and letters", PlistValue(" 42abc"), 0, 42, true},
      {"letters only", PlistValue("abc"), 0, 0, false},
      {"signed text", PlistValue("\t-17"), 0, -17, true},
      {"plus sign", PlistValue("+8"), 0, 8, true},
      {"two signs", PlistValue("--8"), 0, 0, false},
      {"text too large saturates", PlistValue("99999999999999999999"), 0, kMax, true},
      {"text too small saturates", PlistValue("-99999999999999999999"), 0, kMin, true},
      {"most negative text", PlistValue("-9223372036854775808"), 0, kMin, true},
      {"empty text", PlistValue(""), 0, 0, false},
      {"text y", PlistValue("yes"), 0, 0, true},
      {"text Y", PlistValue("Y"), 0, 0, true},
      {"text t", PlistValue("true"), 0, 0, true},
      {"text T after blanks", PlistValue("  TRUE"), 0, 0, true},
      {"text 0 alone", PlistValue("0"), 0, 0, false},
      {"text n", PlistValue("no"), 0, 0, false},
      {"text f", PlistValue("false"), 0, 0, false},
      {"zeros then 1", PlistValue("-0001"), 0, -1, true},
      {"zeros then letter y", PlistValue("00y"), 0, 0, true},
      {"dictionary", PlistValue(PlistDictionary{}), 0, 0, false},
      {"array", PlistValue(PlistArray{PlistValue::fromInteger(1)}), 0, 0, false},
      {"data", PlistValue::fromData({1, 2}), 0, 0, false},
      {"date", PlistValue::fromDate({1000}), 0, 0, false},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    // An absent row passes nullptr, and every reader must then give 0 or false instead of
    // dereferencing it.
    const PlistValue* value = c.value ? &*c.value : nullptr;
    EXPECT_EQ(longValue(value), c.longValue);
    EXPECT_EQ(integerValue(value), c.integerValue);
    EXPECT_EQ(boolValue(value), c.boolValue);
  }
}

TEST(PlistConversionsTest, ValueForKeyAndTextReading) {
  const PlistValue section(PlistDictionary{
      {"text", "value"},
      {"empty", ""},
      {"number", PlistValue::fromInteger(5)},
      {"nested", PlistDictionary{{"inner", "x"}}},
  });
  EXPECT_EQ(textValue(valueForKey(&section, "text")), "value");
  // Empty and absent stay apart.
  EXPECT_EQ(textValue(valueForKey(&section, "empty")), "");
  EXPECT_EQ(textValue(valueForKey(&section, "missing")), std::nullopt);
  // Text is read from numbers by integerValue, but textValue gives nothing for an integer, so the
  // two conversions are not symmetric.
  EXPECT_EQ(textValue(valueForKey(&section, "number")), std::nullopt);
  EXPECT_EQ(valueForKey(&section, "TEXT"), nullptr);  // keys match exactly
  // Null and non-dictionary inputs give nullptr, which lets calls chain as in
  // longValue(valueForKey(...)) without a check in between.
  EXPECT_EQ(valueForKey(nullptr, "text"), nullptr);
  const PlistValue notADictionary("text");
  EXPECT_EQ(valueForKey(&notADictionary, "text"), nullptr);
  EXPECT_EQ(dictionaryValue(valueForKey(&section, "nested")), (PlistDictionary{{"inner", "x"}}));
  EXPECT_EQ(dictionaryValue(valueForKey(&section, "text")), std::nullopt);
}

// --- Reading and writing -------------------------------------------------

PlistValue everyKind() {
  // One value of each kind plus edge cases: text that XML must escape, non-ASCII UTF-8, the int64
  // extremes, empty text, data, dictionary and array, dates on both sides of the reference date,
  // and an array mixing kinds with a nested dictionary.
  return PlistValue(PlistDictionary{
      {"text", "caf\xC3\xA9 & <tags> \"quoted\""},
      {"empty text", ""},
      {"integer", PlistValue::fromInteger(1234567890123)},
      {"negative", PlistValue::fromInteger(-5)},
      {"most negative", PlistValue::fromInteger(kMin)},
      {"largest", PlistValue::fromInteger(kMax)},
      {"real", PlistValue::fromReal(7.25)},
      {"true", PlistValue::fromBool(true)},
      {"false", PlistValue::fromBool(false)},
      {"date", PlistValue::fromDate({599529600})},  // 2020-01-01
      {"date 1900", PlistValue::fromDate({-3187296000})},
      {"date 2100", PlistValue::fromDate({3124137600})},
      {"data", PlistValue::fromData({0, 1, 2, 255})},
      {"empty data", PlistValue::fromData({})},
      {"empty dictionary", PlistValue(PlistDictionary{})},
      {"empty array", PlistValue(PlistArray{})},
      {"array", PlistValue(PlistArray{"a", PlistValue::fromInteger(1),
                                      PlistValue(PlistDictionary{{"k", "v"}})})},
  });
}

TEST(PlistCodecTest, XmlAndBinaryKeepEveryKind) {
  const PlistValue value = everyKind();
  const std::optional<std::string> xml = plistToXml(value);
  ASSERT_TRUE(xml);
  EXPECT_EQ(parsePlist(*xml), value);
  const std::optional<std::string> binary = plistToBinary(value);
  ASSERT_TRUE(binary);
  // A binary list must begin with this 8-byte magic; parsePlist takes both formats from the same
  // string.
  EXPECT_EQ(binary->substr(0, 8), "bplist00");
  EXPECT_EQ(parsePlist(*binary), value);
}

TEST(PlistCodecTest, DatesKeepFractionsInRangeAndWholeSecondsOutside) {
  const PlistValue inRange = PlistValue::fromDate({12.5});
  // A binary date keeps its fraction, so 12.5 must come back exact.
  EXPECT_EQ(parsePlist(*plistToBinary(inRange)), inRange);
  const std::optional<PlistValue> year2100 =
      parsePlist(xmlPlist("<date>2100-01-01T00:00:00Z</date>"));
  ASSERT_TRUE(year2100 && year2100->asDate());
  EXPECT_EQ(year2100->asDate()->secondsSinceReferenceDate, 3124137600.0);
  const std::optional<PlistValue> year1 = parsePlist(xmlPlist("<date>0001-01-01T00:00:00Z</date>"));
  ASSERT_TRUE(year1 && year1->asDate());
  // Dates before the reference date read as negative second counts.
  EXPECT_EQ(year1->asDate()->secondsSinceReferenceDate, -63113904000.0);
}

TEST(PlistCodecTest, XmlWriterSortsKeysAsFoundationDoes) {
  const std::optional<PlistValue> parsed = parsePlist(
      xmlPlist("<dict><key>zeta</key><string>z</string><key>Alpha</key><string>A</string>"
               "<key>alpha</key><string>a</string></dict>"));
  ASSERT_TRUE(parsed);
  const std::string xml = plistToXml(*parsed).value();
  const auto upper = xml.find("<key>Alpha</key>");
  const auto lower = xml.find("<key>alpha</key>");
  const auto zeta = xml.find("<key>zeta</key>");
  ASSERT_NE(zeta, std::string::npos);
  // The expected order is plain byte order: 'A' is 0x41 and 'a' is 0x61, so "Alpha" precedes
  // "alpha", which precedes "zeta".
  EXPECT_LT(upper, lower);
  EXPECT_LT(lower, zeta);
  // Those 38 characters are exactly the XML declaration, so the output starts with it and with
  // nothing before it.
  EXPECT_EQ(xml.substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

TEST(PlistCodecTest, ReadsWhatFoundationAccepts) {
  // A UTF-8 byte-order mark, which libplist alone rejects.
  std::optional<PlistValue> withMark =
      parsePlist("\xEF\xBB\xBF" + xmlPlist("<dict><key>a</key><integer>-3</integer></dict>"));
  ASSERT_TRUE(withMark);
  EXPECT_EQ(longValue(valueForKey(&*withMark, "a")), -3);
  // A root that is no dictionary is still a property list.
  EXPECT_EQ(parsePlist(xmlPlist("<array><string>x</string></array>")), PlistValue(PlistArray{"x"}));
  // Control characters and malformed UTF-8 in a text: Foundation writes
  // them raw, and a list written here with them must read back.
  const PlistValue odd(PlistDictionary{{"k\x01", "a\x02b\xFF\xC3"}});
  // value() throws if writing fails, which gtest reports as a failure of this test.
  std::optional<PlistValue> oddBack = parsePlist(plistToXml(odd).value());
  EXPECT_EQ(oddBack, odd);
  // A repeated key: the later entry wins.
  std::optional<PlistValue> repeated = parsePlist(
      xmlPlist("<dict><key>a</key><string>1</string><key>a</key><string>2</string></dict>"));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(textValue(valueForKey(&*repeated, "a")), "2");
}

// All opens first, then all closes: depth 3 with "<array>" gives three opening tags followed by
// three closing ones.
std::string nested(const std::string& open, const std::string& close, int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) {
    xml += open;
  }
  for (int i = 0; i < depth; ++i) {
    xml += close;
  }
  return xml;
}

// A binary list whose objects 0 .. n-1 are arrays holding object i+1 `fanOut`
// times; object n is an empty array (or points back to 0 when `cycle`).
std::string binaryChain(int n, int fanOut, bool cycle = false) {
  std::string body = "bplist00";
  std::vector<uint32_t> offsets;
  // Writes the low 32 bits big-endian, the byte order of the binary format; 0x0102 becomes 00 00
  // 01 02.
  auto put32 = [](std::string& out, uint64_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  for (int i = 0; i <= n; ++i) {
    offsets.push_back(static_cast<uint32_t>(body.size()));
    if (i == n && !cycle) {
      body.push_back(static_cast<char>(0xA0));
      continue;
    }
    // High nibble 0xA marks an array and the low nibble holds its count directly, so fanOut must
    // stay below 15.
    body.push_back(static_cast<char>(0xA0 | fanOut));
    for (int f = 0; f < fanOut; ++f) {
      // Only the last object of a cycle reaches here, pointing back to object 0.
      put32(body, i == n ? 0 : i + 1);
    }
  }
  // Worked size for binaryChain(1, 1): 8 magic bytes, object 0 at 8 takes 5 bytes, object 1 at 13
  // takes 1, the offset table at 14 takes 8, and the 32-byte trailer ends the list at 54 bytes.
  const uint64_t table = body.size();
  for (uint32_t offset : offsets) {
    put32(body, offset);
  }
  // The trailer is 6 unused bytes, two size bytes and three 64-bit fields, 32 bytes in all, which
  // the trailer cases below cut or zero.
  body.append(6, '\0');
  body.push_back(4);  // offset size
  body.push_back(4);  // reference size
  auto put64 = [&](uint64_t value) {
    put32(body, value >> 32);
    put32(body, value & 0xFFFFFFFF);
  };
  // Object count n + 1, top object 0, then where the offset table starts.
  put64(offsets.size());
  put64(0);
  put64(table);
  return body;
}

// A binary list whose one key holds a NUL, which libplist 2.2.0 asserts on.
std::string binaryWithNulInKey() {
  // The key is built with a placeholder and patched in place, since a NUL inside a C-string
  // literal would end the key early; the length and every offset stay unchanged.
  std::string binary = plistToBinary(PlistValue(PlistDictionary{{"aXb", "v"}})).value();
  binary[binary.find("aXb") + 1] = '\0';
  return binary;
}

TEST(PlistCodecTest, BadInputReadsAsNoPropertyList) {
  const std::string good = xmlPlist("<dict><key>a</key><string>b</string></dict>");
  // The last 5 bytes cut below fall in the trailer, and cutting 32 removes it whole.
  const std::string goodBinary = plistToBinary(everyKind()).value();
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"garbage", "not a property list at all"},
      {"truncated XML", good.substr(0, good.size() / 2)},
      {"unclosed string", xmlPlist("<dict><key>a</key><string>b</dict>")},
      {"byte-order mark only", "\xEF\xBB\xBF"},
      {"magic only", "bplist00"},
      {"truncated binary", goodBinary.substr(0, goodBinary.size() - 5)},
      {"binary without trailer", goodBinary.substr(0, goodBinary.size() - 32)},
      {"binary with zeroed trailer",
       goodBinary.substr(0, goodBinary.size() - 32) + std::string(32, '\0')},
      // libplist 2.2.0 overflows its stack on deep nesting ...
      {"deep XML", xmlPlist(nested("<array>", "</array>", 100000))},
      {"deep binary", binaryChain(100000, 1)},
      // ... and copies shared objects out once per reference.
      {"binary reference bomb", binaryChain(40, 2)},
      {"binary cycle", binaryChain(3, 1, true)},
      {"binary key with NUL", binaryWithNulInKey()},
      {"XML key with NUL",
       xmlPlist(std::string("<dict><key>a\0b</key><string>v</string></dict>", 45))},
      {"too large", xmlPlist("<string>" + std::string(kMaxPlistBytes, 'x') + "</string>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With fanOut 2 and n 40, object 0 reaches the last object along 2^40 paths, so a reader
    // copying once per reference could never finish.
    EXPECT_EQ(parsePlist(c.bytes), std::nullopt);
  }
}

TEST(PlistCodecTest, ModerateNestingStillReads) {
  // 100 levels and 2^10 shared paths must still read, so the limits refuse only runaway input.
  EXPECT_TRUE(parsePlist(xmlPlist(nested("<array>", "</array>", 100))));
  EXPECT_TRUE(parsePlist(binaryChain(100, 1)));
  // A shared object referenced a few times is fine.
  EXPECT_TRUE(parsePlist(binaryChain(10, 2)));
}

TEST(PlistCodecTest, WritingTooDeepAValueFails) {
  PlistValue value;
  // Each pass wraps the previous value in a one-element array, so the result nests five levels
  // past kMaxPlistDepth.
  for (std::size_t i = 0; i < kMaxPlistDepth + 5; ++i) {
    value = PlistValue(PlistArray{value});
  }
  // The writer must refuse the value instead of recursing through every level.
  EXPECT_EQ(plistToXml(value), std::nullopt);
}

// --- Files -----------------------------------------------------------------

TEST(PlistFileTest, ReadsOnlyRegularFilesWithinTheLimit) {
  TempDir dir;
  const std::string file = dir.file("settings.plist");
  testing::writeFile(file, xmlPlist("<dict><key>a</key><true/></dict>"));
  std::optional<PlistValue> read = readPlistFile(file);
  ASSERT_TRUE(read);
  EXPECT_TRUE(boolValue(valueForKey(&*read, "a")));

  EXPECT_EQ(readPlistFile(dir.file("missing.plist")), std::nullopt);
  EXPECT_EQ(readPlistFile(dir.path().string()), std::nullopt);  // a folder
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO that has no writer waits in open, so this line would hang if the reader opened
  // it without first checking its type.
  EXPECT_EQ(readPlistFile(fifo), std::nullopt);  // and does not block
  const std::string empty = dir.file("empty.plist");
  testing::writeFile(empty, "");
  EXPECT_EQ(readPlistFile(empty), std::nullopt);
  const std::string large = dir.file("large.plist");
  testing::writeFile(large, "");
  // truncate grows the empty file sparsely to one byte past the limit, so the size check is tested
  // without writing that much data.
  ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(kMaxPlistBytes) + 1), 0);
  EXPECT_EQ(readPlistFile(large), std::nullopt);
}

TEST(PlistFileTest, AtomicWriteReplacesKeepsModeAndLeavesNothingBehind) {
  TempDir dir;
  const std::string file = dir.file("settings.plist");
  testing::writeFile(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(writePlistFileAtomically(file, PlistValue(PlistDictionary{{"k", "v"}})));
  EXPECT_EQ(readPlistFile(file), PlistValue(PlistDictionary{{"k", "v"}}));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The replacement keeps the old file's mode instead of taking the default for new files.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  // One entry means no temporary file was left beside the target.
  EXPECT_EQ(entries, 1u);
}

TEST(PlistFileTest, FailedWriteLeavesNoFile) {
  TempDir dir;
  const std::string file = dir.file("no-such-folder/settings.plist");
  EXPECT_FALSE(writePlistFileAtomically(file, PlistValue()));
  // The writer does not create missing parent folders, and a failed write leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("no-such-folder")));
}

}  // namespace
}  // namespace osmi::platform
