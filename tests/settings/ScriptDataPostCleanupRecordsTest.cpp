// The script, data-post, clean-up and disaster-recovery records.
#include <gtest/gtest.h>

#include <string>

#include "platform/plist/PropertyList.h"
#include "settings/CleanupSettings.h"
#include "settings/DataPostSettings.h"
#include "settings/DateToDisasterRecoverySettings.h"
#include "settings/ScriptEngineSettings.h"
#include "settings/ScriptSettingsCommunicator.h"
#include "support/SettingsFixture.h"

namespace osmi {
namespace {

using platform::PlistDictionary;
using platform::PlistValue;
using testing::encryptSettingsValue;

// Checks the two script records and the data-post, clean-up and disaster-recovery records. It
// covers their key names, how each reads its section with initWithDictionary and what dictionary
// writes back. The two script records run through one typed fixture, since the same tests hold for
// both. Numbers are read through integerValue and flags through boolValue, so tables of stored
// values of each kind show what each gives. Missing numbers and flags are written back as 0 or
// false, while the script records write their stored ciphertexts.
TEST(ScriptDataPostCleanupRecordsTest, KeyNames) {
  testing::ScopedSettingsPassword password;
  ScriptEngineSettings engine;
  ScriptSettingsCommunicator communicator;
  DataPostSettings dataPost;
  CleanupSettings cleanup;
  DateToDisasterRecoverySettings disaster;
  const std::pair<std::string, const char*> cases[] = {
      {engine.requestScriptDictKey(), "requestsite"},
      {engine.statusSiteDictKey(), "statussite"},
      {communicator.requestScriptDictKey(), "requestsite"},
      {communicator.statusSiteDictKey(), "statussite"},
      {dataPost.numberOfFilesToSendDictKey(), "filestosendatexec"},
      {dataPost.datesBeforeErrorDictKey(), "movetoerrordays"},
      {cleanup.daysToDeleteDataDictKey(), "daystodeletedata"},
      {cleanup.daysToDeleteDatpostErrorDictKey(), "daystodeletedatapost"},
      {cleanup.logFileSizeLimitMBDictKey(), "logfilemaxsizeinmb"},
      {cleanup.rssDBFileSizeLimitMBDictKey(), "rssdbmaxsizeinmb"},
      {disaster.reportToDRDictKey(), "reporttodr"},
      {disaster.dataToDRSiteDictKey(), "datadrsite"},
      {disaster.dataDRsiteWithEncryptDictKey(), "datadrsitewithencryption"},
      {disaster.checkForDRDictKey(), "checkfordr"},
  };
  for (const auto& [actual, expected] : cases) {
    EXPECT_EQ(actual, expected);
  }
}

// The two script records share every member and rule.
template <class Record>
class ScriptRecordTest : public ::testing::Test {
 protected:
  // Declared before record_, so the password is set when the record is constructed and stays until
  // after it is destroyed.
  testing::ScopedSettingsPassword password_;
  Record record_;
};
using ScriptRecords = ::testing::Types<ScriptEngineSettings, ScriptSettingsCommunicator>;
// Runs each TYPED_TEST below once for every type in ScriptRecords.
TYPED_TEST_SUITE(ScriptRecordTest, ScriptRecords);

TYPED_TEST(ScriptRecordTest, DecryptsSitesAndWritesTheStoredCiphertexts) {
  // Trailing blanks still decrypt; `dictionary` must give them back as stored.
  const std::string request = encryptSettingsValue("https://s/request") + "  ";
  const std::string status = encryptSettingsValue("https://s/status");
  const PlistValue section(PlistDictionary{{"requestsite", request}, {"statussite", status}});
  ASSERT_TRUE(this->record_.initWithDictionary(&section));
  EXPECT_EQ(this->record_.requestScript(), "https://s/request");
  EXPECT_EQ(this->record_.statusSite(), "https://s/status");
  // The ciphertext getters keep the stored text, blanks included.
  EXPECT_EQ(this->record_.requestScriptEncrp(), request);
  EXPECT_EQ(this->record_.statusSiteEncrp(), status);

  // The plain URLs are never written.
  this->record_.setRequestScript("https://elsewhere");
  // dictionary gives back the stored ciphertexts, not a new encryption of the plain URLs.
  EXPECT_EQ(this->record_.dictionary(), *section.asDictionary());
}

TYPED_TEST(ScriptRecordTest, UnreadableSitesAndNoSection) {
  const PlistValue section(PlistDictionary{
      {"requestsite", "not a ciphertext"},
      {"statussite", PlistValue::fromInteger(5)},  // no text: read as missing
  });
  ASSERT_TRUE(this->record_.initWithDictionary(&section));
  // A text that cannot be decrypted is kept as the ciphertext and reads as the empty plain site.
  EXPECT_EQ(this->record_.requestScriptEncrp(), "not a ciphertext");
  EXPECT_EQ(this->record_.requestScript(), "");
  // The integer reads as missing, so its entry is also left out of dictionary.
  EXPECT_EQ(this->record_.statusSiteEncrp(), std::nullopt);
  EXPECT_EQ(this->record_.statusSite(), "");
  EXPECT_EQ(this->record_.dictionary(), (PlistDictionary{{"requestsite", "not a ciphertext"}}));

  // A later load without the section clears everything.
  ASSERT_TRUE(this->record_.initWithDictionary(nullptr));
  // The earlier request ciphertext is gone after the null load.
  EXPECT_EQ(this->record_.requestScriptEncrp(), std::nullopt);
  EXPECT_EQ(this->record_.requestScript(), "");
  EXPECT_EQ(this->record_.statusSite(), "");
  EXPECT_TRUE(this->record_.dictionary().empty());
}

// Whole numbers are read with integerValue, so texts count.
TEST(ScriptDataPostCleanupRecordsTest, DataPostReadsNumbersWithIntegerValue) {
  // Each case stores one value under filestosendatexec, paired with the number integerValue must
  // give for it.
  struct Case {
    const char* what;
    PlistValue stored;
    int64_t expected;
  } cases[] = {
      {"integer", PlistValue::fromInteger(12), 12},
      {"text of digits", PlistValue("5"), 5},
      {"text with blank, sign and letters", PlistValue(" -42abc"), -42},
      {"text of letters", PlistValue("abc"), 0},
      {"real", PlistValue::fromReal(7.9), 7},
      {"boolean", PlistValue::fromBool(true), 1},
      {"dictionary", PlistValue(PlistDictionary{}), 0},
  };
  // A fresh record per case, so no value carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataPostSettings record;
    // movetoerrordays is never stored, so every case also checks the missing number.
    const PlistValue section(PlistDictionary{{"filestosendatexec", c.stored}});
    ASSERT_TRUE(record.initWithDictionary(&section));
    EXPECT_EQ(record.numberOfFilesToSend(), c.expected);
    EXPECT_EQ(record.datesBeforeError(), 0);
    // Written back as integer numbers, the missing one as 0.
    EXPECT_EQ(record.dictionary(), (PlistDictionary{
                                       {"filestosendatexec", PlistValue::fromInteger(c.expected)},
                                       {"movetoerrordays", PlistValue::fromInteger(0)},
                                   }));
  }
}

TEST(ScriptDataPostCleanupRecordsTest, CleanupReadsEachLimitUnderItsKey) {
  CleanupSettings record;
  const PlistValue section(PlistDictionary{
      {"daystodeletedata", PlistValue::fromInteger(30)},
      {"daystodeletedatapost", "14"},
      {"rssdbmaxsizeinmb", PlistValue::fromInteger(200)},
      {"daystodeletedataposterror", PlistValue::fromInteger(99)},  // not a key of the record
  });
  ASSERT_TRUE(record.initWithDictionary(&section));
  EXPECT_EQ(record.daysToDeleteData(), 30);
  // The text "14" is read as a number and written back as an integer.
  EXPECT_EQ(record.daysToDeleteDatpostError(), 14);
  // logfilemaxsizeinmb is missing, reads as 0 and is still written.
  EXPECT_EQ(record.logFileSizeLimitMB(), 0);
  EXPECT_EQ(record.rssDBFileSizeLimitMB(), 200);
  EXPECT_EQ(record.dictionary(), (PlistDictionary{
                                     {"daystodeletedata", PlistValue::fromInteger(30)},
                                     {"daystodeletedatapost", PlistValue::fromInteger(14)},
                                     {"logfilemaxsizeinmb", PlistValue::fromInteger(0)},
                                     {"rssdbmaxsizeinmb", PlistValue::fromInteger(200)},
                                 }));

  // A nil-when-missing record that gets an empty section keeps nothing old.
  const PlistValue empty{PlistDictionary{}};
  // Loading an empty dictionary into the same record resets the earlier 30 and 200 to 0.
  ASSERT_TRUE(record.initWithDictionary(&empty));
  EXPECT_EQ(record.daysToDeleteData(), 0);
  EXPECT_EQ(record.rssDBFileSizeLimitMB(), 0);
}

// Flags are read with boolValue; "checkfordr" stays a text.
TEST(ScriptDataPostCleanupRecordsTest, DisasterRecoveryFlagsAndTexts) {
  struct Case {
    const char* what;
    PlistValue stored;
    bool expected;
  } cases[] = {
      {"boolean true", PlistValue::fromBool(true), true},
      {"text beginning with y", PlistValue("yes"), true},
      {"text beginning with n", PlistValue("no"), false},
      {"text of the digit 0", PlistValue("0"), false},
      {"text with zeros before a digit", PlistValue(" +007"), true},
      {"integer 2", PlistValue::fromInteger(2), true},
      {"integer 0", PlistValue::fromInteger(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DateToDisasterRecoverySettings record;
    // Only the encryption flag is stored, so reportToDR is missing and must read false.
    const PlistValue section(PlistDictionary{{"datadrsitewithencryption", c.stored}});
    record.initWithDictionary(&section);
    EXPECT_EQ(record.dataDRsiteWithEncrypt(), c.expected);
    EXPECT_FALSE(record.reportToDR());
  }

  DateToDisasterRecoverySettings record;
  const PlistValue section(PlistDictionary{
      {"datadrsite", "https://dr.example/data"},
      {"datadrsitewithencryption", PlistValue::fromBool(true)},
      {"checkfordr", "true"},
  });
  record.initWithDictionary(&section);
  // The site is plain even when it is used with encryption.
  EXPECT_EQ(record.dataToDRSite(), "https://dr.example/data");
  // checkfordr keeps the stored text "true" as a text, not a flag.
  EXPECT_EQ(record.checkForDR(), "true");
  // The missing reporttodr is written as false, while the site, flag and text come back in their
  // stored forms.
  EXPECT_EQ(record.dictionary(), (PlistDictionary{
                                     {"reporttodr", PlistValue::fromBool(false)},
                                     {"datadrsite", "https://dr.example/data"},
                                     {"datadrsitewithencryption", PlistValue::fromBool(true)},
                                     {"checkfordr", "true"},
                                 }));

  // In place: a load without the section clears every value.
  record.initWithDictionary(nullptr);
  // After the null load, both texts are absent and left out of dictionary, while both flags are
  // written as false.
  EXPECT_EQ(record.dataToDRSite(), std::nullopt);
  EXPECT_EQ(record.checkForDR(), std::nullopt);
  EXPECT_FALSE(record.dataDRsiteWithEncrypt());
  EXPECT_EQ(record.dictionary(), (PlistDictionary{
                                     {"reporttodr", PlistValue::fromBool(false)},
                                     {"datadrsitewithencryption", PlistValue::fromBool(false)},
                                 }));
}

}  // namespace
}  // namespace osmi
