#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "lmiinfo": the four endpoint URLs of the LogMeIn handler's web
// posts, stored encrypted, and the names of their query parameters in the
// nested "getdata". Nil-when-missing: without the section the store drops
// the record.
class LmiInfoSettings : public SettingsRecord {
 public:
  LmiInfoSettings();

  // Decrypted URLs (the empty text when nothing decrypts) and their
  // ciphertexts as stored; the ciphertexts are what `dictionary` writes.
  OSMI_RECORD_SITE(permissionReqSite, PermissionReqSite, Encrp, kPermissionReqSite)
  OSMI_RECORD_SITE(installStatusSite, InstallStatusSite, Encrp, kInstallStatusSite)
  // Spelt as the settings file stores its key, "registerationsite".
  OSMI_RECORD_SITE(registerationSite, RegisterationSite, Encrp, kRegisterationSite)
  OSMI_RECORD_SITE(uninstallSite, UninstallSite, Encrp, kUninstallSite)

  // Names of query parameters, read from "getdata".
  OSMI_RECORD_GETDATA()

 private:
  enum Field : std::size_t {
    kPermissionReqSite,
    kInstallStatusSite,
    kRegisterationSite,
    kUninstallSite,
    kGetData,
    kMemberID,
    kSiteID,
    kRegID,
    kAgentType,
  };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
