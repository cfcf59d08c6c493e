#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/AtomicSlot.h"
#include "settings/SettingsRecord.h"

// Accessors of one endpoint group. For the group with prefix P: the sites
// P##RequestPrimarySite, P##RequestSecondarySite, P##RequestDataRecoverySite
// (decrypted; the empty text when nothing decrypts), their ciphertexts as
// stored under the same names + Encr, and the query-parameter names
// P##GetDataMemberID, P##GetDataSiteID, P##GetDataRegID, P##GetDataAgentType.
#define OSMI_JOB_SITE(name, Name, group, member)                                               \
  std::optional<std::string> name() const { return text(fieldOf(group, member)); }             \
  void set##Name(std::optional<std::string> value) {                                           \
    setText(fieldOf(group, member), std::move(value));                                         \
  }                                                                                            \
  std::optional<std::string> name##Encr() const { return cipherText(fieldOf(group, member)); } \
  void set##Name##Encr(std::optional<std::string> value) {                                     \
    setCipherText(fieldOf(group, member), std::move(value));                                   \
  }
#define OSMI_JOB_PARAMETER(name, Name, group, member)                              \
  std::optional<std::string> name() const { return text(fieldOf(group, member)); } \
  void set##Name(std::optional<std::string> value) {                               \
    setText(fieldOf(group, member), std::move(value));                             \
  }
