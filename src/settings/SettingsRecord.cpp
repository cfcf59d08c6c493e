/*
 * Implements the shared record: a static layout drives init, which sets key names and crypto
 * state, readSection, which fills one Slot per field, and dictionary, which rebuilds the section.
 * One mutex guards section key, key names and slots; loads and writes copy under it and work
 * unlocked, so accessors never see a half-read section. The layout is held by reference and must
 * outlive the record.
 */
#include "settings/SettingsRecord.h"

#include "foundation/EncryptionAES.h"
#include "platform/crypto/SettingsPassword.h"

namespace osmi {

using platform::PlistDictionary;
using platform::PlistValue;

// Sizes slots to the field count before init, so each field index of the layout is valid.
SettingsRecord::SettingsRecord(const SettingsLayout& layout)
    : layout_(layout), slots_(layout.fields.size()) {
  init();
}

// Defined here because the unique_ptr member needs the complete EncryptionAES type, which the
// header only forward-declares.
SettingsRecord::~SettingsRecord() = default;

// Values stay untouched, but earlier setDictKey and setKeyName calls are undone; ProxySettings
// gets the password and no cipher, as its re-encrypted fields use a temporary one.
void SettingsRecord::init() {
  const bool keepsCipher = hasKind(SettingsFieldKind::kProtected);
  const bool needsPassword = keepsCipher || hasKind(SettingsFieldKind::kReEncrypted);
  std::lock_guard<std::mutex> lock(mutex_);
  dictKey_ = layout_.dictKey;
  keyNames_ = layout_.keys;
  if (keepsCipher) {
    encrypter_ = std::make_unique<EncryptionAES>();
  }
  if (needsPassword) {
    keyStringToDecrypt_ = platform::settingsPassword();
  }
}

bool SettingsRecord::hasKind(SettingsFieldKind kind) const {
  for (const SettingsField& field : layout_.fields) {
    if (field.kind == kind) {
      return true;
    }
  }
  return false;
}

// kInPlace skips init, so renamed keys and the section key survive the load; a null section still
// reaches readSection.
bool SettingsRecord::initWithDictionary(const PlistValue* section) {
  switch (layout_.entry) {
    case SettingsEntry::kInPlace:
      break;
    case SettingsEntry::kNilWhenMissing:
      if (section == nullptr) {
        return false;
      }
      init();
      break;
    case SettingsEntry::kFresh:
      init();
      break;
  }
  // Every entry kind that gets here reads and replaces all slots, even when the section is null.
  readSection(section);
  return true;
}

// Follows the field's key indexes downward: path {4, 5} with keys "getdata", "memberid" yields
// section["getdata"]["memberid"]. Each index must be below keys.size().
const PlistValue* SettingsRecord::lookUp(const PlistValue* section, const SettingsField& field,
                                         const std::vector<std::string>& keys) const {
  // A section or nested entry that is not a dictionary reads as an empty one.
  const PlistValue* entry = section;
  for (std::size_t key : field.path) {
    entry = platform::valueForKey(entry, keys[key]);
  }
  return entry;
}

// Copies the key names under the lock, builds fresh slots unlocked, then swaps them in at once;
// values set before the load, including ciphertexts, are replaced.
void SettingsRecord::readSection(const PlistValue* section) {
  std::vector<std::string> keys;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keys = keyNames_;
  }
  std::vector<Slot> loaded(layout_.fields.size());
  for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
    const SettingsField& field = layout_.fields[i];
    const PlistValue* entry = lookUp(section, field, keys);
    Slot& slot = loaded[i];
    switch (field.kind) {
      case SettingsFieldKind::kText:
        slot.text = platform::textValue(entry);
        break;
      case SettingsFieldKind::kInteger:
        slot.integer = layout_.numbers == SettingsNumbers::kLongValue
                           ? platform::longValue(entry)
                           : platform::integerValue(entry);
        break;
      case SettingsFieldKind::kFlag:
        slot.flag = platform::boolValue(entry);
        break;
      case SettingsFieldKind::kDictionary:
        slot.dictionary = platform::dictionaryValue(entry);
        break;
      // Keeps the ciphertext so dictionary() writes back what was read; init made encrypter_
      // because a protected field exists.
      case SettingsFieldKind::kProtected:
        slot.cipherText = platform::textValue(entry);
        slot.text = encrypter_->decryptChilkat(slot.cipherText, keyStringToDecrypt_);
        break;
      case SettingsFieldKind::kReEncrypted:
        // A cipher for this load only; the ciphertext is not kept.
        slot.text = EncryptionAES().decryptChilkat(platform::textValue(entry), keyStringToDecrypt_);
        break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  slots_ = std::move(loaded);
}

// Snapshots slots and key names under the lock, then builds the section unlocked in field order; a
// later field with the same key overwrites an earlier one.
PlistDictionary SettingsRecord::dictionary() {
  std::vector<Slot> slots;
  std::vector<std::string> keys;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots = slots_;
    keys = keyNames_;
  }
  std::optional<EncryptionAES> cipher;
  PlistDictionary section;
  for (std::size_t i = 0; i < layout_.fields.size(); ++i) {
    const SettingsField& field = layout_.fields[i];
    // Nested fields are skipped: their values reach the file only inside the whole dictionary
    // field that holds them.
    if (!field.written || field.path.size() != 1) {
      continue;
    }
    const std::string& key = keys[field.path.front()];
    const Slot& slot = slots[i];
    std::optional<PlistValue> value;
    switch (field.kind) {
      case SettingsFieldKind::kText:
        // Unset texts, dictionaries and ciphertexts are left out; integers and flags are always
        // written, so an integer never loaded or set goes out as 0.
        if (slot.text) {
          value = *slot.text;
        }
        break;
      case SettingsFieldKind::kInteger:
        value = PlistValue::fromInteger(slot.integer);
        break;
      case SettingsFieldKind::kFlag:
        value = PlistValue::fromBool(slot.flag);
        break;
      case SettingsFieldKind::kDictionary:
        if (slot.dictionary) {
          value = *slot.dictionary;
        }
        break;
      case SettingsFieldKind::kProtected:
        if (slot.cipherText) {
          value = *slot.cipherText;
        }
        break;
      // Encrypts the current text afresh with the settings password; if encryption yields nothing,
      // the key is omitted.
      case SettingsFieldKind::kReEncrypted: {
        if (!cipher) {
          cipher.emplace();
        }
        std::optional<std::string> encrypted =
            cipher->encryptChilkat(slot.text, keyStringToDecrypt_);
        if (encrypted) {
          value = std::move(*encrypted);
        }
        break;
      }
    }
    if (value) {
      section.insert_or_assign(key, std::move(*value));
    }
  }
  return section;
}

