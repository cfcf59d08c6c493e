#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/files/SecureFile.h"

namespace osmi::platform {

// Folders reached along a path one component at a time, each opened from
// its parent's descriptor, from "/" down (from the working folder for a
// relative path). A link on the way, planted or swapped in, is seen: never
// followed by openFolderNoFollow, followed by the walks further below only
// where nobody but root can have put it there.

// What became of one component of the path.
enum class FolderStep {
  kDone,        // opened (and, for setFolderModes, changed as asked)
  kFailed,      // missing, or it could not be opened or changed
  kLink,        // a symbolic link not followed: left as it is, nothing below it reached
  kNotAFolder,  // something else than a folder: likewise
  kNotReached,  // below a component that was not a folder
};

struct FolderOnPath {
  std::string path;  // as the given path spells it, trailing separators included
  FolderStep step;
};

// The folder at path, opened by that walk; invalid when a component is
// missing, a link or not a folder.
UniqueFd openFolderNoFollow(const std::string& path);

// Gives the folder at path the mode `folderMode` and adds the bits
// `addToParents` to each folder above it ("/" excluded), keeping the rest
// of their modes. Every change goes through the descriptor of a walk under
// PathRule::kLinksJudged: a link that passes is followed and the folder it
// leads to changed; one that does not is left as it is.
// The result names the folder first, then each folder above it, as the
// path does with its last component removed again and again.
std::vector<FolderOnPath> setFolderModes(const std::string& path, mode_t folderMode,
                                         mode_t addToParents);

// Paths that only root can change. The path is walked from "/" one
// component at a time through descriptors. A symbolic link is followed only
// when it is root's (or ours) and lies in a folder that only root (or we)
// can change, so nobody else can have planted or swapped it; its target is
// walked the same way, from "/" or from the link's folder.

// How the folders on the way are judged.
enum class PathRule {
  // Folders may be writable by others (a download folder is); only links
  // are judged.
  kLinksJudged,
  // Every folder, "/" included, must also be root's (or ours) and writable
  // by nobody else, unless sticky.
  kOnlyRootCanChange,
};

// What must stand at the end of the path.
enum class PathEnd {
  kFolder,
  // A regular file of root's (or ours), writable by nobody else, with no
  // other hard link.
  kDataFile,
  // A regular file of root's (or ours), writable by nobody else.
  kProgram,
};

struct TrustedPath {
  UniqueFd fd;           // the folder or the opened file; invalid on failure
  bool missing = false;  // the failure is only that something on the way is missing
  std::string why;       // on failure: the component that stopped the walk, and why
};

// Links followed in one walk, as the kernel's own cap.
constexpr int kMaxTrustedLinks = 40;

// What stands at path, reached under the rule; a file is opened read-only
// without following a last link that does not pass, and never blocks.
TrustedPath openTrustedPath(const std::string& path, PathRule rule, PathEnd end);

// Whether root may run the program at path: it and every folder above it
// pass kOnlyRootCanChange, so that nobody else can swap it before it
// starts. False otherwise, with the reason in *why, left empty when the
// program is only missing.
bool isTrustedProgram(const std::string& path, std::string* why);

// A folder whose mode closeFoldersOnPath changed.
struct ClosedFolder {
  std::string path;
  mode_t before;
  mode_t after;
};
struct ClosedFolders {
  std::vector<ClosedFolder> changed;
  bool missing = false;
  std::string why;  // not empty: the walk stopped there, nothing below was closed
};

// Walks to the folder at path under kOnlyRootCanChange, taking the group and
// other write bits from every folder on the way ("/" and the folder
// included) that is root's and not sticky, each before it is judged.
ClosedFolders closeFoldersOnPath(const std::string& path);

// The entry names of an open folder in listing order, "." and ".." left
// out; empty when it cannot be read. The descriptor stays open and usable.
std::vector<std::string> folderEntries(int folderFd);

}  // namespace osmi::platform
