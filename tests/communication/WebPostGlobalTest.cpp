/*
 * Checks how WebPostGlobal reads a table of named web-post sections from a property-list file,
 * looks posts up by name, shares one instance and saves the table back. The table path is static
 * state, so each test points it at its own temporary file and restores the default afterwards. A
 * root that is not a dictionary leaves an instance with no table. A look-up reads the file on each
 * call, while the shared instance keeps what it loaded first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "communication/WebPostGlobal.h"
#include "platform/plist/PlistReader.h"
#include "platform/plist/PropertyList.h"
#include "support/SettingsFixture.h"
#include "support/TempDir.h"

namespace osmi {
namespace {

namespace fs = std::filesystem;
using platform::PlistDictionary;
using platform::PlistValue;
using testing::encryptSettingsValue;
using testing::PlistEncoding;
using testing::readFile;
using testing::ScopedSettingsPassword;
using testing::TempDir;
using testing::writeFile;
using testing::writeSettingsFile;

// The table file lives in a temporary folder for the whole test.
class WebPostGlobalTest : public ::testing::Test {
 protected:
  // The path is static, so it must point at this test's folder before any load or save.
  void SetUp() override { WebPostGlobal::useWebPostsPlist(table()); }
  // Restoring the default keeps a later test from reading or writing this test's temporary file.
  void TearDown() override { WebPostGlobal::useWebPostsPlist(WebPostGlobal::kDefaultWebPostsPath); }

  // Only a path: the file exists only once a test writes it.
  std::string table() const { return dir_.file("webposts.plist"); }

  // "primarysite" is stored encrypted, so a load must decrypt it to give back the plain URL;
  // "wpempty" is a section with no values at all.
  static PlistDictionary sampleTable(const std::string& url = "https://x.example/hb.do") {
    return {
        {"wpheartbeat", PlistDictionary{{"primarysite", encryptSettingsValue(url)},
                                        {"encryption", PlistValue::fromBool(true)},
                                        {"getdata", PlistDictionary{{"regid", "rid"}}}}},
        {"wpempty", PlistDictionary{}},
    };
  }

  // Must stay alive for the whole test, because encryptSettingsValue is called while sections are
  // built.
  ScopedSettingsPassword password_;
  TempDir dir_;
};

// Only a root dictionary counts; every other content leaves the instance with no table, even one
// it held before.
TEST_F(WebPostGlobalTest, TableFileIsReadOnlyWhenItHoldsADictionary) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // absent: no file
    bool usable;
  };
  // The sample is written once as XML and once as binary to capture each encoding's bytes, which
  // the cases below then write raw.
  writeSettingsFile(table(), sampleTable());
  const std::string xml = readFile(table());
  writeSettingsFile(table(), sampleTable(), PlistEncoding::kBinary);
  const std::string binary = readFile(table());
  const Case cases[] = {
      {"no file", std::nullopt, false},
      {"empty file", "", false},
      {"garbage", "\x01\x02not a property list", false},
      {"cut short", xml.substr(0, xml.size() / 2), false},
      {"root is an array", "<plist version=\"1.0\"><array><string>a</string></array></plist>",
       false},
      {"root is a text", "<plist version=\"1.0\"><string>wpheartbeat</string></plist>", false},
      {"XML", xml, true},
      {"binary", binary, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first means a case with no content really has no file, and the others
    // start from scratch.
    fs::remove(table());
    if (c.content) {
      writeFile(table(), *c.content);
    }
    WebPostGlobal instance;
    // This entry is there to show that an unusable file clears the old table instead of keeping
    // it.
    instance.setAllSettingsDict(PlistDictionary{{"stale", "entry"}});
    WebPostGlobal::setStaticInstance(&instance, table());

    // Goes to the file itself rather than to the instance just set up.
    const auto post = WebPostGlobal::getWebPostSettingForName("wpheartbeat");
    if (c.usable) {
      EXPECT_EQ(instance.allSettingsDict(), sampleTable());
      ASSERT_TRUE(post);
      EXPECT_EQ(post->primarySite(), "https://x.example/hb.do");
    } else {
      EXPECT_FALSE(instance.allSettingsDict());
      EXPECT_FALSE(post);
      // Nothing to save, and the file stays as it was.
      EXPECT_FALSE(WebPostGlobal::saveWebPostGlobal(&instance));
      EXPECT_EQ(fs::exists(table()), c.content.has_value());
      if (c.content) {
        EXPECT_EQ(readFile(table()), *c.content);
      }
    }
  }
}

// Names match exactly, including letter case. A missing URL reads as an empty string, but a
// missing getdata name reads as no value.
TEST_F(WebPostGlobalTest, PostsAreLookedUpByName) {
  writeSettingsFile(table(), sampleTable());

  const auto heartbeat = WebPostGlobal::getWebPostSettingForName("wpheartbeat");
  ASSERT_TRUE(heartbeat);
  EXPECT_TRUE(heartbeat->encryption());
  EXPECT_EQ(heartbeat->regID(), "rid");
  EXPECT_EQ(heartbeat->secondarySite(), "");  // missing protected value

  const auto empty = WebPostGlobal::getWebPostSettingForName("wpempty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->primarySite(), "");
  EXPECT_FALSE(empty->regID());

  EXPECT_FALSE(WebPostGlobal::getWebPostSettingForName("wpunknown"));
  EXPECT_FALSE(WebPostGlobal::getWebPostSettingForName("WPHEARTBEAT"));
  // With no name given, the look-up returns nothing instead of failing.
  EXPECT_FALSE(WebPostGlobal::getWebPostSettingForName(std::nullopt));

  // Each call makes a record of its own.
  EXPECT_NE(WebPostGlobal::getWebPostSettingForName("wpheartbeat"), heartbeat);
}

// Eight threads race for the shared instance; all must get the same non-null pointer, filled from
// the file as it was then.
TEST_F(WebPostGlobalTest, SharedInstanceIsMadeOnceAndNeverReloaded) {
  writeSettingsFile(table(), sampleTable("https://before.example/"));

  std::vector<WebPostGlobal*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) {
    threads.emplace_back([&slot] { slot = WebPostGlobal::getSharedInstance(); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // Collapsing the eight pointers into a set leaves one element only if every thread got the same
  // instance.
  const std::set<WebPostGlobal*> distinct(seen.begin(), seen.end());
  ASSERT_EQ(distinct.size(), 1u);
  WebPostGlobal* shared = *distinct.begin();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->allSettingsDict(), sampleTable("https://before.example/"));
  ASSERT_TRUE(shared->webPostInfo());
  // webPostInfo holds no encrypted primary site, even though the table's wpheartbeat has one.
  EXPECT_FALSE(shared->webPostInfo()->primarySiteEncrp());

  // A later change of the file reaches the look-up, not the shared instance.
  writeSettingsFile(table(), sampleTable("https://after.example/"));
  EXPECT_EQ(WebPostGlobal::getSharedInstance(), shared);
  EXPECT_EQ(shared->allSettingsDict(), sampleTable("https://before.example/"));
  EXPECT_EQ(WebPostGlobal::getWebPostSettingForName("wpheartbeat")->primarySite(),
            "https://after.example/");
}

// Saving writes the instance's whole table as XML. It fails when the target folder is missing,
// because that folder is not created, and it fails for a null instance.
TEST_F(WebPostGlobalTest, SaveWritesTheWholeTable) {
  WebPostGlobal instance;
  PlistDictionary edited = sampleTable();
  edited["wpnew"] = PlistDictionary{{"compression", PlistValue::fromBool(true)}};
  instance.setAllSettingsDict(edited);

  ASSERT_TRUE(WebPostGlobal::saveWebPostGlobal(&instance));
  const auto written = platform::readPlistFile(table());
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, PlistValue(edited));
  // rfind from position 0 tests only for a prefix, so this checks that the file starts with an XML
  // declaration.
  EXPECT_EQ(readFile(table()).rfind("<?xml", 0), 0u);

  WebPostGlobal::useWebPostsPlist(dir_.file("missing/webposts.plist"));
  EXPECT_FALSE(WebPostGlobal::saveWebPostGlobal(&instance));
  EXPECT_FALSE(WebPostGlobal::saveWebPostGlobal(nullptr));
}

}  // namespace
}  // namespace osmi
