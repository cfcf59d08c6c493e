#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>

namespace osmi::platform {

// What a walker tells walkBelow about the item it was shown.
enum class Visit { kEnter, kPass, kStop };

// Walks everything below the open folder `topFd` depth first, links never
// followed, holding two descriptors whatever the depth: it climbs back
// through "..", which is sound only where nobody else can move folders,
// inside a staging folder. `visit` sees each item with its level (1 for an
// entry of the top) and says whether to enter a folder; `leave` is called
// in the folder above once a folder's entries are done, or when it could
// not be entered.
using VisitItem = std::function<Visit(int, const std::string&, const struct stat&, std::size_t)>;
using LeaveFolder = std::function<void(int, const std::string&)>;
void walkBelow(int topFd, const VisitItem& visit, const LeaveFolder& leave);

}  // namespace osmi::platform
