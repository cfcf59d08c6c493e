#include "platform/files/NoReplaceRename.h"

#include <unistd.h>

#include <cerrno>

namespace osmi::platform {

bool renameNoReplace(const std::string& from, const std::string& to) {
  const int error = detail::platformRenameNoReplace(from, to);
  if (error == 0) {
    return true;
  }
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    errno = error;
    return false;
  }
  // A file system without such a rename: a hard link never replaces either;
  // the file has two names only until the old one goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace osmi::platform
