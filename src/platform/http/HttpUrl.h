#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace osmi::platform {

// True when the text is a URI reference of RFC 3986 as it stands: only the
// characters a URL may hold, "%" only before two hex digits, at most one
// "#", brackets only around an IP literal. Nothing is escaped for the
// caller, so a blank, a tab or a non-ASCII byte makes it false.
bool isValidUrlReference(std::string_view text);

// The reference resolved against the base (RFC 3986, section 5.2, strict),
// or absent when either is not a valid reference. A base without a scheme
// still resolves (the result has no scheme either and no client accepts it).
std::optional<std::string> resolveUrlReference(std::string_view base, std::string_view reference);

}  // namespace osmi::platform
