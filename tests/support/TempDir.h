#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace osmi::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& relative) const { return (path_ / relative).string(); }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
// The permission bits of the item itself (a link is not followed).
mode_t modeOf(const std::string& path);
// The inode of the open file, or of the item itself (a link is not followed).
ino_t inodeOf(int fd);
ino_t inodeOf(const std::string& path);

}  // namespace osmi::testing
