#include "settings/JobSettings.h"

namespace osmi {

using platform::PlistDictionary;
using platform::PlistValue;

const SettingsLayout& JobSettings::sectionLayout() {
  static const SettingsLayout layout = [] {
    SettingsLayout built{
        "job",
        SettingsEntry::kFresh,
        SettingsNumbers::kIntegerValue,
        {"jobrequestlist", "jobrequestdata", "jobdelete", "jobupdatestatus", "primarysite",
         "secondarysite", "datarecoverysite", "checkforjobinterval", "getdata", "memberid",
         "siteid", "regid", "agenttype"},
        {},
    };
    // Each group's values lie below the group's key; the keys inside a
    // group are the same for all four. Group keys come first in Key, in the
    // order of Group.
    constexpr Key kSites[] = {kJobPrimarySiteKey, kJobSecondarySiteKey, kJobDataRecoverySiteKey};
    constexpr Key kParameters[] = {kJobMemberIDKey, kJobSiteIDKey, kJobRegIDKey, kJobAgentTypeKey};
    for (std::size_t group = 0; group < kGroups; ++group) {
      for (Key site : kSites) {
        built.fields.push_back({SettingsFieldKind::kProtected, {group, site}});
      }
      for (Key parameter : kParameters) {
        built.fields.push_back({SettingsFieldKind::kText, {group, kJobGetDataKey, parameter}});
      }
    }
    built.fields.push_back(SettingsField::integer(kCheckForJobKey));
    return built;
  }();
  return layout;
}

JobSettings::JobSettings() : SettingsRecord(sectionLayout()) {}

bool JobSettings::initWithDictionary(const PlistValue* section) {
  // A section that is not a dictionary has no entries to keep.
  const PlistDictionary* entries = section != nullptr ? section->asDictionary() : nullptr;
  jobSettingsDict_.set(entries != nullptr ? *entries : PlistDictionary{});
  return SettingsRecord::initWithDictionary(section);
}

PlistDictionary JobSettings::dictionary() {
  return jobSettingsDict_.get().value_or(PlistDictionary{});
}

}  // namespace osmi
