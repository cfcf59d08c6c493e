#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecord.h"

namespace osmi {

// Section "macfolders": the agent's install folder and its sub-folders,
// relative to it. Fresh load: key names return to their constants at every
// load.
class MacFolderSettings : public SettingsRecord {
 public:
  MacFolderSettings();

  std::optional<std::string> agentInstallPathAbs() const { return text(kAgentInstallPathAbs); }
  void setAgentInstallPathAbs(std::optional<std::string> value) {
    setText(kAgentInstallPathAbs, std::move(value));
  }
  std::optional<std::string> configDirectRelative() const { return text(kConfigDirectRelative); }
  void setConfigDirectRelative(std::optional<std::string> value) {
    setText(kConfigDirectRelative, std::move(value));
  }
  std::optional<std::string> downloadDirRelative() const { return text(kDownloadDirRelative); }
  void setDownloadDirRelative(std::optional<std::string> value) {
    setText(kDownloadDirRelative, std::move(value));
  }
  std::optional<std::string> executableDirRelative() const { return text(kExecutableDirRelative); }
  void setExecutableDirRelative(std::optional<std::string> value) {
    setText(kExecutableDirRelative, std::move(value));
  }
  std::optional<std::string> tempDirRelative() const { return text(kTempDirRelative); }
  void setTempDirRelative(std::optional<std::string> value) {
    setText(kTempDirRelative, std::move(value));
  }
  std::optional<std::string> dataPostDirRelative() const { return text(kDataPostDirRelative); }
  void setDataPostDirRelative(std::optional<std::string> value) {
    setText(kDataPostDirRelative, std::move(value));
  }
  std::optional<std::string> dataDirRelative() const { return text(kDataDirRelative); }
  void setDataDirRelative(std::optional<std::string> value) {
    setText(kDataDirRelative, std::move(value));
  }
  std::optional<std::string> libDirRelative() const { return text(kLibDirRelative); }
  void setLibDirRelative(std::optional<std::string> value) {
    setText(kLibDirRelative, std::move(value));
  }
  std::optional<std::string> logDirRelative() const { return text(kLogDirRelative); }
  void setLogDirRelative(std::optional<std::string> value) {
    setText(kLogDirRelative, std::move(value));
  }

  std::string agentInstallPathAbsDictKey() const { return keyName(kAgentInstallPathAbs); }
  void setAgentInstallPathAbsDictKey(std::string key) {
    setKeyName(kAgentInstallPathAbs, std::move(key));
  }
  std::string configDirectRelativeDictKey() const { return keyName(kConfigDirectRelative); }
  void setConfigDirectRelativeDictKey(std::string key) {
    setKeyName(kConfigDirectRelative, std::move(key));
  }
  std::string downloadDirRelativeDictKey() const { return keyName(kDownloadDirRelative); }
  void setDownloadDirRelativeDictKey(std::string key) {
    setKeyName(kDownloadDirRelative, std::move(key));
  }
  std::string executableDirRelativeDictKey() const { return keyName(kExecutableDirRelative); }
  void setExecutableDirRelativeDictKey(std::string key) {
    setKeyName(kExecutableDirRelative, std::move(key));
  }
  std::string tempDirRelativeDictKey() const { return keyName(kTempDirRelative); }
  void setTempDirRelativeDictKey(std::string key) { setKeyName(kTempDirRelative, std::move(key)); }
  std::string dataPostDirRelativeDictKey() const { return keyName(kDataPostDirRelative); }
  void setDataPostDirRelativeDictKey(std::string key) {
    setKeyName(kDataPostDirRelative, std::move(key));
  }
  std::string dataDirRelativeDictKey() const { return keyName(kDataDirRelative); }
  void setDataDirRelativeDictKey(std::string key) { setKeyName(kDataDirRelative, std::move(key)); }
  std::string libDirRelativeDictKey() const { return keyName(kLibDirRelative); }
  void setLibDirRelativeDictKey(std::string key) { setKeyName(kLibDirRelative, std::move(key)); }
  std::string logDirRelativeDictKey() const { return keyName(kLogDirRelative); }
  void setLogDirRelativeDictKey(std::string key) { setKeyName(kLogDirRelative, std::move(key)); }

 private:
  enum Field : std::size_t {
    kAgentInstallPathAbs,
    kConfigDirectRelative,
    kDownloadDirRelative,
    kExecutableDirRelative,
    kTempDirRelative,
    kDataPostDirRelative,
    kDataDirRelative,
    kLibDirRelative,
    kLogDirRelative,
  };
  static const SettingsLayout& sectionLayout();
};

}  // namespace osmi
