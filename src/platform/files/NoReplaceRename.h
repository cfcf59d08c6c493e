#pragma once

#include <string>

namespace osmi::platform {

// Moves the file at `from` to `to` unless something, a link included, is
// already at `to` (errno is then EEXIST). True when moved.
bool renameNoReplace(const std::string& from, const std::string& to);

namespace detail {
// The platform's rename that never replaces: 0, or the errno value.
int platformRenameNoReplace(const std::string& from, const std::string& to);
}  // namespace detail

}  // namespace osmi::platform
