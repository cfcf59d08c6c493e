/*
 * Builds PlistValue objects and gives Foundation-style readings of them. Every reading accepts a
 * null pointer as a missing entry and falls back to null, absent, 0 or false. The numeric readings
 * convert between integers, reals, booleans and, for integerValue, text. They saturate at the
 * 64-bit range instead of overflowing, and helpers in the anonymous namespace do the text parsing.
 */
#include "platform/plist/PropertyList.h"

#include <cmath>
#include <limits>

namespace osmi::platform {

// The default object is an empty dictionary, as there is no null object.
PlistValue::PlistValue() : value_(PlistDictionary{}) {}
PlistValue::PlistValue(PlistDictionary dictionary) : value_(std::move(dictionary)) {}
PlistValue::PlistValue(PlistArray array) : value_(std::move(array)) {}
PlistValue::PlistValue(std::string text) : value_(std::move(text)) {}
PlistValue::PlistValue(const char* text) : value_(std::string(text)) {}

// The private Storage constructor picks the variant alternative from the argument's type, so
// fromInteger(1) is kInteger and fromReal(1) is kReal.
PlistValue PlistValue::fromInteger(int64_t value) { return PlistValue(Storage(value)); }
PlistValue PlistValue::fromReal(double value) { return PlistValue(Storage(value)); }
PlistValue PlistValue::fromBool(bool value) { return PlistValue(Storage(value)); }
PlistValue PlistValue::fromDate(PlistDate value) { return PlistValue(Storage(value)); }
PlistValue PlistValue::fromData(PlistData value) { return PlistValue(Storage(std::move(value))); }

// Variant equality: objects of different types are never equal (integer 1 is not real 1.0), and
// dictionaries and arrays compare element by element.
bool PlistValue::operator==(const PlistValue& other) const { return value_ == other.value_; }

const PlistValue* valueForKey(const PlistValue* dictionary, const std::string& key) {
  if (dictionary == nullptr) {
    return nullptr;
  }
  const PlistDictionary* entries = dictionary->asDictionary();
  if (entries == nullptr) {
    return nullptr;
  }
  auto found = entries->find(key);
  // The pointer goes into the dictionary and stays usable only while that dictionary lives
  // unchanged.
  return found == entries->end() ? nullptr : &found->second;
}

std::optional<std::string> textValue(const PlistValue* value) {
  if (value == nullptr || value->asText() == nullptr) {
    return std::nullopt;
  }
  return *value->asText();
}

std::optional<PlistDictionary> dictionaryValue(const PlistValue* value) {
  if (value == nullptr || value->asDictionary() == nullptr) {
    return std::nullopt;
  }
  // Returns a copy of the whole dictionary, not a view.
  return *value->asDictionary();
}

namespace {

// Cuts toward zero: 3.9 gives 3, -3.9 gives -3, 1e19 gives the int64 maximum, and NaN gives 0.
int64_t truncateReal(double real) {
  if (std::isnan(real)) {
    return 0;
  }
  // 2^63 is exact as a double; anything at or past it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (real >= kLimit) {
    return std::numeric_limits<int64_t>::max();
  }
  if (real <= -kLimit) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(real);
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Trace for "  -12ab": the spaces are skipped and the sign is read, then 1 gives -1 and 2 gives
// -12, and parsing stops at 'a'. Text with no digits, such as "abc", gives 0.
int64_t leadingInteger(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size() && isSpace(text[pos])) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Accumulate toward the sign so that the most negative value fits.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t result = 0;
  for (; pos < text.size() && isDigit(text[pos]); ++pos) {
    const int digit = text[pos] - '0';
    if (negative) {
      // The test runs before the multiply, so result*10 - digit never passes kMin. Dividing a
      // negative number truncates it upward, which makes the bound exact: "-9223372036854775809"
      // returns kMin.
      if (result < (kMin + digit) / 10) {
        return kMin;
      }
      result = result * 10 - digit;
    } else {
      // For the same reason, "9223372036854775808" returns kMax.
      if (result > (kMax - digit) / 10) {
        return kMax;
      }
      result = result * 10 + digit;
    }
  }
  return result;
}

// Examples: "  +007" skips to '7' and is true, "0" runs out after its zeros and is false, "00.5"
// stops at '.' and is false, "yes" is true, and "" is false.
bool textIsTrue(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size() && isSpace(text[pos])) {
    ++pos;
  }
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    ++pos;
  }
  while (pos < text.size() && text[pos] == '0') {
    ++pos;
  }
  if (pos == text.size()) {
    return false;
  }
  const char c = text[pos];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

// Text, date, data, dictionary and array all give 0 here, so longValue of the text "12" is 0.
int64_t longValue(const PlistValue* value) {
  if (value == nullptr) {
    return 0;
  }
  if (const int64_t* integer = value->asInteger()) {
    return *integer;
  }
  if (const double* real = value->asReal()) {
    return truncateReal(*real);
  }
  if (const bool* flag = value->asBool()) {
    return *flag ? 1 : 0;
  }
  return 0;
}

// Only this reading parses text, so integerValue of "12" is 12 while longValue of it is 0.
int64_t integerValue(const PlistValue* value) {
  if (value != nullptr && value->asText() != nullptr) {
    return leadingInteger(*value->asText());
  }
  return longValue(value);
}

bool boolValue(const PlistValue* value) {
  if (value == nullptr) {
    return false;
  }
  if (const bool* flag = value->asBool()) {
    return *flag;
  }
  if (const int64_t* integer = value->asInteger()) {
    return *integer != 0;
  }
  if (const double* real = value->asReal()) {
    // NaN compares unequal to zero, so a NaN real reads as true, while -0.0 reads as false.
    return *real != 0;
  }
  if (const std::string* text = value->asText()) {
    return textIsTrue(*text);
  }
  return false;
}

}  // namespace osmi::platform
