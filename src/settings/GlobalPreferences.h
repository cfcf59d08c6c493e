#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PropertyList.h"
#include "settings/AtomicSlot.h"
#include "settings/CleanupSettings.h"
#include "settings/ControllerInfoSettings.h"
#include "settings/DCRegURLSettings.h"
#include "settings/DataPostSettings.h"
#include "settings/DateToDisasterRecoverySettings.h"
#include "settings/GatewayRegistrationData.h"
#include "settings/JobSettings.h"
#include "settings/KeepAliveSettings.h"
#include "settings/LmiInfoSettings.h"
#include "settings/MacAgentUpdateSettings.h"
#include "settings/MacFolderSettings.h"
#include "settings/MachineInfoSettings.h"
#include "settings/ProxySettings.h"
#include "settings/ScriptEngineSettings.h"
#include "settings/ScriptSettingsCommunicator.h"
#include "settings/SetupVersionCheckSettings.h"
#include "settings/UninstallSettings.h"
#include "settings/UpTimeSettings.h"
#include "settings/XmppRegURLSettings.h"
#include "settings/XmppRegisterInfo.h"

namespace osmi {

// The process's one view of the agent's settings file: one record per
// section, the file's whole root dictionary, reload on demand and save.
class GlobalPreferences {
 public:
  // Creates every record with its `init`; reads nothing.
  GlobalPreferences();
  GlobalPreferences(const GlobalPreferences&) = delete;
  GlobalPreferences& operator=(const GlobalPreferences&) = delete;

  // The shared store, created and loaded on the first call (under the
  // class's lock); never null, never replaced.
  static GlobalPreferences* getSharedInstance();

  // Reads the settings file at the current path into `instance`'s own
  // records. A property that a nil-when-missing load emptied stays empty.
  // The file, and every folder above it, must be root's (or ours) and
  // writable by nobody else, unless sticky; one that is not counts as
  // missing, with a log line naming what failed.
  static void setStaticInstance(GlobalPreferences* instance);

  // Replaces the path of every later load and save. An empty path is
  // ignored.
  static void useSettingsPlist(const std::string& path);

  // Writes the records back into the file as an XML property list,
  // atomically. False when the last load found no usable file or the write
  // failed (the file is then unchanged).
  static bool saveGlobalPreferences(GlobalPreferences* instance);

  // What setStaticInstance does once it has read the file: `root` is the
  // parsed file, absent when there is no usable one.
  void loadSettings(const std::optional<platform::PlistValue>& root);

  static constexpr const char* kDefaultSettingsPath =
      "/opt/local/share/osmira_mac/config/settings.plist";

  // One record per section, in the order a load visits them. Records with
  // a nil-when-missing load read null once a load found no section.
#define OSMI_STORE_PROPERTY(Record, getter, setter)                  \
  std::shared_ptr<Record> getter() const { return getter##_.get(); } \
  void setter(std::shared_ptr<Record> record) { getter##_.set(std::move(record)); }
  OSMI_STORE_PROPERTY(ControllerInfoSettings, controllerInfo, setControllerInfo)
  OSMI_STORE_PROPERTY(DCRegURLSettings, dcRegURL, setDcRegURL)
  OSMI_STORE_PROPERTY(MachineInfoSettings, machineInfo, setMachineInfo)
  OSMI_STORE_PROPERTY(DateToDisasterRecoverySettings, disasterInfo, setDisasterInfo)
  OSMI_STORE_PROPERTY(JobSettings, job, setJob)
  OSMI_STORE_PROPERTY(XmppRegURLSettings, xmppRegURL, setXmppRegURL)
  // Spelt as the agent names it everywhere; keep it.
  OSMI_STORE_PROPERTY(MacFolderSettings, macFodler, setMacFodler)
  OSMI_STORE_PROPERTY(UninstallSettings, uninstallInfo, setUninstallInfo)
  OSMI_STORE_PROPERTY(XmppRegisterInfo, xmppRegInfo, setXmppRegInfo)
  OSMI_STORE_PROPERTY(LmiInfoSettings, lmiInfo, setLmiInfo)
  OSMI_STORE_PROPERTY(MacAgentUpdateSettings, macagentupdate, setMacagentupdate)
  OSMI_STORE_PROPERTY(ProxySettings, proxySettings, setProxySettings)
  OSMI_STORE_PROPERTY(KeepAliveSettings, keepAliveSettings, setKeepAliveSettings)
  OSMI_STORE_PROPERTY(UpTimeSettings, upTimeSettings, setUpTimeSettings)
  OSMI_STORE_PROPERTY(SetupVersionCheckSettings, setupVerCheckSettings, setSetupVerCheckSettings)
  OSMI_STORE_PROPERTY(DataPostSettings, dataPostSettings, setDataPostSettings)
  OSMI_STORE_PROPERTY(CleanupSettings, cleanupSettings, setCleanupSettings)
  OSMI_STORE_PROPERTY(ScriptEngineSettings, scriptEngineSettings, setScriptEngineSettings)
  OSMI_STORE_PROPERTY(ScriptSettingsCommunicator, scriptSettingsCommunicator,
                      setScriptSettingsCommunicator)
  OSMI_STORE_PROPERTY(GatewayRegistrationData, gatewaySettings, setGatewaySettings)
#undef OSMI_STORE_PROPERTY

  // The root dictionary as last loaded; absent when that load found no
  // usable file.
  std::optional<platform::PlistDictionary> allSettingsDict() const {
    return allSettingsDict_.get();
  }
  void setAllSettingsDict(std::optional<platform::PlistDictionary> dictionary) {
    allSettingsDict_.set(std::move(dictionary));
  }

 private:
  struct Step {
    RecordSlotBase* slot;
    bool writtenBack;
  };

  RecordSlot<ControllerInfoSettings> controllerInfo_;
  RecordSlot<DCRegURLSettings> dcRegURL_;
  RecordSlot<MachineInfoSettings> machineInfo_;
  RecordSlot<DateToDisasterRecoverySettings> disasterInfo_;
  RecordSlot<JobSettings> job_;
  RecordSlot<XmppRegURLSettings> xmppRegURL_;
  RecordSlot<MacFolderSettings> macFodler_;
  RecordSlot<UninstallSettings> uninstallInfo_;
  RecordSlot<XmppRegisterInfo> xmppRegInfo_;
  RecordSlot<LmiInfoSettings> lmiInfo_;
  RecordSlot<MacAgentUpdateSettings> macagentupdate_;
  RecordSlot<ProxySettings> proxySettings_;
  RecordSlot<KeepAliveSettings> keepAliveSettings_;
  RecordSlot<UpTimeSettings> upTimeSettings_;
  RecordSlot<SetupVersionCheckSettings> setupVerCheckSettings_;
  RecordSlot<DataPostSettings> dataPostSettings_;
  RecordSlot<CleanupSettings> cleanupSettings_;
  RecordSlot<ScriptEngineSettings> scriptEngineSettings_;
  RecordSlot<ScriptSettingsCommunicator> scriptSettingsCommunicator_;
  RecordSlot<GatewayRegistrationData> gatewaySettings_;
  AtomicSlot<std::optional<platform::PlistDictionary>> allSettingsDict_;

  // The sections in the order a load visits them.
  std::vector<Step> steps_;
};

}  // namespace osmi