#define OSMI_JOB_GROUP(prefix, Prefix, group)                                                      \
  OSMI_JOB_SITE(prefix##RequestPrimarySite, Prefix##RequestPrimarySite, group, kPrimarySite)       \
  OSMI_JOB_SITE(prefix##RequestSecondarySite, Prefix##RequestSecondarySite, group, kSecondarySite) \
  OSMI_JOB_SITE(prefix##RequestDataRecoverySite, Prefix##RequestDataRecoverySite, group,           \
                kDataRecoverySite)                                                                 \
  OSMI_JOB_PARAMETER(prefix##GetDataMemberID, Prefix##GetDataMemberID, group, kMemberID)           \
  OSMI_JOB_PARAMETER(prefix##GetDataSiteID, Prefix##GetDataSiteID, group, kSiteID)                 \
  OSMI_JOB_PARAMETER(prefix##GetDataRegID, Prefix##GetDataRegID, group, kRegID)                    \
  OSMI_JOB_PARAMETER(prefix##GetDataAgentType, Prefix##GetDataAgentType, group, kAgentType)

namespace osmi {

// Section "job": four endpoint groups of the agent's job service, each with
// three sites stored encrypted and the names of its query parameters in its
// own "getdata", and the interval of the job check. The key names inside a
// group serve all four groups. Fresh load; `dictionary` gives back the
// section as the last load was given it, not one built from the values.
class JobSettings : public SettingsRecord {
 public:
  JobSettings();

  // Keeps a copy of the section, then loads as every fresh-load record.
  bool initWithDictionary(const platform::PlistValue* section) override;

  // The copy of the section taken by the last load, unknown keys included;
  // changes made through the setters never reach it. Empty before the
  // first load and after a load without a section.
  platform::PlistDictionary dictionary() override;

  OSMI_JOB_GROUP(jobList, JobList, kJobListGroup)
  OSMI_JOB_GROUP(jobData, JobData, kJobDataGroup)
  OSMI_JOB_GROUP(jobDelete, JobDelete, kJobDeleteGroup)
  // The prefix of "jobupdatestatus" is jobUpdate.
  OSMI_JOB_GROUP(jobUpdate, JobUpdate, kJobUpdateGroup)

  int64_t checkForJobIntervalInMinutes() const { return integer(kIntervalField); }
  void setCheckForJobIntervalInMinutes(int64_t value) { setInteger(kIntervalField, value); }

  std::string jobListRequestDictKey() const { return keyName(kJobListRequestKey); }
  void setJobListRequestDictKey(std::string key) { setKeyName(kJobListRequestKey, std::move(key)); }
  std::string jobDataRequestDictKey() const { return keyName(kJobDataRequestKey); }
  void setJobDataRequestDictKey(std::string key) { setKeyName(kJobDataRequestKey, std::move(key)); }
  std::string jobDeleteDictKey() const { return keyName(kJobDeleteKey); }
  void setJobDeleteDictKey(std::string key) { setKeyName(kJobDeleteKey, std::move(key)); }
  std::string jobUpdateStatusDictKey() const { return keyName(kJobUpdateStatusKey); }
  void setJobUpdateStatusDictKey(std::string key) {
    setKeyName(kJobUpdateStatusKey, std::move(key));
  }
  std::string jobPrimarySiteDictKey() const { return keyName(kJobPrimarySiteKey); }
  void setJobPrimarySiteDictKey(std::string key) { setKeyName(kJobPrimarySiteKey, std::move(key)); }
  std::string jobSecondarySiteDictKey() const { return keyName(kJobSecondarySiteKey); }
  void setJobSecondarySiteDictKey(std::string key) {
    setKeyName(kJobSecondarySiteKey, std::move(key));
  }
  std::string jobDataRecoverySiteDictKey() const { return keyName(kJobDataRecoverySiteKey); }
  void setJobDataRecoverySiteDictKey(std::string key) {
    setKeyName(kJobDataRecoverySiteKey, std::move(key));
  }
  std::string checkForJobIntervalInMinutesDictKey() const { return keyName(kCheckForJobKey); }
  void setCheckForJobIntervalInMinutesDictKey(std::string key) {
    setKeyName(kCheckForJobKey, std::move(key));
  }
  std::string jobGetDataDictKey() const { return keyName(kJobGetDataKey); }
  void setJobGetDataDictKey(std::string key) { setKeyName(kJobGetDataKey, std::move(key)); }
  std::string jobMemberIDDictKey() const { return keyName(kJobMemberIDKey); }
  void setJobMemberIDDictKey(std::string key) { setKeyName(kJobMemberIDKey, std::move(key)); }
  std::string jobSiteIDDictKey() const { return keyName(kJobSiteIDKey); }
  void setJobSiteIDDictKey(std::string key) { setKeyName(kJobSiteIDKey, std::move(key)); }
  std::string jobRegIDDictKey() const { return keyName(kJobRegIDKey); }
  void setJobRegIDDictKey(std::string key) { setKeyName(kJobRegIDKey, std::move(key)); }
  std::string jobAgentTypeDictKey() const { return keyName(kJobAgentTypeKey); }
  void setJobAgentTypeDictKey(std::string key) { setKeyName(kJobAgentTypeKey, std::move(key)); }

 private:
  // Key-name properties; the first four are the groups' keys, in load order.
  enum Key : std::size_t {
    kJobListRequestKey,
    kJobDataRequestKey,
    kJobDeleteKey,
    kJobUpdateStatusKey,
    kJobPrimarySiteKey,
    kJobSecondarySiteKey,
    kJobDataRecoverySiteKey,
    kCheckForJobKey,
    kJobGetDataKey,
    kJobMemberIDKey,
    kJobSiteIDKey,
    kJobRegIDKey,
    kJobAgentTypeKey,
  };
  enum Group : std::size_t { kJobListGroup, kJobDataGroup, kJobDeleteGroup, kJobUpdateGroup };
  // The values of one group, in load order.
  enum Member : std::size_t {
    kPrimarySite,
    kSecondarySite,
    kDataRecoverySite,
    kMemberID,
    kSiteID,
    kRegID,
    kAgentType,
    kMembersPerGroup,
  };
  static constexpr std::size_t kGroups = 4;
  static constexpr std::size_t kIntervalField = kGroups * kMembersPerGroup;

  static constexpr std::size_t fieldOf(Group group, Member member) {
    return static_cast<std::size_t>(group) * kMembersPerGroup + member;
  }
  static const SettingsLayout& sectionLayout();

  // Absent until the first load.
  AtomicSlot<std::optional<platform::PlistDictionary>> jobSettingsDict_;
};

}  // namespace osmi

#undef OSMI_JOB_GROUP
#undef OSMI_JOB_PARAMETER
#undef OSMI_JOB_SITE
