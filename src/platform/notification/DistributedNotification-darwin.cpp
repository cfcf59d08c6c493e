/*
 * Posts a named notification, with no object or user information, to macOS's distributed centre
 * for all sessions. A missing centre, or a name that cannot become a CFString, ends the post
 * silently.
 */
#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <type_traits>

#include "platform/notification/DistributedNotification.h"

namespace osmi::platform::detail {

void postToDistributedCenter(const std::string& name) {
  CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
  if (center == nullptr) {
    return;
  }
  // The deleter releases the CFString on every path out.
  std::unique_ptr<std::remove_pointer_t<CFStringRef>, decltype(&CFRelease)> cfName(
      CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8),
      &CFRelease);
  if (!cfName) {
    return;
  }
  CFNotificationCenterPostNotificationWithOptions(center, cfName.get(), nullptr, nullptr,
                                                  kCFNotificationPostToAllSessions);
}

}  // namespace osmi::platform::detail
