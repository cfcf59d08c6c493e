// The job record: four nested endpoint groups and the section copy that
// `dictionary` gives back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/plist/PropertyList.h"
#include "settings/JobSettings.h"
#include "support/SettingsFixture.h"

namespace osmi {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using testing::encryptSettingsValue;

using Getter = std::optional<std::string> (JobSettings::*)() const;

// One endpoint group: its key and its accessors in layout order.
struct Group {
  // Drives JobSettings through its four endpoint groups from one table. Each Group row holds a
  // section key plus member-function pointers for three decrypted sites, three stored ciphertexts
  // and four getdata parameters. groupSection and fullSection build stored sections from that
  // table, with values that name their own group and key, and expectLoaded and expectEmpty read
  // them back through the same pointers. Each test builds a section, loads it with
  // initWithDictionary, then checks the getters, the key names or the copy that dictionary
  // returns. The fixture's password member is constructed before the record and destroyed after
  // it.
  const char* key;
  // Index i here and in cipherTexts pairs with kSiteKeys[i], so the order must stay primary,
  // secondary, data recovery.
  Getter sites[3];
  Getter cipherTexts[3];
  // Index i pairs with kParameterKeys[i]: member, site, reg, agent type.
  Getter parameters[4];
};

// Tests address rows by index: 0 is the list group, 1 data, 2 delete and 3 update status, so
// reordering rows changes what those tests check.
const Group kGroups[] = {
    {"jobrequestlist",
     {&JobSettings::jobListRequestPrimarySite, &JobSettings::jobListRequestSecondarySite,
      &JobSettings::jobListRequestDataRecoverySite},
     {&JobSettings::jobListRequestPrimarySiteEncr, &JobSettings::jobListRequestSecondarySiteEncr,
      &JobSettings::jobListRequestDataRecoverySiteEncr},
     {&JobSettings::jobListGetDataMemberID, &JobSettings::jobListGetDataSiteID,
      &JobSettings::jobListGetDataRegID, &JobSettings::jobListGetDataAgentType}},
    {"jobrequestdata",
     {&JobSettings::jobDataRequestPrimarySite, &JobSettings::jobDataRequestSecondarySite,
      &JobSettings::jobDataRequestDataRecoverySite},
     {&JobSettings::jobDataRequestPrimarySiteEncr, &JobSettings::jobDataRequestSecondarySiteEncr,
      &JobSettings::jobDataRequestDataRecoverySiteEncr},
     {&JobSettings::jobDataGetDataMemberID, &JobSettings::jobDataGetDataSiteID,
      &JobSettings::jobDataGetDataRegID, &JobSettings::jobDataGetDataAgentType}},
    {"jobdelete",
     {&JobSettings::jobDeleteRequestPrimarySite, &JobSettings::jobDeleteRequestSecondarySite,
      &JobSettings::jobDeleteRequestDataRecoverySite},
     {&JobSettings::jobDeleteRequestPrimarySiteEncr,
      &JobSettings::jobDeleteRequestSecondarySiteEncr,
      &JobSettings::jobDeleteRequestDataRecoverySiteEncr},
     {&JobSettings::jobDeleteGetDataMemberID, &JobSettings::jobDeleteGetDataSiteID,
      &JobSettings::jobDeleteGetDataRegID, &JobSettings::jobDeleteGetDataAgentType}},
    {"jobupdatestatus",
     {&JobSettings::jobUpdateRequestPrimarySite, &JobSettings::jobUpdateRequestSecondarySite,
      &JobSettings::jobUpdateRequestDataRecoverySite},
     {&JobSettings::jobUpdateRequestPrimarySiteEncr,
      &JobSettings::jobUpdateRequestSecondarySiteEncr,
      &JobSettings::jobUpdateRequestDataRecoverySiteEncr},
     {&JobSettings::jobUpdateGetDataMemberID, &JobSettings::jobUpdateGetDataSiteID,
      &JobSettings::jobUpdateGetDataRegID, &JobSettings::jobUpdateGetDataAgentType}},
};
const char* const kSiteKeys[] = {"primarysite", "secondarysite", "datarecoverysite"};
const char* const kParameterKeys[] = {"memberid", "siteid", "regid", "agenttype"};

// Values that name their group and key, so a value read into the wrong
// property shows.
std::string siteOf(const Group& group, const char* siteKey) {
  return std::string("https://") + group.key + "/" + siteKey;
}
std::string parameterOf(const Group& group, const char* parameterKey) {
  // For example, group jobupdatestatus and key regid give jobupdatestatus-regid.
  return std::string(group.key) + "-" + parameterKey;
}

// The four parameters are stored as plain text under getdata. Each site is stored only as
// encryptSettingsValue of its URL, so matching siteOf proves the record decrypted it.
PlistDictionary groupSection(const Group& group) {
  PlistDictionary getData;
  for (const char* key : kParameterKeys) {
    getData.emplace(key, parameterOf(group, key));
  }
  PlistDictionary section{{"getdata", getData}};
  for (const char* key : kSiteKeys) {
    section.emplace(key, encryptSettingsValue(siteOf(group, key)));
  }
  return section;
}

PlistDictionary fullSection() {
  // The interval 15 is checked after a full load; a missing interval reads as 0.
  PlistDictionary section{{"checkforjobinterval", PlistValue::fromInteger(15)}};
  for (const Group& group : kGroups) {
    section.emplace(group.key, groupSection(group));
  }
  return section;
}

class JobSettingsTest : public ::testing::Test {
 protected:
  // Every value of `group` as a full section holds it.
  void expectLoaded(const Group& group) {
    SCOPED_TRACE(group.key);
    // The section is rebuilt rather than read from the record, so the ciphertext comparison holds
    // only if encryptSettingsValue gives the same text for the same input on every call.
    const PlistDictionary stored = groupSection(group);
    for (std::size_t i = 0; i < 3; ++i) {
      // Calls the getter through the member pointer on record_; the decrypted site must equal the
      // plain URL that was encrypted.
      EXPECT_EQ((record_.*group.sites[i])(), siteOf(group, kSiteKeys[i]));
      // The ciphertext getter must return the stored text unchanged.
      EXPECT_EQ((record_.*group.cipherTexts[i])(), *stored.at(kSiteKeys[i]).asText());
    }
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ((record_.*group.parameters[i])(), parameterOf(group, kParameterKeys[i]));
    }
  }
  // Every value of `group` as no group leaves it.
  void expectEmpty(const Group& group, bool parametersOnly = false) {
    SCOPED_TRACE(group.key);
    // parametersOnly covers a group that is present but has no getdata, so its sites still load
    // and are checked separately.
    if (!parametersOnly) {
      for (std::size_t i = 0; i < 3; ++i) {
        // A missing site reads as the empty text, while its ciphertext reads as nullopt.
        EXPECT_EQ((record_.*group.sites[i])(), "");
        EXPECT_EQ((record_.*group.cipherTexts[i])(), std::nullopt);
      }
    }
    for (Getter parameter : group.parameters) {
      EXPECT_EQ((record_.*parameter)(), std::nullopt);
    }
  }

