#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/plist/PropertyList.h"

// Accessor pairs for a record class, made from the constant of a field (an
// index into the layout's fields) or, for key names, of a key (an index into
// the layout's keys):
//   OSMI_RECORD_TEXT(name, Name, field)        name() / setName(), a text
//   OSMI_RECORD_CIPHER_TEXT(name, Name, field) the same field's ciphertext
//   OSMI_RECORD_FLAG / _INTEGER / _DICTIONARY  the other kinds, the same way
//   OSMI_RECORD_KEY_NAME(name, Name, index)    nameDictKey() / setNameDictKey()
// The forms below take one constant for both, for records whose fields and
// keys run in the same order. KEYED adds the key-name pair; OSMI_RECORD_SITE
// is an encrypted site: text, ciphertext under name##suffix, key name.
// OSMI_RECORD_GETDATA_IDS() and OSMI_RECORD_GETDATA() give "getdata" with the
// member and site (and reg and agent type) parameter names, from the fields
// kGetData, kMemberID, kSiteID, kRegID, kAgentType.
#define OSMI_RECORD_TEXT(name, Name, field)                       \
  std::optional<std::string> name() const { return text(field); } \
  void set##Name(std::optional<std::string> value) { setText(field, std::move(value)); }
#define OSMI_RECORD_CIPHER_TEXT(name, Name, field)                      \
  std::optional<std::string> name() const { return cipherText(field); } \
  void set##Name(std::optional<std::string> value) { setCipherText(field, std::move(value)); }
#define OSMI_RECORD_FLAG(name, Name, field) \
  bool name() const { return flag(field); } \
  void set##Name(bool value) { setFlag(field, value); }
#define OSMI_RECORD_INTEGER(name, Name, field)    \
  int64_t name() const { return integer(field); } \
  void set##Name(int64_t value) { setInteger(field, value); }
#define OSMI_RECORD_DICTIONARY(name, Name, field)                                          \
  std::optional<platform::PlistDictionary> name() const { return dictionaryValue(field); } \
  void set##Name(std::optional<platform::PlistDictionary> value) {                         \
    setDictionaryValue(field, std::move(value));                                           \
  }
#define OSMI_RECORD_KEY_NAME(name, Name, index)                \
  std::string name##DictKey() const { return keyName(index); } \
  void set##Name##DictKey(std::string key) { setKeyName(index, std::move(key)); }
#define OSMI_RECORD_KEYED_TEXT(name, Name, field) \
  OSMI_RECORD_TEXT(name, Name, field)             \
  OSMI_RECORD_KEY_NAME(name, Name, field)
#define OSMI_RECORD_KEYED_FLAG(name, Name, field) \
  OSMI_RECORD_FLAG(name, Name, field)             \
  OSMI_RECORD_KEY_NAME(name, Name, field)
#define OSMI_RECORD_KEYED_INTEGER(name, Name, field) \
  OSMI_RECORD_INTEGER(name, Name, field)             \
  OSMI_RECORD_KEY_NAME(name, Name, field)
#define OSMI_RECORD_SITE(name, Name, suffix, field) \
  OSMI_RECORD_KEYED_TEXT(name, Name, field)         \
  OSMI_RECORD_CIPHER_TEXT(name##suffix, Name##suffix, field)
#define OSMI_RECORD_GETDATA_IDS()                       \
  OSMI_RECORD_DICTIONARY(getData, GetData, kGetData)    \
  OSMI_RECORD_KEY_NAME(getData, GetData, kGetData)      \
  OSMI_RECORD_KEYED_TEXT(memberID, MemberID, kMemberID) \
  OSMI_RECORD_KEYED_TEXT(siteID, SiteID, kSiteID)
#define OSMI_RECORD_GETDATA()                  \
  OSMI_RECORD_GETDATA_IDS()                    \
  OSMI_RECORD_KEYED_TEXT(regID, RegID, kRegID) \
  OSMI_RECORD_KEYED_TEXT(agentType, AgentType, kAgentType)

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
