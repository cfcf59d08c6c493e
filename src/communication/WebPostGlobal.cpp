/*
 * Keeps the web-post table's path process-wide, reads the table file and writes it back. The path
 * is a function-local static under its own mutex, so every read and save uses whatever
 * useWebPostsPlist set last. getSharedInstance builds one shared instance and fills its
 * allSettingsDict from the file once. getWebPostSettingForName rereads the file on every call, so
 * it sees changes that the shared copy does not. saveWebPostGlobal writes an instance's dictionary
 * back to the current path.
 */
#include "communication/WebPostGlobal.h"

#include <mutex>

#include "platform/plist/PlistReader.h"
#include "platform/plist/PlistWriter.h"

namespace osmi {
namespace {

std::mutex& pathMutex() {
  static std::mutex mutex;
  return mutex;
}

// Starts as the default path on first use.
std::string& tablePath() {
  static std::string path = WebPostGlobal::kDefaultWebPostsPath;
  return path;
}

// Absent for a missing or unreadable file and for a root that is not a dictionary; otherwise the
// dictionary is moved out of the parsed root.
std::optional<platform::PlistDictionary> readTable(const std::string& path) {
  std::optional<platform::PlistValue> root = platform::readPlistFile(path);
  if (!root || root->asDictionary() == nullptr) {
    return std::nullopt;
  }
  return std::move(*root->asDictionary());
}

}  // namespace

WebPostGlobal::WebPostGlobal() : webPostInfo_(std::make_shared<WebPostSetting>()) {}

void WebPostGlobal::useWebPostsPlist(const std::string& path) {
  if (path.empty()) {
    return;
  }
  std::lock_guard<std::mutex> lock(pathMutex());
  tablePath() = path;
}

std::string WebPostGlobal::webPostsPlistPath() {
  std::lock_guard<std::mutex> lock(pathMutex());
  return tablePath();
}

WebPostGlobal* WebPostGlobal::getSharedInstance() {
  // The class lock makes the check and the fill below happen once. webPostsPlistPath takes the
  // separate path mutex, so the two locks never nest in the other order.
  static std::recursive_mutex classLock;
  static WebPostGlobal* shared = nullptr;
  std::lock_guard<std::recursive_mutex> lock(classLock);
  if (shared == nullptr) {
    // Lives until the process ends.
    shared = new WebPostGlobal();
    // A failed read leaves allSettingsDict absent; the instance is still returned and is never
    // filled again.
    setStaticInstance(shared, webPostsPlistPath());
  }
  return shared;
}

void WebPostGlobal::setStaticInstance(WebPostGlobal* instance, const std::string& fromPlistFile) {
  if (instance != nullptr) {
    instance->setAllSettingsDict(readTable(fromPlistFile));
  }
}

std::shared_ptr<WebPostSetting> WebPostGlobal::getWebPostSettingForName(
    const std::optional<std::string>& name) {
  const std::optional<platform::PlistDictionary> table = readTable(webPostsPlistPath());
  // An absent name gives null even when the table reads.
  if (!table || !name) {
    return nullptr;
  }
  const auto entry = table->find(*name);
  if (entry == table->end()) {
    return nullptr;
  }
  auto record = std::make_shared<WebPostSetting>();
  // A layout that is nil-when-missing makes initWithDictionary fail without a section, and that
  // failure gives null here.
  return record->initWithDictionary(&entry->second) ? record : nullptr;
}

bool WebPostGlobal::saveWebPostGlobal(WebPostGlobal* instance) {
  if (instance == nullptr) {
    return false;
  }
  std::optional<platform::PlistDictionary> all = instance->allSettingsDict();
  // With nothing read there is nothing to write: false, and the file is not touched.
  return all && platform::writePlistFileAtomically(webPostsPlistPath(), platform::PlistValue(*all));
}

}  // namespace osmi