  testing::ScopedSettingsPassword password_;
  JobSettings record_;
};

TEST_F(JobSettingsTest, KeyNames) {
  const std::pair<std::string, const char*> cases[] = {
      {record_.dictKey(), "job"},
      {record_.jobListRequestDictKey(), "jobrequestlist"},
      {record_.jobDataRequestDictKey(), "jobrequestdata"},
      {record_.jobDeleteDictKey(), "jobdelete"},
      {record_.jobUpdateStatusDictKey(), "jobupdatestatus"},
      {record_.jobPrimarySiteDictKey(), "primarysite"},
      {record_.jobSecondarySiteDictKey(), "secondarysite"},
      {record_.jobDataRecoverySiteDictKey(), "datarecoverysite"},
      {record_.checkForJobIntervalInMinutesDictKey(), "checkforjobinterval"},
      {record_.jobGetDataDictKey(), "getdata"},
      {record_.jobMemberIDDictKey(), "memberid"},
      {record_.jobSiteIDDictKey(), "siteid"},
      {record_.jobRegIDDictKey(), "regid"},
      {record_.jobAgentTypeDictKey(), "agenttype"},
  };
  for (const auto& [actual, expected] : cases) {
    EXPECT_EQ(actual, expected);
  }
}

TEST_F(JobSettingsTest, FullSectionFillsEveryGroup) {
  const PlistValue section(fullSection());
  // ASSERT stops the test if the load reports failure, since every check below depends on it.
  ASSERT_TRUE(record_.initWithDictionary(&section));
  for (const Group& group : kGroups) {
    expectLoaded(group);
  }
  EXPECT_EQ(record_.checkForJobIntervalInMinutes(), 15);
}

TEST_F(JobSettingsTest, MissingGroupOrGetDataLeavesOnlyThoseValuesEmpty) {
  PlistDictionary stored = fullSection();
  // Removes a whole group, only the getdata of another, and the interval, to show each absence
  // empties only its own values.
  stored.erase("jobdelete");
  PlistDictionary dataGroup = groupSection(kGroups[1]);
  dataGroup.erase("getdata");
  stored.insert_or_assign("jobrequestdata", dataGroup);
  stored.erase("checkforjobinterval");
  const PlistValue section(stored);
  ASSERT_TRUE(record_.initWithDictionary(&section));

  expectLoaded(kGroups[0]);
  expectEmpty(kGroups[1], /*parametersOnly=*/true);
  // The data group's sites still load without its getdata; one site is checked as a sample.
  EXPECT_EQ(record_.jobDataRequestDataRecoverySite(), siteOf(kGroups[1], "datarecoverysite"));
  expectEmpty(kGroups[2]);
  expectLoaded(kGroups[3]);
  // A missing interval reads as 0.
  EXPECT_EQ(record_.checkForJobIntervalInMinutes(), 0);
}

