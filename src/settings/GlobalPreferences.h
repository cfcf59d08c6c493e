#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PropertyList.h"
#include "settings/AtomicSlot.h"
#include "settings/ControllerInfoSettings.h"
#include "settings/LmiInfoSettings.h"
#include "settings/MacFolderSettings.h"
#include "settings/MachineInfoSettings.h"
#include "settings/ProxySettings.h"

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

  std::shared_ptr<ControllerInfoSettings> controllerInfo() const { return controllerInfo_.get(); }
  void setControllerInfo(std::shared_ptr<ControllerInfoSettings> record) {
    controllerInfo_.set(std::move(record));
  }
  // The property is spelled so.
  std::shared_ptr<MacFolderSettings> macFodler() const { return macFodler_.get(); }
  void setMacFodler(std::shared_ptr<MacFolderSettings> record) {
    macFodler_.set(std::move(record));
  }
  std::shared_ptr<MachineInfoSettings> machineInfo() const { return machineInfo_.get(); }
  void setMachineInfo(std::shared_ptr<MachineInfoSettings> record) {
    machineInfo_.set(std::move(record));
  }
  // Null once a load found no "lmiinfo".
  std::shared_ptr<LmiInfoSettings> lmiInfo() const { return lmiInfo_.get(); }
  void setLmiInfo(std::shared_ptr<LmiInfoSettings> record) { lmiInfo_.set(std::move(record)); }
  std::shared_ptr<ProxySettings> proxySettings() const { return proxySettings_.get(); }
  void setProxySettings(std::shared_ptr<ProxySettings> record) {
    proxySettings_.set(std::move(record));
  }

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
  RecordSlot<MachineInfoSettings> machineInfo_;
  RecordSlot<MacFolderSettings> macFodler_;
  RecordSlot<LmiInfoSettings> lmiInfo_;
  RecordSlot<ProxySettings> proxySettings_;
  AtomicSlot<std::optional<platform::PlistDictionary>> allSettingsDict_;

  // The sections in the order a load visits them.
  std::vector<Step> steps_;
};

}  // namespace osmi
