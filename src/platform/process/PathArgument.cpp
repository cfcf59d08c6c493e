/*
 * Prefixes "./" to a path starting with "-": "-x" becomes "./-x".
 */
#include "platform/process/PathArgument.h"

namespace osmi::platform {

std::string pathArgument(const std::string& path) {
  if (!path.empty() && path.front() == '-') {
    return "./" + path;
  }
  return path;
}

}  // namespace osmi::platform
