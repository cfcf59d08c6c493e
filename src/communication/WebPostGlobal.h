#pragma once

#include <memory>
#include <optional>
#include <string>

#include "communication/WebPostSetting.h"
#include "platform/plist/PropertyList.h"
#include "settings/AtomicSlot.h"

namespace osmi {

// The agent's web-post table: a property list whose top-level keys name
// web posts, each with its section of WebPostSetting keys.
class WebPostGlobal {
 public:
  // webPostInfo is an empty record; nothing is read.
  WebPostGlobal();
  WebPostGlobal(const WebPostGlobal&) = delete;
  WebPostGlobal& operator=(const WebPostGlobal&) = delete;

  // The shared instance, made and filled from the table file on the first
  // call (under the class's lock); never null, never reloaded.
  static WebPostGlobal* getSharedInstance();

  // instance's allSettingsDict := the dictionary in the file at
  // fromPlistFile, absent when the file is missing or holds no dictionary.
  static void setStaticInstance(WebPostGlobal* instance, const std::string& fromPlistFile);

  // A new record for the named post, read afresh from the table file; null
  // when the file or the entry is missing.
  static std::shared_ptr<WebPostSetting> getWebPostSettingForName(
      const std::optional<std::string>& name);

  // Writes instance's allSettingsDict to the table file as an XML property
  // list, atomically. False when there is nothing to write or the write
  // failed (the file is then unchanged).
  static bool saveWebPostGlobal(WebPostGlobal* instance);

  // Replaces the table file's path for every later read and save (tests,
  // other layouts). An empty path is ignored.
  static void useWebPostsPlist(const std::string& path);
  static std::string webPostsPlistPath();

  static constexpr const char* kDefaultWebPostsPath =
      "/opt/local/share/osmira_mac/config/webposts.plist";

  // Made by the constructor; nothing fills it.
  std::shared_ptr<WebPostSetting> webPostInfo() const { return webPostInfo_.get(); }
  void setWebPostInfo(std::shared_ptr<WebPostSetting> record) {
    webPostInfo_.set(std::move(record));
  }
  // The whole table as read; absent when the file was missing or unusable.
  std::optional<platform::PlistDictionary> allSettingsDict() const {
    return allSettingsDict_.get();
  }
  void setAllSettingsDict(std::optional<platform::PlistDictionary> dictionary) {
    allSettingsDict_.set(std::move(dictionary));
  }

 private:
  AtomicSlot<std::shared_ptr<WebPostSetting>> webPostInfo_;
  AtomicSlot<std::optional<platform::PlistDictionary>> allSettingsDict_;
};

}  // namespace osmi