// Entries of other kinds than the layout gives read as missing; the load goes on.
TEST_F(JobSettingsTest, EntriesOfTheWrongKind) {
  PlistDictionary stored = fullSection();
  // A text where the group's dictionary belongs.
  stored.insert_or_assign("jobrequestlist", "not a group");
  PlistDictionary dataGroup = groupSection(kGroups[1]);
  // An array where getdata's dictionary belongs.
  dataGroup.insert_or_assign("getdata", PlistArray{PlistValue("memberid")});
  // An integer where the primary site's ciphertext text belongs.
  dataGroup.insert_or_assign("primarysite", PlistValue::fromInteger(1));
  stored.insert_or_assign("jobrequestdata", dataGroup);
  stored.insert_or_assign("checkforjobinterval", " 30 minutes");  // integerValue reads 30
  const PlistValue section(stored);
  ASSERT_TRUE(record_.initWithDictionary(&section));

  // A text in place of the group leaves every value of that group empty.
  expectEmpty(kGroups[0]);
  expectEmpty(kGroups[1], /*parametersOnly=*/true);
  // Only the site stored as a non-text is lost; the group's other sites still decrypt.
  EXPECT_EQ(record_.jobDataRequestPrimarySiteEncr(), std::nullopt);
  EXPECT_EQ(record_.jobDataRequestPrimarySite(), "");
  EXPECT_EQ(record_.jobDataRequestSecondarySite(), siteOf(kGroups[1], "secondarysite"));
  expectLoaded(kGroups[2]);
  EXPECT_EQ(record_.checkForJobIntervalInMinutes(), 30);
  // The copy holds what was given, whatever the record could read of it.
  EXPECT_EQ(record_.dictionary(), stored);

  // A section that is no dictionary has no entries to copy.
  const PlistValue notADictionary(PlistArray{PlistValue(stored)});
  // The load still reports success when the top value is an array, and it clears everything loaded
  // before.
  ASSERT_TRUE(record_.initWithDictionary(&notADictionary));
  for (const Group& group : kGroups) {
    expectEmpty(group);
  }
  EXPECT_TRUE(record_.dictionary().empty());
}

TEST_F(JobSettingsTest, DictionaryIsTheSectionAsLoaded) {
  // Before any load there is nothing to give back.
  EXPECT_TRUE(record_.dictionary().empty());

  PlistDictionary stored = fullSection();
  // An unknown top-level entry with nested content, which must survive into the copy.
  stored.emplace("futurekey", PlistDictionary{{"nested", PlistValue::fromInteger(1)}});
  PlistDictionary listGroup = groupSection(kGroups[0]);
  // Stored ciphertexts come back as they are, even ones that do not decrypt.
  listGroup.insert_or_assign("secondarysite", "not a ciphertext");
  // An unknown key inside a group, also kept in the copy.
  listGroup.emplace("unknown", "kept");
  stored.insert_or_assign("jobrequestlist", listGroup);
  const PlistValue section(stored);
  ASSERT_TRUE(record_.initWithDictionary(&section));
  // A text that cannot be decrypted gives the empty plain site, while the ciphertext getter keeps
  // the stored text.
  EXPECT_EQ(record_.jobListRequestSecondarySite(), "");
  EXPECT_EQ(record_.jobListRequestSecondarySiteEncr(), "not a ciphertext");

  // Changes through the setters never reach the section.
  record_.setJobListRequestPrimarySite("https://elsewhere");
  record_.setJobListRequestPrimarySiteEncr(encryptSettingsValue("https://elsewhere"));
  record_.setJobUpdateGetDataRegID("changed");
  record_.setCheckForJobIntervalInMinutes(99);
  // The copy still equals the loaded section, not one rebuilt from the changed values.
  EXPECT_EQ(record_.dictionary(), stored);

  // Each load replaces the copy.
  const PlistValue smaller(PlistDictionary{{"checkforjobinterval", PlistValue::fromInteger(5)}});
  ASSERT_TRUE(record_.initWithDictionary(&smaller));
  // The new copy holds only the smaller section; nothing from the earlier load remains.
  EXPECT_EQ(record_.dictionary(), *smaller.asDictionary());
  // A null section also loads successfully, empties the copy and resets the interval to 0.
  ASSERT_TRUE(record_.initWithDictionary(nullptr));
  EXPECT_TRUE(record_.dictionary().empty());
  EXPECT_EQ(record_.checkForJobIntervalInMinutes(), 0);
}

TEST_F(JobSettingsTest, FreshLoadReadsUnderTheConstantKeysAgain) {
  // Points key names elsewhere before loading. If the delete group were still read under
  // jobrequestlist, expectLoaded would see the list group's values.
  record_.setJobDeleteDictKey("jobrequestlist");
  record_.setJobMemberIDDictKey("siteid");
  record_.setCheckForJobIntervalInMinutesDictKey("other");
  const PlistValue section(fullSection());
  // The load resets each key name to its constant before reading, as the next two checks show.
  ASSERT_TRUE(record_.initWithDictionary(&section));
  EXPECT_EQ(record_.jobDeleteDictKey(), "jobdelete");
  EXPECT_EQ(record_.jobMemberIDDictKey(), "memberid");
  for (const Group& group : kGroups) {
    expectLoaded(group);
  }
  EXPECT_EQ(record_.checkForJobIntervalInMinutes(), 15);
}

}  // namespace
}  // namespace osmi
