#pragma once

#include <optional>
#include <string>

namespace osmi::platform {

// A fresh folder that only this process's user (root, in the shipped tool)
// can reach, for copies of downloaded code that must not change between
// their check and their use. It is made inside `parent`, which is made
// (mode 0700) when missing; the parent and every folder above it must be
// owned by root or by us and be writable by nobody else, unless sticky. The
// folder goes, with all it holds, when the object does, or when the run is
// stopped (see StopHandler.h). Until then the process holds an exclusive
// flock on it, which ends with the process however it ends, and with the
// last tool that was handed a copy of fd().
class StagingFolder {
 public:
  // Absent, with the reason in *why, when no safe folder can be had, also
  // when another process holds `parent` locked for a minute (a clean-up
  // of leftovers holds it for a moment).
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
  // A descriptor of the folder itself, for the *at calls; it holds the
  // lock, and so does every copy of it that a tool inherits.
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

}  // namespace osmi::platform
