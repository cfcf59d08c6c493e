#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace osmi::platform {

// Strict RFC 4648 base64 reading (standard alphabet, "=" filling the last
// group), for encoded content of documents; the encoder is base64Encode in
// platform/crypto/Crypto.h. Tab, line feed, carriage return and space are allowed
// anywhere, since encoded content is often wrapped. Absent for any other
// character, a "=" before the end, or a length that is no whole number of
// groups.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace osmi::platform