std::string SettingsRecord::dictKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dictKey_;
}

void SettingsRecord::setDictKey(std::string dictKey) {
  std::lock_guard<std::mutex> lock(mutex_);
  dictKey_ = std::move(dictKey);
}

// Returns a copy of the member under the lock; field must be below the field count, as operator[]
// does no check.
template <class T>
T SettingsRecord::get(std::size_t field, T Slot::*member) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_[field].*member;
}

template <class T>
void SettingsRecord::put(std::size_t field, T Slot::*member, T value) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[field].*member = std::move(value);
}

std::optional<std::string> SettingsRecord::text(std::size_t field) const {
  return get(field, &Slot::text);
}
void SettingsRecord::setText(std::size_t field, std::optional<std::string> value) {
  put(field, &Slot::text, std::move(value));
}
std::optional<std::string> SettingsRecord::cipherText(std::size_t field) const {
  return get(field, &Slot::cipherText);
}
void SettingsRecord::setCipherText(std::size_t field, std::optional<std::string> value) {
  put(field, &Slot::cipherText, std::move(value));
}
int64_t SettingsRecord::integer(std::size_t field) const { return get(field, &Slot::integer); }
void SettingsRecord::setInteger(std::size_t field, int64_t value) {
  put(field, &Slot::integer, value);
}
bool SettingsRecord::flag(std::size_t field) const { return get(field, &Slot::flag); }
void SettingsRecord::setFlag(std::size_t field, bool value) { put(field, &Slot::flag, value); }
std::optional<PlistDictionary> SettingsRecord::dictionaryValue(std::size_t field) const {
  return get(field, &Slot::dictionary);
}
void SettingsRecord::setDictionaryValue(std::size_t field, std::optional<PlistDictionary> value) {
  put(field, &Slot::dictionary, std::move(value));
}

// key must be below the number of layout keys; a rename affects the next readSection and
// dictionary call.
std::string SettingsRecord::keyName(std::size_t key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keyNames_[key];
}

void SettingsRecord::setKeyName(std::size_t key, std::string name) {
  std::lock_guard<std::mutex> lock(mutex_);
  keyNames_[key] = std::move(name);
}

}  // namespace osmi
