/*
 * Implements the gateway section record and its daily refresh. checkGatewayIP binds a store from
 * the injected source and compares that store's gateway updatedOn with today's UTC date from the
 * injected clock. When they differ it calls fetchGatewayIP, which builds the registration tool's
 * path from the folder record, runs it only if the path is absolute and trusted, reloads the store
 * and logs the address now held. The default constructor wires the shared GlobalPreferences and
 * the system clock.
 */
#include "settings/GatewayRegistrationData.h"

#include "foundation/CustomLogger.h"
#include "platform/files/TrustedPath.h"
#include "platform/process/Subprocess.h"
#include "platform/text/Describe.h"
#include "platform/time/FixedDateFormat.h"
#include "settings/GlobalPreferences.h"

namespace osmi {

namespace {

// Used as the source name of each log message below.
const std::string kCheckSignature = "-[GatewayRegistrationData checkGatewayIP]";
const std::string kFetchSignature = "-[GatewayRegistrationData fetchGatewayIP]";

// The shared GlobalPreferences as the refresh sees it.
class SharedPreferences final : public GatewaySettingsStore {
 public:
  // Each call asks for the shared instance at that moment rather than holding one.
  std::shared_ptr<GatewayRegistrationData> gatewaySettings() const override {
    return GlobalPreferences::getSharedInstance()->gatewaySettings();
  }
  std::shared_ptr<MacFolderSettings> macFodler() const override {
    return GlobalPreferences::getSharedInstance()->macFodler();
  }
  // Reads the settings file again into the shared instance's existing records.
  void reload() override {
    GlobalPreferences::setStaticInstance(GlobalPreferences::getSharedInstance());
  }
};

GatewaySettingsStore* sharedPreferences() {
  static SharedPreferences view;           // as long-lived as the shared store
  GlobalPreferences::getSharedInstance();  // its first use loads the settings file
  return &view;
}

}  // namespace

const SettingsLayout& GatewayRegistrationData::sectionLayout() {
  using F = SettingsField;
  static const SettingsLayout layout{
      "gatewaysettings",
      SettingsEntry::kInPlace,
      SettingsNumbers::kLongValue,
      {"ipaddress", "portnumber", "tpfoldername", "agentfoldername", "avfoldername", "updatedon"},
      {F::text(kIpAddress), F::integer(kPortNumber), F::text(kTpFolderName),
       F::text(kAgentFolderName), F::text(kAvFolderName), F::text(kUpdatedOn)},
  };
  return layout;
}

GatewayRegistrationData::GatewayRegistrationData()
    : GatewayRegistrationData(sharedPreferences, std::chrono::system_clock::now) {}

GatewayRegistrationData::GatewayRegistrationData(StoreSource sharedStore, Clock clock)
    : SettingsRecord(sectionLayout()),
      sharedStore_(std::move(sharedStore)),
      clock_(std::move(clock)) {}

std::string GatewayRegistrationData::currentDate() const {
  // Month and day are zero-padded and the year has four digits, all in UTC, so the result does not
  // depend on the local time zone.
  return platform::formatFixedPattern("MM/dd/yyyy", clock_(), "UTC");
}

bool GatewayRegistrationData::checkForGatewayIPFetchToday() {
  // Null until a check or fetch has bound a store; an unbound record reports "not fetched today".
  GatewaySettingsStore* settings = settings_.load();
  if (settings == nullptr) {
    return false;
  }
  std::shared_ptr<GatewayRegistrationData> gateway = settings->gatewaySettings();
  // A missing gateway record and a missing date both count as not today. Matching is exact string
  // equality, so a date stored in any other format never matches.
  const std::optional<std::string> updated = gateway ? gateway->updatedOn() : std::nullopt;
  return updated && *updated == currentDate();
}

bool GatewayRegistrationData::checkGatewayIP() {
  CustomLogger::MyCustomLog(kCheckSignature, "Gateway IP Check");
  // Rebinds on every check. If the source gives null, the check fails and the fetch then returns
  // early.
  settings_ = sharedStore_();
  if (checkForGatewayIPFetchToday()) {
    return false;
  }
  CustomLogger::MyCustomLog(kCheckSignature, "Gateway ip not updated..");
  fetchGatewayIP();
  return true;
}

// Binds lazily, so fetchGatewayIP also works when called alone.
GatewaySettingsStore* GatewayRegistrationData::store() {
  GatewaySettingsStore* settings = settings_.load();
  if (settings == nullptr) {
    // Run before any check: work on the shared store, as a check would.
    settings = sharedStore_();
    settings_ = settings;
  }
  return settings;
}

void GatewayRegistrationData::fetchGatewayIP() {
  CustomLogger::MyCustomLog(kFetchSignature, "Fetching gateway ip");
  GatewaySettingsStore* settings = store();
  if (settings == nullptr) {
    return;
  }
  std::shared_ptr<MacFolderSettings> folders = settings->macFodler();
  const std::optional<std::string> installPath =
      folders ? folders->agentInstallPathAbs() : std::nullopt;
  const std::optional<std::string> executables =
      folders ? folders->executableDirRelative() : std::nullopt;
  const std::string tool =
      platform::describe(installPath) + "/" + platform::describe(executables) + "/osmi_register";
  // A folder missing from the settings leaves a relative path, which would
  // run whatever lies under the working folder: not run then; nor a program
  // that someone else than root could have put or changed. The exit status
  // says nothing; the reloaded address does.
  if (tool.front() == '/') {
    // Stays empty when the trust check gives no reason; the refusal then goes unlogged.
    std::string why;
    if (platform::isTrustedProgram(tool, &why)) {
      // Waits for the tool to finish; its result is ignored.
      platform::runAndWait({tool, "-gateway"});
    } else if (!why.empty()) {
      CustomLogger::MyCustomLog(kFetchSignature, "not running " + tool + ": " + why);
    }
  }

  // Runs whether or not the tool ran, so the log reflects the file as it now stands.
  settings->reload();
  std::shared_ptr<GatewayRegistrationData> gateway = settings->gatewaySettings();
  const std::optional<std::string> address = gateway ? gateway->ipAddress() : std::nullopt;
  // An empty address counts as a failure, the same as a missing one.
  if (address && !address->empty()) {
    CustomLogger::MyCustomLog(kFetchSignature, "Updated Gateway IpAdress is " + *address);
  } else {
    CustomLogger::MyCustomLog(kFetchSignature, "Gateway ip update failed..!!");
  }
}

}  // namespace osmi
