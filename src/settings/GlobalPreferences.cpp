#include "settings/GlobalPreferences.h"

#include <mutex>

#include "foundation/CustomLogger.h"
#include "platform/files/TrustedPath.h"
#include "platform/plist/PlistReader.h"
#include "platform/plist/PlistWriter.h"

namespace osmi {

using platform::PlistDictionary;
using platform::PlistValue;

namespace {

constexpr bool kWrittenBack = true;
constexpr bool kNotWrittenBack = false;

std::mutex& pathMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& settingsPath() {
  static std::string path = GlobalPreferences::kDefaultSettingsPath;
  return path;
}

std::string currentPath() {
  std::lock_guard<std::mutex> lock(pathMutex());
  return settingsPath();
}

// The settings pick the programs root runs and the folders it changes: a
// file that someone else than root could have put or changed on its way
// counts as missing.
std::optional<PlistValue> readTrustedSettings(const std::string& path) {
  const auto file = platform::openTrustedPath(path, platform::PathRule::kOnlyRootCanChange,
                                              platform::PathEnd::kDataFile);
  if (!file.fd) {
    if (!file.missing) {
      CustomLogger::MyCustomLog("+[GlobalPreferences setStaticInstance:]",
                                "settings file " + path + " treated as missing: " + file.why);
    }
    return std::nullopt;
  }
  return platform::readPlistFd(file.fd.get());
}

}  // namespace

// The twenty sections in the order a load visits them.
GlobalPreferences::GlobalPreferences()
    : steps_{
          {&controllerInfo_, kWrittenBack},              //  1 "controllerinfo"
          {&dcRegURL_, kWrittenBack},                    //  2 "dcregurl"
          {&machineInfo_, kWrittenBack},                 //  3 "machineinfo"
          {&disasterInfo_, kWrittenBack},                //  4 "datatodisasterrecovery"
          {&job_, kWrittenBack},                         //  5 "job"
          {&xmppRegURL_, kWrittenBack},                  //  6 "xmppregurl"
          {&macFodler_, kNotWrittenBack},                //  7 "macfolders"
          {&uninstallInfo_, kWrittenBack},               //  8 "uninstall"
          {&xmppRegInfo_, kWrittenBack},                 //  9 "xmppreginfo"
          {&lmiInfo_, kWrittenBack},                     // 10 "lmiinfo"
          {&macagentupdate_, kWrittenBack},              // 11 "macagentupdate"
          {&proxySettings_, kWrittenBack},               // 12 "proxysettings"
          {&keepAliveSettings_, kWrittenBack},           // 13 "keepalive"
          {&upTimeSettings_, kWrittenBack},              // 14 "uptime"
          {&setupVerCheckSettings_, kNotWrittenBack},    // 15 "setupversionckeckurl"
          {&dataPostSettings_, kWrittenBack},            // 16 "datapostsettings"
          {&cleanupSettings_, kWrittenBack},             // 17 "cleanupsettings"
          {&scriptEngineSettings_, kWrittenBack},        // 18 "scriptsettings"
          {&scriptSettingsCommunicator_, kWrittenBack},  // 19 "scriptsettingscommunicator"
          {&gatewaySettings_, kWrittenBack},             // 20 "gatewaysettings"
      } {}

GlobalPreferences* GlobalPreferences::getSharedInstance() {
  static std::recursive_mutex classLock;
  static GlobalPreferences* shared = nullptr;
  std::lock_guard<std::recursive_mutex> lock(classLock);
  if (shared == nullptr) {
    // Lives until the process ends.
    shared = new GlobalPreferences();
    setStaticInstance(shared);
  }
  return shared;
}

void GlobalPreferences::setStaticInstance(GlobalPreferences* instance) {
  if (instance != nullptr) {
    instance->loadSettings(readTrustedSettings(currentPath()));
  }
}

void GlobalPreferences::loadSettings(const std::optional<PlistValue>& root) {
  std::optional<PlistDictionary> all;
  if (root && root->asDictionary() != nullptr) {
    all = *root->asDictionary();
  }
  for (const Step& step : steps_) {
    std::shared_ptr<SettingsRecord> record = step.slot->record();
    if (!record) {
      continue;
    }
    const PlistValue* section = nullptr;
    if (all) {
      auto found = all->find(record->dictKey());
      section = found == all->end() ? nullptr : &found->second;
    }
    if (!record->initWithDictionary(section)) {
      step.slot->clear();
    }
  }
  setAllSettingsDict(std::move(all));
}

void GlobalPreferences::useSettingsPlist(const std::string& path) {
  if (path.empty()) {
    return;
  }
  std::lock_guard<std::mutex> lock(pathMutex());
  settingsPath() = path;
}

bool GlobalPreferences::saveGlobalPreferences(GlobalPreferences* instance) {
  if (instance == nullptr) {
    return false;
  }
  std::optional<PlistDictionary> all = instance->allSettingsDict();
  if (!all) {
    return false;
  }
  for (const Step& step : instance->steps_) {
    std::shared_ptr<SettingsRecord> record = step.slot->record();
    if (!step.writtenBack || !record) {
      continue;
    }
    PlistDictionary written = record->dictionary();
    // The record's entries go into the stored section, so keys the record
    // does not write (other programs', or values it could not read as its
    // kind) keep their stored values.
    PlistValue& section = (*all)[record->dictKey()];
    if (PlistDictionary* stored = section.asDictionary()) {
      for (auto& [key, value] : written) {
        stored->insert_or_assign(key, std::move(value));
      }
    } else {
      section = PlistValue(std::move(written));
    }
  }
  const bool saved = platform::writePlistFileAtomically(currentPath(), PlistValue(*all));
  instance->setAllSettingsDict(std::move(all));
  return saved;
}

}  // namespace osmi
