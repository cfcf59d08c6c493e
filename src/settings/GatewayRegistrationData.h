#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/MacFolderSettings.h"
#include "settings/SettingsRecord.h"

namespace osmi {

class GatewayRegistrationData;

// The settings store as the gateway refresh works on it: its gateway and
// folder records, and a reload of the settings file into those same records.
class GatewaySettingsStore {
 public:
  virtual ~GatewaySettingsStore() = default;
  virtual std::shared_ptr<GatewayRegistrationData> gatewaySettings() const = 0;
  // Spelt as the agent names it everywhere; keep it.
  virtual std::shared_ptr<MacFolderSettings> macFodler() const = 0;
  // GlobalPreferences::setStaticInstance with this store.
  virtual void reload() = 0;
};

// Section "gatewaysettings": the gateway's address and port, three folder
// names and the day of the last gateway update. Loaded in place. Also the
// daily refresh, which runs the registration tool with "-gateway" unless
// the settings already hold today's (UTC) update.
class GatewayRegistrationData : public SettingsRecord {
 public:
  // Gives the shared store, which must outlive the record's use of it.
  using StoreSource = std::function<GatewaySettingsStore*()>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The refresh works on the shared GlobalPreferences, on the system clock.
  GatewayRegistrationData();
  GatewayRegistrationData(StoreSource sharedStore, Clock clock);

  // True when it ran fetchGatewayIP, false when the store's gateway record
  // already holds today's date.
  bool checkGatewayIP();
  // True when the store's gateway record (not this one, unless they are the
  // same) holds currentDate() in `updatedOn`, to the letter.
  bool checkForGatewayIPFetchToday();
  // Today in UTC as "MM/dd/yyyy".
  std::string currentDate() const;
  // Runs <install>/<executables>/osmi_register -gateway, reloads the store
  // and logs the gateway address it now holds.
  void fetchGatewayIP();

  OSMI_RECORD_TEXT(ipAddress, IpAddress, kIpAddress)
  OSMI_RECORD_INTEGER(portNumber, PortNumber, kPortNumber)
  OSMI_RECORD_TEXT(tpFolderName, TpFolderName, kTpFolderName)
  OSMI_RECORD_TEXT(agentFolderName, AgentFolderName, kAgentFolderName)
  OSMI_RECORD_TEXT(avFolderName, AvFolderName, kAvFolderName)
  OSMI_RECORD_TEXT(updatedOn, UpdatedOn, kUpdatedOn)

  // This record's key names end in "Key".
  std::string ipAddressKey() const { return keyName(kIpAddress); }
  void setIpAddressKey(std::string key) { setKeyName(kIpAddress, std::move(key)); }
  std::string portNumberKey() const { return keyName(kPortNumber); }
  void setPortNumberKey(std::string key) { setKeyName(kPortNumber, std::move(key)); }
  std::string tpFolderNameKey() const { return keyName(kTpFolderName); }
  void setTpFolderNameKey(std::string key) { setKeyName(kTpFolderName, std::move(key)); }
  std::string agentFolderNameKey() const { return keyName(kAgentFolderName); }
  void setAgentFolderNameKey(std::string key) { setKeyName(kAgentFolderName, std::move(key)); }
  std::string avFolderNameKey() const { return keyName(kAvFolderName); }
  void setAvFolderNameKey(std::string key) { setKeyName(kAvFolderName, std::move(key)); }
  std::string updatedOnKey() const { return keyName(kUpdatedOn); }
  void setUpdatedOnKey(std::string key) { setKeyName(kUpdatedOn, std::move(key)); }

 private:
  enum Field : std::size_t {
    kIpAddress,
    kPortNumber,
    kTpFolderName,
    kAgentFolderName,
    kAvFolderName,
    kUpdatedOn,
  };
  static const SettingsLayout& sectionLayout();

  // The store the refresh works on: none until the first checkGatewayIP.
  GatewaySettingsStore* store();

  StoreSource sharedStore_;
  Clock clock_;
  std::atomic<GatewaySettingsStore*> settings_{nullptr};
};

}  // namespace osmi
