#pragma once

#include <optional>
#include <string>

namespace osmi::platform {

// Name of the running executable (the last component of its path), as the
// platform's process information gives it.
std::string processName();

// Name of the user the process runs as (its effective user id), or absent
// when the user database has no entry for it.
std::optional<std::string> userName();

}  // namespace osmi::platform
