#pragma once

#include <cstdint>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "controllerinfo": the member and site identifiers and two version
// numbers. Loaded in place.
class ControllerInfoSettings : public SettingsRecord {
 public:
  ControllerInfoSettings();

  int64_t memberId() const { return integer(kMemberId); }
  void setMemberId(int64_t value) { setInteger(kMemberId, value); }
  int64_t siteId() const { return integer(kSiteId); }
  void setSiteId(int64_t value) { setInteger(kSiteId, value); }
  int64_t versionNumber() const { return integer(kVersionNumber); }
  void setVersionNumber(int64_t value) { setInteger(kVersionNumber, value); }
  int64_t minVersion() const { return integer(kMinVersion); }
  void setMinVersion(int64_t value) { setInteger(kMinVersion, value); }

  std::string memberIdDictKey() const { return keyName(kMemberId); }
  void setMemberIdDictKey(std::string key) { setKeyName(kMemberId, std::move(key)); }
  std::string siteIdDictKey() const { return keyName(kSiteId); }
  void setSiteIdDictKey(std::string key) { setKeyName(kSiteId, std::move(key)); }
  std::string versionNumberDictKey() const { return keyName(kVersionNumber); }
  void setVersionNumberDictKey(std::string key) { setKeyName(kVersionNumber, std::move(key)); }
  std::string minVersionDictKey() const { return keyName(kMinVersion); }
  void setMinVersionDictKey(std::string key) { setKeyName(kMinVersion, std::move(key)); }

 private:
  // Each value's key name has the same index as the value.
  enum Field : std::size_t { kMemberId, kSiteId, kVersionNumber, kMinVersion };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
