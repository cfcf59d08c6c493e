#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osmi::platform {

// A fresh folder that only this process's user (root, in the shipped tool)
// can reach, for copies of downloaded code that must not change between
// their check and their use. It is made inside `parent`, which is made
// (mode 0700) when missing; the parent and every folder above it must be
// owned by root or by us and be writable by nobody else, unless sticky. The
// folder goes, with all it holds, when the object does, or when the run is
// stopped (see StopHandler.h). Until then the process holds an exclusive
// flock on it, which ends with the process however it ends.
class StagingFolder {
 public:
  // Absent, with the reason in *why, when no safe folder can be had.
  static std::optional<StagingFolder> create(const std::string& parent, std::string* why);

  // Removes the folders ("install.*") that earlier runs, killed before they
  // could, left in `parent`; only when it passes the checks that create()
  // makes. A folder whose lock another process holds, a live run's, stays;
  // the others are removed while their lock is ours.
  static void removeLeftovers(const std::string& parent);

  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&& other) noexcept;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();

  const std::string& path() const { return path_; }
  // A descriptor of the folder itself, for the *at calls.
  int fd() const { return fd_; }

 private:
  StagingFolder(std::string path, int parentFd, std::string name, int fd, int stopId);
  void release();

  std::string path_;
  int parentFd_ = -1;
  std::string name_;
  int fd_ = -1;
  int stopId_ = -1;  // its registration with the stop handler
};

// Removes the entry `name` of the folder `folderFd`, a folder with all it
// holds at any depth, through descriptors: a link is removed as itself and
// never followed. It climbs back through "..", so it is only for folders
// that nobody but us can change: a staging folder and what it holds.
// Failures are ignored.
void removeEntryAt(int folderFd, const std::string& name);

// Copies the open regular file into a new file `name` (mode 0600) of the
// folder `folderFd`. False, with nothing left behind, when the copy fails
// or the file holds more than byteLimit bytes.
bool copyFileInto(int sourceFd, int folderFd, const std::string& name, std::uint64_t byteLimit);

// Gives the entry `name` of `folderFd`, and everything below it, that
// another user owns to us (owner and group), with its setuid and setgid bits
// cleared: a copy keeps its owners, and what root installs must not stay
// another user's to change. Links are changed as themselves, never
// followed. Only for what a staging folder holds.
void takeOwnership(int folderFd, const std::string& name);

// The first item at or below the entry `name` of `folderFd` that another
// user owns, or that is a link whose target (followed through the links it
// meets) leaves that entry; its path relative to the folder, for a log
// line. Absent when there is none, or when the entry itself is missing.
// A target that meets more than kMaxStagedLinkHops links counts as leaving.
constexpr int kMaxStagedLinkHops = 32;
std::optional<std::string> firstForeignItem(int folderFd, const std::string& name);

// What a staging folder holds: bytes of storage in use and the number of
// items, counted through descriptors without following links, at any
// depth. The count stops at the first item more than depthLimit levels
// below the folder (an entry of the folder is level 1).
struct FolderUsage {
  std::uint64_t bytes = 0;
  std::uint64_t items = 0;
  bool tooDeep = false;
};
FolderUsage folderUsage(int folderFd, std::size_t depthLimit);

}  // namespace osmi::platform
