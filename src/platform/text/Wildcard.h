#pragma once

#include <string_view>

namespace osmi::platform {

// Whole-text match, letter case ignored (ASCII), where "*" stands for any
// run of characters (none included) and "?" for exactly one character. No
// other character is special: "[" and "\" match themselves. A character is a
// UTF-8 code point, so "?" also stands for one non-ASCII letter.
bool wildcardMatch(std::string_view text, std::string_view pattern);

}  // namespace osmi::platform
