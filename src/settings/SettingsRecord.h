#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/PropertyList.h"

namespace osmi {

class EncryptionAES;

// What a load does before it reads the section.
enum class SettingsEntry {
  kInPlace,         // reads into the record as it is
  kNilWhenMissing,  // without a section the record leaves the store
  kFresh,           // resets key names (and cipher) first, every time
};

// How the record reads its integers.
enum class SettingsNumbers { kLongValue, kIntegerValue };

// How one value sits in the section.
enum class SettingsFieldKind {
  kText,        // text as stored
  kInteger,     // integer, read with the record's number reading
  kFlag,        // boolean, read with boolValue
  kDictionary,  // a nested dictionary as stored ("getdata")
  kProtected,   // ciphertext kept as stored beside its decryption; written back as stored
  kReEncrypted  // decrypted on load without keeping the ciphertext; encrypted afresh on write
};

// One value of a record: its kind and where it is found, as indexes into the
// record's key-name properties from the section down to the entry.
struct SettingsField {
  SettingsFieldKind kind;
  std::vector<std::size_t> path;
  bool written = true;  // put into `dictionary` (top-level entries only)

  static SettingsField text(std::size_t key) { return {SettingsFieldKind::kText, {key}}; }
  static SettingsField integer(std::size_t key) { return {SettingsFieldKind::kInteger, {key}}; }
  static SettingsField flag(std::size_t key) { return {SettingsFieldKind::kFlag, {key}}; }
  static SettingsField dictionary(std::size_t key) {
    return {SettingsFieldKind::kDictionary, {key}};
  }
  static SettingsField protectedText(std::size_t key) {
    return {SettingsFieldKind::kProtected, {key}};
  }
  static SettingsField reEncrypted(std::size_t key) {
    return {SettingsFieldKind::kReEncrypted, {key}};
  }
  // A text read from a nested dictionary of the section.
  static SettingsField textIn(std::size_t dictionaryKey, std::size_t key) {
    return {SettingsFieldKind::kText, {dictionaryKey, key}};
  }
  SettingsField notWritten() const {
    SettingsField copy = *this;
    copy.written = false;
    return copy;
  }
};

// Everything a record declares: its section, how it loads, its key names
// and its values. One per record class, built once.
struct SettingsLayout {
  std::string dictKey;
  SettingsEntry entry;
  SettingsNumbers numbers;
  std::vector<std::string> keys;      // the constants `init` puts into the key-name properties
  std::vector<SettingsField> fields;  // the values, in the order `dictionary` writes them
};

// The shared shape of every settings record: section key, key-name
// properties, typed values and ciphertexts, read from and written to one
// section of the settings file. Accessors are indivisible one by one.
class SettingsRecord {
 public:
  virtual ~SettingsRecord();
  SettingsRecord(const SettingsRecord&) = delete;
  SettingsRecord& operator=(const SettingsRecord&) = delete;

  std::string dictKey() const;
  void setDictKey(std::string dictKey);

  // Loads the section (null when the file or the section is absent). False
  // only for a nil-when-missing record given no section: the store then
  // drops it. Never fails otherwise, whatever the section holds.
  virtual bool initWithDictionary(const platform::PlistValue* section);

  // The section rebuilt from the record.
  virtual platform::PlistDictionary dictionary();

 protected:
  // Runs `init`: section key, key names and, where the record has protected
  // values, its cipher and the settings password.
  explicit SettingsRecord(const SettingsLayout& layout);

  // Sets the section key and key names to their constants again and makes
  // a new cipher; values stay as they are.
  void init();

  // Accessors by field (the index into layout().fields) or key (the index
  // into layout().keys).
  std::optional<std::string> text(std::size_t field) const;
  void setText(std::size_t field, std::optional<std::string> value);
  std::optional<std::string> cipherText(std::size_t field) const;
  void setCipherText(std::size_t field, std::optional<std::string> value);
  int64_t integer(std::size_t field) const;
  void setInteger(std::size_t field, int64_t value);
  bool flag(std::size_t field) const;
  void setFlag(std::size_t field, bool value);
  std::optional<platform::PlistDictionary> dictionaryValue(std::size_t field) const;
  void setDictionaryValue(std::size_t field, std::optional<platform::PlistDictionary> value);
  std::string keyName(std::size_t key) const;
  void setKeyName(std::size_t key, std::string name);

  const SettingsLayout& layout() const { return layout_; }

 private:
  struct Slot {
    std::optional<std::string> text;
    std::optional<std::string> cipherText;
    int64_t integer = 0;
    bool flag = false;
    std::optional<platform::PlistDictionary> dictionary;
  };

  template <class T>
  T get(std::size_t field, T Slot::*member) const;
  template <class T>
  void put(std::size_t field, T Slot::*member, T value);
  bool hasKind(SettingsFieldKind kind) const;
  const platform::PlistValue* lookUp(const platform::PlistValue* section,
                                     const SettingsField& field,
                                     const std::vector<std::string>& keys) const;
  void readSection(const platform::PlistValue* section);

  const SettingsLayout& layout_;
  mutable std::mutex mutex_;
  std::string dictKey_;
  std::vector<std::string> keyNames_;
  std::vector<Slot> slots_;
  std::unique_ptr<EncryptionAES> encrypter_;
  std::string keyStringToDecrypt_;
};

}  // namespace osmi
