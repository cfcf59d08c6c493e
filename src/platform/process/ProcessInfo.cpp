/*
 * Finds the running executable's path, through _NSGetExecutablePath on Apple platforms and
 * /proc/self/exe elsewhere, and looks up the effective user's name in the password database.
 */
#include "platform/process/ProcessInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <sys/param.h>
#endif

namespace osmi::platform {
namespace {

std::string executablePath() {
#if defined(__APPLE__)
  uint32_t size = MAXPATHLEN;
  std::vector<char> buffer(size);
  // On failure, size holds the length needed, so one retry with that size follows.
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    buffer.resize(size);
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
      return {};
    }
  }
  return std::string(buffer.data());
#else
  std::vector<char> buffer(4096);
  // readlink does not add a terminator; one byte is left spare. A result of 0 or -1 gives an empty
  // string, and processName then returns empty.
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
#endif
}

}  // namespace

std::string processName() {
  const std::string path = executablePath();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> userName() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // Falls back to 16384 bytes when sysconf gives no size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A lookup error and a missing entry both give absent.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_name);
}

}  // namespace osmi::platform
