#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace osmi::platform {

class PlistValue;

// Deepest nesting of dictionaries and arrays that is read or written.
constexpr std::size_t kMaxPlistDepth = 200;

// Keys stay sorted, so a dictionary writes its keys in the order Foundation
// writes them.
using PlistDictionary = std::map<std::string, PlistValue>;
using PlistArray = std::vector<PlistValue>;
using PlistData = std::vector<uint8_t>;

// A moment as property lists keep it: seconds since 2001-01-01 00:00:00 UTC.
struct PlistDate {
  double secondsSinceReferenceDate = 0;
  bool operator==(const PlistDate&) const = default;
};

// One property-list object. There is no null object: a missing entry is a
// null pointer or an empty optional at the place that looks it up, never a
// PlistValue.
class PlistValue {
 public:
  enum class Type { kDictionary, kArray, kText, kInteger, kReal, kBoolean, kDate, kData };

  // An empty dictionary.
  PlistValue();
  PlistValue(PlistDictionary dictionary);  // NOLINT: implicit on purpose
  PlistValue(PlistArray array);            // NOLINT
  PlistValue(std::string text);            // NOLINT
  PlistValue(const char* text);            // NOLINT

  static PlistValue fromInteger(int64_t value);
  static PlistValue fromReal(double value);
  static PlistValue fromBool(bool value);
  static PlistValue fromDate(PlistDate value);
  static PlistValue fromData(PlistData value);

  Type type() const { return static_cast<Type>(value_.index()); }

  // The value when it is of that type, else null.
  const PlistDictionary* asDictionary() const { return std::get_if<PlistDictionary>(&value_); }
  PlistDictionary* asDictionary() { return std::get_if<PlistDictionary>(&value_); }
  const PlistArray* asArray() const { return std::get_if<PlistArray>(&value_); }
  PlistArray* asArray() { return std::get_if<PlistArray>(&value_); }
  const std::string* asText() const { return std::get_if<std::string>(&value_); }
  const int64_t* asInteger() const { return std::get_if<int64_t>(&value_); }
  const double* asReal() const { return std::get_if<double>(&value_); }
  const bool* asBool() const { return std::get_if<bool>(&value_); }
  const PlistDate* asDate() const { return std::get_if<PlistDate>(&value_); }
  const PlistData* asData() const { return std::get_if<PlistData>(&value_); }

  bool operator==(const PlistValue& other) const;

 private:
  // Order matches Type.
  using Storage = std::variant<PlistDictionary, PlistArray, std::string, int64_t, double, bool,
                               PlistDate, PlistData>;
  explicit PlistValue(Storage value) : value_(std::move(value)) {}

  Storage value_;
};

// Readings of property-list objects as Foundation gives them to the settings
// records. Every one takes a null pointer for a missing entry.

// `valueForKey:` on a dictionary: the entry, or null when `dictionary` is
// null, not a dictionary or lacks the key.
const PlistValue* valueForKey(const PlistValue* dictionary, const std::string& key);

// The entry as text: absent unless it is a text.
std::optional<std::string> textValue(const PlistValue* value);

// The entry as a dictionary: absent unless it is one.
std::optional<PlistDictionary> dictionaryValue(const PlistValue* value);

// `longValue`: an integer as it is, a real cut toward zero (saturated at the
// 64-bit range, NaN as 0), a boolean as 1 or 0; anything else 0.
int64_t longValue(const PlistValue* value);

// `integerValue`: a number as `longValue`; a text gives the decimal integer
// at its start (leading white space and one sign allowed, saturated at the
// 64-bit range), or 0 when it does not begin with one; anything else 0.
int64_t integerValue(const PlistValue* value);

// `boolValue`: a boolean as it is; a number true when not zero; a text true
// when, after leading white space, an optional sign and any zeros, its next
// character is Y, y, T, t or a digit 1 to 9; anything else false.
bool boolValue(const PlistValue* value);

}  // namespace osmi::platform
