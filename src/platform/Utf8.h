#pragma once

#include <string_view>

namespace osmi::platform {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF): what the platform accepts as a UTF-8 string.
bool isValidUtf8(std::string_view bytes);

}  // namespace osmi::platform
