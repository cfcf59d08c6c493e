// The endpoint records of the keep-alive, uptime, registration, setup
// version-check, uninstall and agent-update sections.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/plist/PropertyList.h"
#include "settings/DCRegURLSettings.h"
#include "settings/KeepAliveSettings.h"
#include "settings/MacAgentUpdateSettings.h"
#include "settings/SetupVersionCheckSettings.h"
#include "settings/UninstallSettings.h"
#include "settings/UpTimeSettings.h"
#include "support/SettingsFixture.h"

namespace osmi {
namespace {

using platform::PlistDictionary;
using platform::PlistValue;
using testing::encryptSettingsValue;

using RecordMaker = std::function<std::unique_ptr<SettingsRecord>()>;

// Wraps a record type as a factory, so one table can build a record of a different type for each
// row.
template <class Record>
RecordMaker maker() {
  // The lambda captures nothing, so each call makes a new default-constructed record and no row
  // shares state with another.
  return [] { return std::make_unique<Record>(); };
}

PlistValue integer(int64_t value) { return PlistValue::fromInteger(value); }
PlistValue flag(bool value) { return PlistValue::fromBool(value); }

// Each test holds a settings password for its lifetime, plus two site URLs encrypted with
// encryptSettingsValue. The loads below give these back as the plain URLs through the sites' plain
// getters.
class EndpointRecordsTest : public ::testing::Test {
 protected:
  testing::ScopedSettingsPassword password_;
  // password_ is declared first, so it is in place before these two values are encrypted.
  const std::string primary_ = encryptSettingsValue("https://server.example/primary");
  const std::string secondary_ = encryptSettingsValue("https://server.example/secondary");
};

// The names that do not follow from their properties.
TEST_F(EndpointRecordsTest, SectionKeysAndKeyNames) {
  // The keys are collected as strings so one table can hold getters of six record types. Some
  // names keep their own spelling, such as setupversionckeckurl and downloadSite with a capital S.
  KeepAliveSettings keepAlive;
  UpTimeSettings upTime;
  DCRegURLSettings dcReg;
  SetupVersionCheckSettings setupCheck;
  UninstallSettings uninstall;
  MacAgentUpdateSettings update;
  const struct {
    std::string actual;
    const char* expected;
  } cases[] = {
      {keepAlive.dictKey(), "keepalive"},
      {upTime.dictKey(), "uptime"},
      {dcReg.dictKey(), "dcregurl"},
      {setupCheck.dictKey(), "setupversionckeckurl"},
      {uninstall.dictKey(), "uninstall"},
      {update.dictKey(), "macagentupdate"},
      {keepAlive.encrytionDictKey(), "encryption"},
      {keepAlive.dataRecoverySiteDictKey(), "datarecoverysite"},
      {upTime.regIDDictKey(), "regid"},
      {upTime.intervalDictKey(), "interval"},
      {setupCheck.encrytionDictKey(), "encryption"},
      {dcReg.getDataDictKey(), "getdata"},
      {uninstall.encryptionDictKey(), "encryption"},
      {uninstall.executePathRelativeDictKey(), "executablepathrelative"},
      {uninstall.silentCommandLineArgDictKey(), "silentcommandlineargument"},
      {update.statusSiteDictKey(), "statussite"},
      {update.CheckforupdateDictKey(), "checkforupdates"},
      {update.DownLoadSiteDictKey(), "downloadSite"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.actual, c.expected);
  }
}

// What `dictionary` gives after a load of the section, for each record.
TEST_F(EndpointRecordsTest, DictionaryAfterLoad) {
  // getData serves as both input and expected output, checking that getdata is written back
  // unchanged.
  const PlistDictionary getData{{"memberid", "mid"}, {"siteid", "sid"}, {"agenttype", "atype"}};
  // This is what an absent section writes for records with only the two flags; periodicFlagsOnly
  // adds interval 0 for the uptime record.
  const PlistDictionary flagsOnly{{"encryption", flag(false)}, {"compression", flag(false)}};
  PlistDictionary periodicFlagsOnly = flagsOnly;
  periodicFlagsOnly.emplace("interval", integer(0));
  const struct {
    const char* what;
    RecordMaker make;
    // nullopt means initWithDictionary gets nullptr, as when the settings hold no such section.
    std::optional<PlistDictionary> section;  // absent: no section
    PlistDictionary written;
  } cases[] = {
      {"keepalive leaves datarecoverysite out, ciphertexts as stored", maker<KeepAliveSettings>(),
       PlistDictionary{{"primarysite", primary_},
                       {"secondarysite", "not base64 at all"},
                       {"datarecoverysite", "https://server.example/recovery"},
                       {"encryption", flag(true)},
                       {"compression", flag(true)},
                       {"interval", integer(15)},
                       {"getdata", getData}},
       PlistDictionary{{"primarysite", primary_},
                       {"secondarysite", "not base64 at all"},
                       {"encryption", flag(true)},
                       {"compression", flag(true)},
                       {"interval", integer(15)},
                       {"getdata", getData}}},
      {"uptime without interval or flags writes them as 0 and false", maker<UpTimeSettings>(),
       PlistDictionary{{"primarysite", primary_}},
       PlistDictionary{{"primarysite", primary_},
                       {"encryption", flag(false)},
                       {"compression", flag(false)},
                       {"interval", integer(0)}}},
      {"uptime without its section", maker<UpTimeSettings>(), std::nullopt, periodicFlagsOnly},
      {"a flag stored as text is written as a boolean", maker<UpTimeSettings>(),
       PlistDictionary{{"encryption", "yes"}, {"compression", "0"}, {"interval", integer(5)}},
       PlistDictionary{
           {"encryption", flag(true)}, {"compression", flag(false)}, {"interval", integer(5)}}},
      {"dcregurl gives back getdata whole, names it does not read included",
       maker<DCRegURLSettings>(),
       PlistDictionary{{"primarysite", primary_},
                       {"secondarysite", secondary_},
                       {"encryption", flag(true)},
                       {"compression", flag(false)},
                       {"getdata", getData}},
       PlistDictionary{{"primarysite", primary_},
                       {"secondarysite", secondary_},
                       {"encryption", flag(true)},
                       {"compression", flag(false)},
                       {"getdata", getData}}},
      {"dcregurl without its section", maker<DCRegURLSettings>(), std::nullopt, flagsOnly},
      {"setupversionckeckurl", maker<SetupVersionCheckSettings>(),
       PlistDictionary{{"secondarysite", secondary_}, {"compression", flag(true)}},
       PlistDictionary{{"secondarysite", secondary_},
                       {"encryption", flag(false)},
                       {"compression", flag(true)}}},
      {"uninstall keeps its path and argument", maker<UninstallSettings>(),
       PlistDictionary{{"primarysite", primary_},
                       {"executablepathrelative", "bin/uninstall agent"},
                       {"silentcommandlineargument", "-silent"},
                       {"encryption", flag(true)},
                       {"getdata", PlistDictionary{{"regid", "rid"}}}},
       PlistDictionary{{"primarysite", primary_},
                       {"executablepathrelative", "bin/uninstall agent"},
                       {"silentcommandlineargument", "-silent"},
                       {"encryption", flag(true)},
                       {"compression", flag(false)},
                       {"getdata", PlistDictionary{{"regid", "rid"}}}}},
      {"macagentupdate", maker<MacAgentUpdateSettings>(),
       PlistDictionary{{"primarysite", primary_},
                       {"statussite", secondary_},
                       {"checkforupdates", integer(1)},
                       {"downloadSite", primary_}},
       PlistDictionary{{"primarysite", primary_},
                       {"statussite", secondary_},
                       {"checkforupdates", integer(1)},
                       {"downloadSite", primary_}}},
      {"macagentupdate reads downloadSite only with its capital S", maker<MacAgentUpdateSettings>(),
       PlistDictionary{{"downloadsite", primary_}},
       PlistDictionary{{"checkforupdates", integer(0)}}},
  };
  // Across the rows, dictionary writes site values exactly as loaded, even text that is not
  // base64, and leaves out keepalive's datarecoverysite. Missing flags are written as false, and a
  // missing interval or checkforupdates as 0. Flag text such as yes or 0 becomes a boolean, and
  // getdata is kept whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SettingsRecord> record = c.make();
    // The section is copied into a PlistValue that lives through the call, since
    // initWithDictionary takes a pointer to it.
    const std::optional<PlistValue> section =
        c.section ? std::optional<PlistValue>(*c.section) : std::nullopt;
    // Every record type here must return true for a null section too; the absent-section rows rely
    // on it.
    ASSERT_TRUE(record->initWithDictionary(section ? &*section : nullptr));
    // The dictionaries are compared whole, so an extra or missing key in the written dictionary
    // fails the row.
    EXPECT_EQ(record->dictionary(), c.written);
  }
}

// primarysite decrypts to the plain URL. secondarysite is absent, so its encrypted form is nullopt
// and its plain form is empty.
TEST_F(EndpointRecordsTest, PeriodicReportReadsSitesFlagsIntervalAndNames) {
  // The data-recovery site is plain: a ciphertext there is kept as text.
  const PlistValue section(PlistDictionary{
      {"primarysite", primary_},
      {"datarecoverysite", secondary_},
      {"encryption", flag(true)},
      {"interval", PlistValue::fromReal(7.9)},
      {"getdata", PlistDictionary{{"memberid", "mid"}, {"siteid", "sid"}, {"agenttype", "at"}}},
  });
  // compression is not in the section, so it reads as false.
  KeepAliveSettings record;
  ASSERT_TRUE(record.initWithDictionary(&section));
  EXPECT_EQ(record.primarySite(), "https://server.example/primary");
  EXPECT_EQ(record.primarySiteEncrp(), primary_);
  EXPECT_EQ(record.secondarySiteEncrp(), std::nullopt);
  EXPECT_EQ(record.secondarySite(), "");
  // datarecoverysite is returned exactly as stored, here the secondary ciphertext, with no
  // decryption.
  EXPECT_EQ(record.dataRecoverySite(), secondary_);
  EXPECT_TRUE(record.encrytion());
  EXPECT_FALSE(record.compression());
  // A real interval of 7.9 is read as 7, not rounded to 8.
  EXPECT_EQ(record.interval(), 7);
  EXPECT_EQ(record.memberID(), "mid");
  EXPECT_EQ(record.siteID(), "sid");
  EXPECT_EQ(record.agentType(), "at");
  // getdata has no regid here, so regID stays nullopt rather than an empty string.
  EXPECT_EQ(record.regID(), std::nullopt);

  // Plain values and names changed in memory are not what gets written.
  const PlistDictionary before = record.dictionary();
  // dictionary writes the stored ciphertexts and the loaded getdata, so these setters change only
  // the in-memory values and before still matches.
  record.setPrimarySite("https://elsewhere");
  record.setMemberID("changed");
  record.setDataRecoverySite("https://elsewhere");
  EXPECT_EQ(record.dictionary(), before);
}

TEST_F(EndpointRecordsTest, InPlaceLoadWithoutSectionClearsEveryValue) {
  const PlistValue section(PlistDictionary{
      {"primarysite", primary_},
      {"datarecoverysite", "https://server.example/recovery"},
      {"compression", flag(true)},
      {"interval", integer(30)},
      {"getdata", PlistDictionary{{"regid", "rid"}}},
  });
  UpTimeSettings record;
  ASSERT_TRUE(record.initWithDictionary(&section));
  // A second load with nullptr on the same object must reset every field the first load set. Flags
  // and interval go back to false and 0.
  ASSERT_TRUE(record.initWithDictionary(nullptr));
  EXPECT_EQ(record.primarySiteEncrp(), std::nullopt);
  EXPECT_EQ(record.primarySite(), "");
  // dataRecoverySite, getData and regID become nullopt after the reset, not empty values.
  EXPECT_EQ(record.dataRecoverySite(), std::nullopt);
  EXPECT_FALSE(record.compression());
  EXPECT_EQ(record.interval(), 0);
  EXPECT_EQ(record.getData(), std::nullopt);
  EXPECT_EQ(record.regID(), std::nullopt);
}

TEST_F(EndpointRecordsTest, UninstallAndUpdateRecordsReadTheirOwnValues) {
  const PlistValue uninstallSection(PlistDictionary{
      {"secondarysite", secondary_},
      {"executablepathrelative", "bin/uninstall"},
      {"silentcommandlineargument", "-silent"},
      {"encryption", flag(true)},
      {"getdata", PlistDictionary{{"agenttype", "at"}, {"regid", "rid"}}},
  });
  UninstallSettings uninstall;
  ASSERT_TRUE(uninstall.initWithDictionary(&uninstallSection));
  // Only secondarysite was given, so primarySite is empty while secondarySite decrypts.
  EXPECT_EQ(uninstall.primarySite(), "");
  EXPECT_EQ(uninstall.secondarySite(), "https://server.example/secondary");
  EXPECT_EQ(uninstall.executePathRelative(), "bin/uninstall");
  EXPECT_EQ(uninstall.silentCommandLineArg(), "-silent");
  EXPECT_TRUE(uninstall.encryption());
  // agenttype and regid come from getdata; memberid is absent there, so memberID is nullopt.
  EXPECT_EQ(uninstall.agentType(), "at");
  EXPECT_EQ(uninstall.regID(), "rid");
  EXPECT_EQ(uninstall.memberID(), std::nullopt);

  const PlistValue updateSection(PlistDictionary{
      {"statussite", secondary_},
      {"checkforupdates", integer(3)},
      {"downloadSite", primary_},
  });
  MacAgentUpdateSettings update;
  ASSERT_TRUE(update.initWithDictionary(&updateSection));
  // The update section has no primarysite. statussite and downloadSite decrypt like the sites,
  // while downloadsiteEncrp keeps the ciphertext.
  EXPECT_EQ(update.primarySiteEncrp(), std::nullopt);
  EXPECT_EQ(update.primarySite(), "");
  EXPECT_EQ(update.statusSite(), "https://server.example/secondary");
  // checkforupdates stays the integer 3 and is not turned into a flag.
  EXPECT_EQ(update.checkforUpdates(), 3);
  EXPECT_EQ(update.downloadsiteEncrp(), primary_);
  EXPECT_EQ(update.downloadsite(), "https://server.example/primary");
}

TEST_F(EndpointRecordsTest, RegistrationEndpointsReadNamesFromGetData) {
  const PlistValue section(PlistDictionary{
      {"primarysite", primary_},
      {"compression", "YES"},
      {"getdata", PlistDictionary{{"memberid", "mid"}, {"siteid", "sid"}}},
  });
  SetupVersionCheckSettings record;
  ASSERT_TRUE(record.initWithDictionary(&section));
  EXPECT_EQ(record.primarySite(), "https://server.example/primary");
  // A missing encryption reads as false, and compression stored as the text YES reads as true.
  EXPECT_FALSE(record.encrytion());
  EXPECT_TRUE(record.compression());
  // The names come from getdata for this record as for the others.
  EXPECT_EQ(record.memberID(), "mid");
  EXPECT_EQ(record.siteID(), "sid");
}

}  // namespace
}  // namespace osmi
