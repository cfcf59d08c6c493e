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
#define OSMI_JOB_SITE(name, Name, group, member)       \
  OSMI_RECORD_TEXT(name, Name, fieldOf(group, member)) \
  OSMI_RECORD_CIPHER_TEXT(name##Encr, Name##Encr, fieldOf(group, member))
#define OSMI_JOB_GROUP(prefix, Prefix, group)                                                      \
  OSMI_JOB_SITE(prefix##RequestPrimarySite, Prefix##RequestPrimarySite, group, kPrimarySite)       \
  OSMI_JOB_SITE(prefix##RequestSecondarySite, Prefix##RequestSecondarySite, group, kSecondarySite) \
  OSMI_JOB_SITE(prefix##RequestDataRecoverySite, Prefix##RequestDataRecoverySite, group,           \
                kDataRecoverySite)                                                                 \
  OSMI_RECORD_TEXT(prefix##GetDataMemberID, Prefix##GetDataMemberID, fieldOf(group, kMemberID))    \
  OSMI_RECORD_TEXT(prefix##GetDataSiteID, Prefix##GetDataSiteID, fieldOf(group, kSiteID))          \
  OSMI_RECORD_TEXT(prefix##GetDataRegID, Prefix##GetDataRegID, fieldOf(group, kRegID))             \
  OSMI_RECORD_TEXT(prefix##GetDataAgentType, Prefix##GetDataAgentType, fieldOf(group, kAgentType))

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

  OSMI_RECORD_INTEGER(checkForJobIntervalInMinutes, CheckForJobIntervalInMinutes, kIntervalField)

  OSMI_RECORD_KEY_NAME(jobListRequest, JobListRequest, kJobListRequestKey)
  OSMI_RECORD_KEY_NAME(jobDataRequest, JobDataRequest, kJobDataRequestKey)
  OSMI_RECORD_KEY_NAME(jobDelete, JobDelete, kJobDeleteKey)
  OSMI_RECORD_KEY_NAME(jobUpdateStatus, JobUpdateStatus, kJobUpdateStatusKey)
  OSMI_RECORD_KEY_NAME(jobPrimarySite, JobPrimarySite, kJobPrimarySiteKey)
  OSMI_RECORD_KEY_NAME(jobSecondarySite, JobSecondarySite, kJobSecondarySiteKey)
  OSMI_RECORD_KEY_NAME(jobDataRecoverySite, JobDataRecoverySite, kJobDataRecoverySiteKey)
  OSMI_RECORD_KEY_NAME(checkForJobIntervalInMinutes, CheckForJobIntervalInMinutes, kCheckForJobKey)
  OSMI_RECORD_KEY_NAME(jobGetData, JobGetData, kJobGetDataKey)
  OSMI_RECORD_KEY_NAME(jobMemberID, JobMemberID, kJobMemberIDKey)
  OSMI_RECORD_KEY_NAME(jobSiteID, JobSiteID, kJobSiteIDKey)
  OSMI_RECORD_KEY_NAME(jobRegID, JobRegID, kJobRegIDKey)
  OSMI_RECORD_KEY_NAME(jobAgentType, JobAgentType, kJobAgentTypeKey)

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
#undef OSMI_JOB_SITE
