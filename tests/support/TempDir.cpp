/*
 * Gives each test a private temporary folder plus small file helpers: TempDir makes a unique
 * folder with mkdtemp and removes its whole tree on destruction, and the free functions write,
 * read and stat paths, where a failed stat counts as a gtest failure rather than a throw.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace osmi::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "osmi-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable NUL-terminated copy
  // rather than the string's own buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // 07777 keeps the setuid, setgid, sticky and permission bits and drops the file-type bits.
  return info.st_mode & 07777;
}

ino_t inodeOf(int fd) {
  struct stat info {};
  EXPECT_EQ(::fstat(fd, &info), 0);
  return info.st_ino;
}

ino_t inodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

}  // namespace osmi::testing
