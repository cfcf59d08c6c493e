#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace osmi::platform {

// What a walker tells walkBelow about the item it was shown.
enum class Visit { kEnter, kPass, kStop };

// Who can change the folders of a tree, and so how it is walked.
enum class WalkHold {
  // Nobody but us (a staging folder and what it holds): the walk climbs
  // back through "..", holding two descriptors at any depth.
  kTwoDescriptors,
  // Others may (the agent's folders): a descriptor is held for every level
  // entered and ".." is never used, so no folder kMaxHeldLevels or more
  // levels below the top is entered: `notEntered` hears of it (EMFILE).
  kEveryLevel,
};

// Deeper folders are not entered by a kEveryLevel walk rather than risk
// the descriptor table.
constexpr std::size_t kMaxHeldLevels = 256;

// How a walk ended. kLost: the folder above was not the one the walk came
// from, so what was left unseen is not known.
enum class WalkEnd { kFinished, kStopped, kLost };

// One item met by the walk.
struct WalkItem {
  int folderFd;  // the folder that holds it
  const std::string& name;
  const struct stat& info;
  const std::vector<std::string>& folders;                  // that folder's path below the top
  std::size_t level() const { return folders.size() + 1; }  // 1 for an entry of the top
};

// What the walk calls: `visit` for each item, to say whether to enter a
// folder; `leave` in the folder above once a folder's entries are done;
// `notEntered` with the error when a folder could not be opened. Either of the last two may be
// empty.
struct TreeWalker {
  using Visitor = std::function<Visit(const WalkItem&)>;
  Visitor visit;
  std::function<void(int, const std::string&)> leave;
  std::function<Visit(const WalkItem&, int)> notEntered;
};

// Walks everything below the open folder `topFd` depth first, links never
// followed.
WalkEnd walkBelow(int topFd, WalkHold hold, const TreeWalker& walker);

}  // namespace osmi::platform
