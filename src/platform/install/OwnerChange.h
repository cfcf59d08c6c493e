#pragma once

#include <string>

namespace osmi::platform {

// Gives the entry `name` of `folderFd`, and everything below it, that
// another user owns to us (owner and group), with its setuid and setgid bits
// cleared: a copy keeps its owners, and what root installs must not stay
// another user's to change. Links are changed as themselves, never
// followed. Only for what a staging folder holds.
void takeOwnership(int folderFd, const std::string& name);

}  // namespace osmi::platform
